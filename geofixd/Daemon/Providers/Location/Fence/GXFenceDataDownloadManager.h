// GXFenceDataDownloadManager: keeps the cell and Wi-Fi data around the
// monitored fences fresh, so that the Wi-Fi chain has access points to choose
// and fixes can be computed without a server.
//
// A member object of the fence manager, made, called and destroyed in its
// silo; its one client is the fence manager. Fences are kept in groups of
// nearby fences. A check (on fence changes, reachability, the background
// download jobs, the 12-hour "FenceDownloadTimer" and answers) decides per
// group: small groups get a nearby query through the network location service
// and a Wi-Fi tile request through the tiles manager when their data is two
// (Wi-Fi) or four (cellular) days old and a background download job can run,
// or at once for an urgent refresh; large groups get only a tile, at most
// hourly. At most 6 queries are in flight; a failed query, or one unanswered
// for 120 s, publishes kNotificationDataDownloadFailed per member and quiets
// queries for 900 s. Neither service is given a server of its own: each uses
// its configured one.
//
// Every operation holds the notifier's (recursive) mutex; the services are
// reached synchronously from the silo except the tile request (one way).
//
//   GXFenceDataDownloadManager downloads(silo);     // in the silo
//   downloads.addFencesForDataDownload(map);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDataDownloadManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileDownloadDetails.h"
#include "geofixd/Shared/GXBTA.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXPersistentTimer;
class GXTimer;
class GXWifiAccessPointLocationService;
namespace GXNetworkLocationProvider_Type {
class Client;
}
namespace GXClientManager_Type {
class Client;
}

class GXFenceDataDownloadManager
    : public GXNotifier<GXFenceDataDownloadManager_Type::Notification,
                        GXFenceDataDownloadManager_Type::NotificationData, char, std::string> {
 public:
  static constexpr const char* kTimerIdentifier = "FenceDownloadTimer";
  static constexpr double kRefreshIntervalServerTimeout = 900;
  static constexpr double kTimerInterval = 43200;
  static constexpr double kFirstTimerDelay = 1200;
  static constexpr double kLargeFenceTileInterval = 3600;
  static constexpr double kFreshOnWifi = 172800;
  static constexpr double kFreshOnCellular = 345600;
  static constexpr double kLargeFenceRadius = 400;
  static constexpr double kNoTileRadius = 7000;
  static constexpr unsigned kMaxQueries = 6;
  // A query unanswered this long counts as failed.
  static constexpr double kQueryAnswerTimeout = 120;

  // What the manager asks of the rest of the daemon. The daemon's form uses
  // the vended services; a test passes its own.
  struct Environment {
    std::function<int32_t()> reachability;      // GXDaemonStatus_Type::Reachability
    std::function<int32_t()> dataAvailability;  // 0: locked
    std::function<int32_t(const GXTypeLocation&)> queryNearbys;
    std::function<void(double latitude, double longitude, const GXTileFileDownloadDetails&)> requestTile;
    std::function<void(bool watch)> watchJobs;  // the background job states
    std::function<void(const GXTypeLocation&)> copyToLockedCache;
  };

  // In `silo`: with the daemon's services and their clients.
  explicit GXFenceDataDownloadManager(std::shared_ptr<GXSilo> silo);
  // In `silo`: with `environment` and no service clients.
  GXFenceDataDownloadManager(std::shared_ptr<GXSilo> silo, Environment environment);
  ~GXFenceDataDownloadManager() override;

  void addFencesForDataDownload(const GXFenceManager_Type::FenceDownloadMap& fences);
  void removeFencesForDataDownload(const GXFenceManager_Type::FencesVector& fences);
  void removeAllFencesForDataDownload();
  void refreshDataForFence(const GXFenceManager_Type::Fence& fence);
  void checkDownloadState();
  void scheduleNextTimer();
  unsigned getNumOfPendingQueries();
  int32_t queryNearbyDataForFence(const GXFenceManager_Type::Fence& fence);
  void startMonitoringDownloadConditions();
  void stopMonitoringDownloadConditions();
  void networkQueryDone(int32_t tag, bool isSuccess, int32_t numOfAps, int32_t numOfCells);

  void onNetworkLocationNotification(int32_t notification, const GXNetworkLocationProvider_Type::NotificationData& data);
  void onStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                            const GXDaemonStatus_Type::NotificationData& data);
  void onManagerNotification(int32_t notification, int32_t locationServicesState);
  void onBTANotification(const GXBTA_Type::Notification& notification, const GXBTA_Type::NotificationData& data);
  void onFenceDownloadTimer(GXPersistentTimer* timer);

  // For diagnostics and tests, in the silo.
  const GXFenceManager_Type::CombinedFencesList& combinedFences() const { return fCombinedFences; }
  bool isRealtime() const { return fIsRealtime; }
  bool isLarge() const { return fIsLarge; }
  double lastDownloadErrorTime() const { return fLastDownloadErrorTime; }

  std::string notificationName(const GXFenceDataDownloadManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXFenceDataDownloadManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXFenceDataDownloadManager_Type::Notification&) override {
    return true;
  }

 private:
  void makeTimers();
  void requestTile(const GXFenceManager_Type::CombinedFence& group, double timestamp);
  void armAnswerTimer();
  void onAnswerTimer();

  Environment fEnvironment;
  std::unique_ptr<GXNetworkLocationProvider_Type::Client> fNetworkClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fStatusClient;
  std::unique_ptr<GXClientManager_Type::Client> fManagerClient;
  std::unique_ptr<GXBTA_Type::Client> fBTAClient;
  std::unique_ptr<GXPersistentTimer> fDownloadTimer;
  GXFenceManager_Type::CombinedFencesList fCombinedFences;
  double fLastDownloadErrorTime = 0;
  bool fIsRealtime = false;
  bool fIsLarge = false;
  GXFenceManager_Type::Fence fUrgentFence;
  std::unique_ptr<GXWifiAccessPointLocationService> fAccessPointLocationService;
  double fLastTimerFire = -1;
  // When each pending query started, by tag.
  std::map<int32_t, double> fQueryStarts;
  std::shared_ptr<GXTimer> fAnswerTimer;
};

// A client of one download manager, in its silo.
class GXFenceDataDownloadManager_Type::Client : public GXFenceDataDownloadManager::Client {
 public:
  using GXFenceDataDownloadManager::Client::Client;
  static std::unique_ptr<Client> create(GXFenceDataDownloadManager* manager, Callback callback, void* context,
                                        std::shared_ptr<GXSilo> silo);
};
