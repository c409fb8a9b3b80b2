// GXWifiLocationProvider: the location provider ("wifi") that turns Wi-Fi
// scans into WiFi fixes. Vended as "GXWifiLocationProvider" in the silo
// "GXWifiLocationProviderSilo", supported where the device table gives the
// Wi-Fi provider (bit value 2 of the providers).
//
// A Location or LocationSpectator client starts a regular request: a staged
// scan (Stage1, then Stage2) from the vended "GXWifiService". Each kept scan
// result is looked up (in-memory table, then tiles and location caches),
// handed to GXProcessWifiScanResults, and the fix is published as Location
// (LocationUnavailable when there is none). The scan timer then re-arms at 6 s
// (moving or unknown motion), 60 s (static), 300 s (frozen, or associated to a
// globally administered access point that does not move); it is never armed
// without a Location or LocationSpectator client. A server answer for the
// processing's last query refreshes the fix; a stale scan is scanned again.
// While it has such clients it follows the motion state's coarse
// notification: an activity whose interval ends before the armed scan
// re-arms the timer at once.
// Wi-Fi power off publishes LocationUnavailable, power on scans at once.
//
// Services that are not running answer with their failure values: motion
// activity unknown (6 s), not associated, no server query (tag -1).
//
// Threads: everything runs in the provider's silo under its notifier lock
// (fMutex), which is held across the synchronous calls into the Wi-Fi
// service and the network location service. The scan timer is a run-loop
// timer on the daemon's run loop; its callback only posts onWifiTimer into
// the silo, because the main run loop is itself answered synchronously by a
// silo the provider calls into with its lock held.
//
//   GXWifiLocationProvider::doSync([](GXWifiLocationProvider* p) {
//     if (p) p->requestLocationUpdate(GXWifiLocationUpdateRequest(3, false, now));
//   });
#pragma once

#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResults.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResultsExternal.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXWifiService_Type.h"

class GXNotifierClientBase;
class GXTimer;
namespace plat {
class RunLoopTimer;
}

class GXWifiLocationProvider : public GXLocationProvider {
 public:
  static constexpr const char* kServiceName = "GXWifiLocationProvider";
  using Block = std::function<void(GXWifiLocationProvider*)>;
  using WifiLocationState = GXWifiLocationProvider_Type::WifiLocationState;

  static constexpr double kDefaultScanInterval = 6.0;
  static constexpr double kStaticScanInterval = 60.0;
  static constexpr double kFrozenScanInterval = 300.0;
  static constexpr double kAgedRequest = 6.0;
  static constexpr double kMinProviderAccuracy = 20.0;
  static constexpr double kNever = 1.7976931348623157e308;
  // Batched background scans: sightings within 4 s of a group's first form
  // the group; unlocated groups wait for the server at most 3 h between
  // queries and are dropped at 4 h.
  static constexpr double kWsbGroupSpan = 4.0;
  static constexpr double kWsbLifespan = 9.0;
  static constexpr double kWsbQueryInterval = 10800.0;
  static constexpr double kWsbMaxGroupAge = 14400.0;
  static constexpr double kNearbyQueryInterval = 900.0;
  static constexpr double kNearbyQueryDistance = 1500.0;
  using WsbGroup = std::vector<GXWifiAccessPoint>;

  // The running service's provider (its adapter owns it), or null.
  static GXWifiLocationProvider* instanceForSilo(const std::shared_ptr<GXSilo>& silo);
  // Runs the block with the vended provider in its silo and waits (null when
  // it is not available). Never from inside the silo.
  static void doSync(const Block& block);

  explicit GXWifiLocationProvider(std::shared_ptr<GXSilo> silo);
  ~GXWifiLocationProvider() override;

  // ---- GXLocationProvider ----
  void shutdown() override;
  void start() override {}
  bool registerForNotificationInternal(const Notification& notification) override;
  bool unregisterForNotificationInternal(const Notification& notification) override;
  bool updateRegistrationInfoForClient(int32_t client, const Notification& notification,
                                       const RegInfo& info) override;

  float getCombinedDesiredAccuracy();
  void resetAPCollection_nl();
  bool isUsePassiveWifiScan();

  // ---- scheduling ----
  bool requestLocationUpdate(GXWifiLocationUpdateRequest request);
  void onWifiTimer();
  void calculateLocation(int scanType);
  void issueNextScan(int scanType);
  void setNextScanInterval(int32_t motionActivityType);
  void scheduleNextTimer(const char* reason, double interval);

  // ---- scan results to a position ----
  std::vector<GXWifiAccessPoint> accessPointsWithoutCachedLocation(const std::vector<GXWifiAccessPoint>& scan);
  static GXWifiAccessPointLocationMap lookupScanResult(GXWifiAccessPointLocationService& service,
                                                       const GXTypeLocation& hint,
                                                       const std::vector<GXWifiAccessPoint>& missing,
                                                       const std::vector<GXWifiAccessPoint>& scan);
  int refreshLocation();
  int processScanResult(const std::vector<GXWifiAccessPoint>& scan, GXTypeLocation& location, double time);
  // Asks the server for the access points around a new fix (every 900 s, or
  // 1500 m away from the last such place); not with the tiles manager.
  void queryNearbysByLocation(const GXTypeLocation& location, int numOfAPsInSolution);
  void updateAssociatedAccessPoint(const GXWifiService_Type::AssociationState& state);

  // ---- batched background scans (lock held) ----
  void wsbCreateScanGroups(const std::vector<GXWifiAccessPoint>& aps, std::vector<WsbGroup>& groups);
  void wsbComputeLocations(const std::vector<WsbGroup>& groups, bool isReprocess);
  void wsbQueryQLS(const char* reason);
  void wsbReprocessGroups(const char* reason);

  // ---- events ----
  void onWifiNotification(int32_t notification, const GXWifiService_Type::NotificationData& data);
  void onNetworkLocationNotification(int32_t notification, const GXNetworkLocationProvider_Type::NotificationData& data);
  void onStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& data);
  void onClientNotification(int32_t notification, int32_t locationServicesState);
  void onLocationNotification(int32_t notification, const GXClientLocation& location);
  void onSignalEnvironmentNotification(int32_t type);
  void onDataProtectionNotification(int32_t notification, int32_t availability);
  void onBluetoothNotification(int32_t notification);
  void onCompanionNotification(int32_t notification, bool connected);
  // The motion state's notifications (only coarse is registered for).
  void onMotionNotification(int32_t notification, const GXMotionActivity& activity);
  // The emergency call state changed (0: none); entering an emergency asks for an emergency fix.
  void handleEmergencyStateChange(int32_t state);
  void onTileDownloadNotification(int32_t notification, bool succeeded);

  // ---- state, for diagnostics and tests (in the silo) ----
  const WifiLocationState& state() const { return fState; }
  double scanInterval() const { return fWifiScanInterval; }
  // The scan timer's fire date (reference time; never is the largest double).
  double nextScanDate() const { return fNextScanDate; }
  const GXWifiService_Type::AssociationState& associationState() const { return fAssociationState; }
  // The notifier lock, for callers of the _nl and wsb operations.
  BasicMutex& mutex() { return fMutex; }
  bool hasBatchedClients() { return hasClients({GXLocationProvider_Type::kNotificationWifiLocationBatched}); }
  const std::vector<WsbGroup>& wsbGroups() const { return fWsbGroups; }
  const std::set<std::string>& wsbUnlocatedMacs() const { return fWsbUnlocatedMacs; }
  int32_t wsbQueryTag() const { return fWsbQueryTag; }
  double wsbNextQueryTime() const { return fWsbNextQueryTime; }

 private:
  bool hasClients(std::initializer_list<Notification> notifications);
  bool hasLocationClients() { return hasClients({GXLocationProvider_Type::kNotificationLocation}); }
  bool isWifiPowered();
  bool startScan(int scanType, bool lowPriority);
  void readSettings();
  int32_t emergencyTestAps() const { return fEmergencyTestAps == 0 ? 8 : fEmergencyTestAps; }
  void subscribeNetworkAndStatus(bool subscribe);
  void dropWsbGroups();
  void refreshForServerAnswer(int32_t tag, int32_t aps, double scanAge);

  std::shared_ptr<GXSilo> fSilo;
  std::unique_ptr<GXNotifierClientBase> fWifiClient;
  std::unique_ptr<GXNotifierClientBase> fNetworkClient;
  std::unique_ptr<GXNotifierClientBase> fStatusClient;
  std::unique_ptr<GXNotifierClientBase> fClientManagerClient;
  std::unique_ptr<GXNotifierClientBase> fControllerClient;
  std::unique_ptr<GXNotifierClientBase> fDataProtectionClient;
  std::unique_ptr<GXNotifierClientBase> fTilesClient;
  std::unique_ptr<GXNotifierClientBase> fBluetoothClient;
  std::unique_ptr<GXNotifierClientBase> fCompanionClient;
  std::unique_ptr<GXNotifierClientBase> fMotionClient;
  bool fScoActive = false;
  bool fCompanionConnected = false;
  WifiLocationState fState;
  // Only its block matters: the next scan is fetched into it.
  GXWifiService_Type::AccessPointVector fScanStorage;
  std::shared_ptr<plat::RunLoopTimer> fScanTimer;
  double fNextScanDate = kNever;
  double fWifiScanInterval = kDefaultScanInterval;
  std::vector<WsbGroup> fWsbGroups;
  std::set<std::string> fWsbUnlocatedMacs;
  int32_t fWsbQueryTag = -1;
  double fWsbNextQueryTime = -1.0;
  std::shared_ptr<GXTimer> fUnlockTimer;
  bool fEncryptedDataUnavailable = false;
  bool fBatterySaver = false;
  int32_t fSignalEnvironment = 0;
  std::unique_ptr<GXNotifierClientBase> fSignalEnvironmentClient;
  int8_t fScanTypeStage1 = 9;
  int8_t fScanTypeStage2 = 10;
  // The stored activity while registered with the motion state, else asked.
  int32_t currentMotionActivityType();
  int32_t fMotionActivityType = 0;
  bool fMotionRegistered = false;
  bool fIsQueryLocationServer = true;
  bool fIsSlowDownScansWhileAssociated = true;
  double fWifiScanForcedInterval = -1.0;
  bool fIsActivelyScheduleWifiScans = true;
  bool fIsInjectingScanResults = false;
  bool fIsQueryAllAPs = false;
  bool fIsUseNetworkLocationProvider = true;
  bool fIsUseTileManager = true;
  double fMinIntervalBetweenLocationRequests = 5.0;
  double fMinIntervalBetweenScanCalculations = 6.0;
  bool fIsFeedInCPIScans = false;
  int32_t fEmergencyTestAps = 0;
  GXWifiService_Type::AssociationState fAssociationState;
  std::optional<GXWifiAPLocation> fCurrentAssociatedAP;
  GXDistanceCalc fDistanceCalc;
  GXWifiAccessPointLocationService fAccessPointService;
  GXProcessWifiScanResultsExternal fProcessingExternal;
  GXProcessWifiScanResults fProcessing;
  GXWeakFactory<GXWifiLocationProvider> fWeak{this, fSilo};  // last member
};

namespace GXWifiServiceUtilities {
// Six ":"-separated hexadecimal fields, first in bits 47..40; a field that
// does not parse counts as 0; any field above 255 gives 0 (ERROR record).
uint64_t convertMacAddress(const std::string& text);
}  // namespace GXWifiServiceUtilities

namespace GXWifiLocationProvider_Type {
class Client : public GXLocationProvider_Type::Client {
 public:
  using GXLocationProvider_Type::Client::Client;
  // Bound to the vended "GXWifiLocationProvider", called in `silo`.
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXWifiLocationProvider_Type

class GXWifiLocationProviderProtocol : public virtual GXLocationProviderProtocol {
 public:
  using Block = GXWifiLocationProvider::Block;
  virtual void doAsync(Block block) = 0;
  virtual void doAsyncWithReply(Block block, std::function<void()> reply) = 0;
  // Runs the block with the provider; answers false.
  virtual bool syncgetDoSync(Block block) = 0;
  static const GXIntersiloProtocol& protocol();
};

class GXWifiLocationProviderClientProtocol : public virtual GXNotifierServiceClientProtocol {
 public:
  static const GXIntersiloProtocol& protocol();
};

class GXWifiLocationProviderAdapter
    : public GXServiceAdapter<GXWifiLocationProviderAdapter, GXLocationProviderAdapter,
                              GXWifiLocationProviderProtocol> {
 public:
  static constexpr const char* kSiloName = "GXWifiLocationProviderSilo";
  // The device table's Wi-Fi provider bit, read once.
  static bool isSupported();
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override;
  void beginService() override;
  void endService() override;
  GXWifiLocationProvider* adaptee() const;
  // The emergency controller's callback.
  void emergencyStateChange(int32_t state);

 private:
  // Registered with the emergency controller while the service runs.
  std::shared_ptr<GXEmergencyController::Handler> fEmergencyHandler;
};
