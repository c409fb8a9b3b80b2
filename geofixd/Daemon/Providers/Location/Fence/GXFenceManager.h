// GXFenceManager: the region-monitoring service, vended as "GXFenceManager"
// in the silo "GXFenceManagerSilo" (GXFenceManagerAdapter).
//
// Clients add, remove and query circular fences here, and their entries,
// exits and region states come back through its notifications. It owns, as
// member objects in its silo, the authorization manager with the fence store,
// the fence monitor and the fence data download manager. Fences are stored
// and acknowledged at once; monitoring starts after "FenceStartDelay"
// (180 s by default, the wake timer "FenceManagerStart") or on the client
// registry's reauthorization.
//
// Delivery: a status change of an authorized fence passes the first-status
// guard, is broadcast (each client receives only the notifications of fences
// whose owner is the client key it registered with; none without a key), the
// owning application is launched through the application lifecycle manager,
// and the event stays pending for 10 seconds, holding the transaction
// "Pending geofence notification", for an application that registers late.
// A silo timer ends each pending event, so none keeps the daemon up longer.
//
// Everything runs in the silo under the notifier's recursive lock; _nl
// operations assert it. Other silos come in through doAsync / doSync.
//
//   GXFenceManager::doAsync([fence](GXFenceManager* m) { if (m) m->addFence(fence); });
//   auto client = GXFenceManager_Type::Client::create(&onFence, this, silo);
//   client->registerForNotification(GXFenceManager_Type::kNotificationFenceEntry, clientKey);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocation.h"

class GXFenceAuthorizationManager;
class GXFenceDataDownloadManager;
class GXFenceMonitor;
class GXIntersiloProtocol;
class GXPersistentTimer;
class GXTimer;
class GXClientManagerSubscriber;
namespace plat {
class ProcessTransaction;
}
namespace GXFenceMonitor_Type {
class Client;
struct NotificationData;
enum Notification : int32_t;
}  // namespace GXFenceMonitor_Type
namespace GXFenceDataDownloadManager_Type {
class Client;
struct NotificationData;
enum Notification : int32_t;
}  // namespace GXFenceDataDownloadManager_Type
namespace GXFenceAuthorizationManager_Type {
class Client;
enum Notification : int32_t;
}  // namespace GXFenceAuthorizationManager_Type
namespace GXClientManager_Type {
struct NotificationData;
enum Notification : int32_t;
}  // namespace GXClientManager_Type

namespace GXFenceManager_Type {

enum Notification : int32_t {
  kNotificationFenceEntry = 0,
  kNotificationFenceExit = 1,
  kNotificationFenceSetupDelayed = 2,  // never published here
  kNotificationFenceSetupCompleted = 3,
  kNotificationFenceFailure = 4,
  kNotificationFenceResponseDelayed = 5,  // never published here
  kNotificationRegionStateRequest = 6,
  kNotificationFenceNotAuthorized = 7,
};

struct NotificationData {
  Fence fence;
  // Setup results: the fence as the monitor would monitor it.
  Fence alternateFence;
  // Entries and exits: the deciding fix; else the empty record.
  GXTypeLocation location;
  // Region states: the state; -1 in every other notification.
  int32_t status = kFenceStatusUnknown;
};

class Client;

}  // namespace GXFenceManager_Type

class GXFenceManager : public GXNotifier<GXFenceManager_Type::Notification, GXFenceManager_Type::NotificationData,
                                         char, std::string> {
 public:
  using Base =
      GXNotifier<GXFenceManager_Type::Notification, GXFenceManager_Type::NotificationData, char, std::string>;

  // A circular region as a session asks for it.
  struct Fence {
    std::string clientKey;
    std::string identifier;
    std::string onBehalfOf;
    double latitude = 0;
    double longitude = 0;
    double radius = 0;
    double desiredAccuracy = 0;
    int32_t referenceFrame = 0;
    // Bit 0 notify on entry, bit 1 on exit, bit 2 conservative entry.
    uint32_t options = 0;
  };
  using Block = std::function<void(GXFenceManager*)>;

  struct PendingFence {
    int32_t status = GXFenceManager_Type::kFenceStatusUnknown;
    double timestamp = -1.0;
    GXTypeLocation location;
    std::unique_ptr<plat::ProcessTransaction> transaction;
    std::shared_ptr<GXTimer> expiry;
  };

  static constexpr int kMaxFencesPerClient = 20;
  static constexpr double kDefaultStartDelay = 180.0;
  static constexpr double kPendingLifetime = 10.0;

  // In `silo`, for its whole life.
  explicit GXFenceManager(std::shared_ptr<GXSilo> silo);
  ~GXFenceManager() override;

  // The live manager; asserts that `silo` is its silo. Null before the
  // adapter made one.
  static GXFenceManager* instanceForSilo(const std::shared_ptr<GXSilo>& silo);

  // The fence record region monitoring works on for a registered region:
  // effective radius and accuracy computed, the on-behalf bundle and frame
  // kept, the options as monitor flags (the same three bits).
  static GXFenceManager_Type::Fence fenceRecord(const Fence& region);

  // Runs `block` synchronously in the manager's silo (never from inside it);
  // false, without running it, when the manager is not vended.
  static bool doSync(const Block& block);
  // Runs `block` in the manager's silo later; false (dropped) when the
  // manager is not vended.
  static bool doAsync(Block block);
  // Whether the fence manager runs on this device.
  static bool isSupported();

  // What sessions ask, in their terms. Results and failures reach the client
  // through the notifications.
  virtual bool getClientFences(const std::string& clientKey, std::vector<Fence>& fences);
  virtual void addFence(const Fence& region);
  virtual void removeFence(const std::string& clientKey, const std::string& identifier,
                           const std::string& onBehalfOf);
  virtual void requestRegionState(const Fence& region);

  bool addFence(const GXFenceManager_Type::Fence& fence);
  bool removeFence(const GXFenceManager_Type::Fence& fence);
  bool getAllFencesForBundle(const std::string& clientKey, GXFenceManager_Type::FencesVector& fences);
  bool getFencesForBundle(const std::string& clientKey, GXFenceManager_Type::FencesVector& fences);
  bool hasMonitoredFences(const std::string& clientKey);
  void requestRegionState(const GXFenceManager_Type::Fence& fence);
  void start();
  void shutdown() override;

  void fenceStatusChanged(const GXFenceManager_Type::Fence& fence, int32_t status, const GXTypeLocation& location);
  void notifyFenceStatusChanged(const GXFenceManager_Type::Fence& fence, int32_t status,
                                const GXTypeLocation& location);
  bool sendFenceStatusNotification(const GXFenceManager_Type::Fence& fence, int32_t status,
                                   const GXTypeLocation& location, int32_t client);

  void onMonitorNotification(const GXFenceMonitor_Type::Notification& notification,
                             const GXFenceMonitor_Type::NotificationData& data);
  void onDataDownloadNotification(const GXFenceDataDownloadManager_Type::Notification& notification,
                                  const GXFenceDataDownloadManager_Type::NotificationData& data);
  void onClientNotification(const GXClientManager_Type::Notification& notification,
                            const GXClientManager_Type::NotificationData& data);
  void onAuthorizationNotification(const GXFenceAuthorizationManager_Type::Notification& notification,
                                   const GXFenceManager_Type::FencesVector& fences);

  using Base::registerForNotification;
  bool registerForNotification(int32_t client, const GXFenceManager_Type::Notification& notification,
                               const std::string& info) override;
  std::string notificationName(const GXFenceManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXFenceManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXFenceManager_Type::Notification&) override { return true; }
  bool shouldNotifyClient(int32_t client, const GXFenceManager_Type::Notification& notification,
                          const GXFenceManager_Type::NotificationData& data, const char& info,
                          std::string& registration) override;

  // For tests and the owner.
  GXFenceAuthorizationManager* authorizationManager() const { return fAuthorization.get(); }
  GXFenceMonitor* monitor() const { return fMonitor.get(); }
  bool started() const { return fStarted; }
  double startDelay() const { return fStartDelay; }
  const std::map<GXFenceManager_Type::Fence, PendingFence>& pendingFences() const { return fPendingFences; }
  double locationUpdatesStartTimestamp() const { return fLocationUpdatesStartTimestamp; }
  double locationUpdatesStopTimestamp() const { return fLocationUpdatesStopTimestamp; }
  void setLocationUpdatesTimestamps(double start, double stop) {
    fLocationUpdatesStartTimestamp = start;
    fLocationUpdatesStopTimestamp = stop;
  }

 protected:
  // A stand-in's base: the notifier alone, no member services, no timer.
  struct StandIn {};
  GXFenceManager(std::shared_ptr<GXSilo> silo, StandIn);

 private:
  void init();
  void startMonitoringAllFences_nl();
  void resetFenceMonitoring_nl();
  void startMonitoringFences_nl(const GXFenceManager_Type::FencesVector& fences);
  void stopMonitoringFences_nl(const GXFenceManager_Type::FencesVector& fences);
  void publish(GXFenceManager_Type::Notification notification, const GXFenceManager_Type::NotificationData& data,
               int32_t client = -1);
  // False when a client key already holds the limit (not counting a stored
  // fence of the same identity, which the new one replaces).
  bool withinLimit(const GXFenceManager_Type::Fence& fence, const std::string& key);
  void expirePending(const GXFenceManager_Type::Fence& fence, uint64_t generation);

  std::shared_ptr<GXSilo> fSilo;
  std::unique_ptr<GXFenceAuthorizationManager> fAuthorization;
  std::unique_ptr<GXFenceMonitor> fMonitor;
  std::unique_ptr<GXFenceDataDownloadManager> fDownloads;
  bool fStarted = false;
  bool fShutDown = false;
  bool fShowTriggerDialog = false;
  double fStartDelay = kDefaultStartDelay;
  std::unique_ptr<GXPersistentTimer> fStartTimer;
  double fLocationUpdatesStartTimestamp = 0;
  double fLocationUpdatesStopTimestamp = 0;
  std::map<GXFenceManager_Type::Fence, PendingFence> fPendingFences;
  std::map<GXFenceManager_Type::Fence, uint64_t> fPendingGenerations;
  uint64_t fNextGeneration = 1;
  std::unique_ptr<GXClientManagerSubscriber> fClientManagerClient;
  std::unique_ptr<GXFenceMonitor_Type::Client> fMonitorClient;
  std::unique_ptr<GXFenceDataDownloadManager_Type::Client> fDownloadClient;
  std::unique_ptr<GXFenceAuthorizationManager_Type::Client> fAuthorizationClient;
  GXWeakFactory<GXFenceManager> fWeak{this, fSilo};  // last member
};

// A client of the vended fence manager; its callback runs in `silo`.
class GXFenceManager_Type::Client : public GXFenceManager::Client {
 public:
  using GXFenceManager::Client::Client;
  static constexpr const char* kService = "GXFenceManager";
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};

// The inbound protocol of the fence manager's adapter.
class GXFenceManagerProtocol : public virtual GXNotifierServiceProtocol {
 public:
  using Block = GXFenceManager::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};
