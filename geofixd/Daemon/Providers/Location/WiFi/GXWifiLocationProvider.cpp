/*
 * Turns Wi-Fi scans into position fixes for location clients, and stored background scans into
 * batched fixes. For live clients a run loop timer posts into the silo, a request starts one or
 * more scans, and the scan result is located, computed, sent out and used to arm the timer again.
 * Access points without a known location are looked up, and server answers, tile downloads or an
 * unlock cause recomputation from data already held. Event handlers run inside the silo and take
 * fMutex, which guards fState, the scan interval and the waiting background groups. The lock is
 * taken again in nested calls, so it has to be recursive.
 */
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalEnvironmentProvider.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGeoidModel.h"
#include "geofixd/Daemon/Providers/Location/GXTypeLocationDescription.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManager_Type.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXLocationCalculator.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/clock/Clock.h"
#include "platform/runloop/RunLoopTimer.h"

namespace {

using Provider = GXWifiLocationProvider;
using Request = GXWifiLocationUpdateRequest;
using Helpers = GXWifiLocationProvider_Type::WifiLocationProviderHelpers;
namespace Wifi = GXWifiService_Type;
namespace LP = GXLocationProvider_Type;
namespace Net = GXNetworkLocationProvider_Type;
using GXClientManagerSubscriber =
    GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData, char, char>::Client;
using GXTilesManagerSubscriber =
    GXNotifier<GXTilesManager_Type::Notification, GXTilesManager_Type::NotificationData, char, char>::Client;

constexpr const char* kCat = "Generic";

// Seconds on the reference clock, the time base for the scan stamps, request ages and timer dates
// here. It can step back when the clock is set, so an age computed from it may be negative; the
// request and scan throttles treat a negative age as elapsed.
double now() { return plat::Clock::referenceNow(); }

// Passes a now() value into the processing's time type unchanged: the double becomes the
// duration's count, so that duration has to count seconds as now() does.
GXProcessWifiScanResults::time_point at(double t) {
  return GXProcessWifiScanResults::time_point(GXProcessWifiScanResults::time_point::duration(t));
}

// An association with no channel or no MAC text counts as none. Two decisions rest on this:
// whether setNextScanInterval may slow the scans down, and whether wsbComputeLocations asks the
// server at once or waits for the query time.
bool isAssociatedToChannel(const Wifi::AssociationState& s) {
  return s.associated && s.accessPoint.channel >= 1 && !s.accessPoint.mac.empty();
}

// The form the batched groups' unlocated access points are kept and asked about in.
std::string wsbMacText(const GXWifiAccessPoint& ap) {
  // Going through the 48-bit number gives one key for different spellings of an address:
  // "0:1:2:a:b:c" and "00:01:02:0a:0b:0c" end up as the same text. The same compact form is taken
  // from located access points, so the two sets can be compared. Texts that convertMacAddress
  // rejects share the key of address 0.
  return transit::GXMacAddress(GXWifiServiceUtilities::convertMacAddress(ap.mac)).toCompactString();
}

}  // namespace

// ---- construction ----

GXWifiLocationProvider* GXWifiLocationProvider::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  // Null is a valid answer and passes the assertion; an existing instance has to live in the silo
  // the caller names.
  GXWifiLocationProvider* instance = GXServiceInstance<GXWifiLocationProvider>::get();
  GXASSERT(instance == nullptr || instance->fSilo == silo);
  return instance;
}

// With the service disabled the block runs right here with null, so a block must check its
// argument. Otherwise it goes through the service's proxy, and with no proxy it is not run at all.
void GXWifiLocationProvider::doSync(const Block& block) {
  if (!GXServiceVendor::isServiceEnabled(kServiceName)) {
    if (block) block(nullptr);
    return;
  }
  if (auto proxy = GXServiceVendor::proxyForService(kServiceName))
    proxy->syncget(&GXWifiLocationProviderProtocol::syncgetDoSync, GXWifiLocationProviderProtocol::Block(block));
}

// Has to run inside the silo. The base class gets a copy of the silo pointer before fSilo takes it
// over by move, so the body must use fSilo: the parameter is empty by then. fProcessing is built
// on fProcessingExternal and fAccessPointService; members are initialised in the order the class
// declares them, not the order written here, so both belong before it in the class.
GXWifiLocationProvider::GXWifiLocationProvider(std::shared_ptr<GXSilo> silo)
    : GXLocationProvider("wifi", silo),
      fSilo(std::move(silo)),
      fState(now()),
      fAccessPointService(GXWifiAccessPointLocationRepository::instance(), GXWifiTileHeaderDatabase::instance(),
                          GXWifiTileRepository::instance()),
      fProcessing(fProcessingExternal, fAccessPointService) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // Read before the clients below are registered, so that their callbacks find the scan types and
  // intervals already set. It also creates the signal environment client.
  readSettings();

  // This client and those below hand their callbacks a raw pointer to the provider. They must
  // therefore be released before the provider is gone, which shutdown does.
  auto wifi = Wifi::Client::create(
      [](int32_t, const Wifi::Notification& n, const Wifi::NotificationData& d, void* context) {
        static_cast<Provider*>(context)->onWifiNotification(n, d);
      },
      this, fSilo);
  // kNotificationScanCache is left out on purpose of this list: it is registered when a batched
  // client arrives and dropped when such a client leaves.
  for (Wifi::Notification n : {Wifi::kNotificationSimulation, Wifi::kNotificationScan, Wifi::kNotificationPower,
                               Wifi::kNotificationScanError, Wifi::kNotificationScanErrorBusy, Wifi::kNotificationRoam,
                               Wifi::kNotificationLinkStatus, Wifi::kNotificationScanReady})
    wifi->registerForNotification(n);
  fWifiClient = std::move(wifi);

  if (GXServiceVendor::isServiceEnabled("GXBluetoothService")) {
    auto bluetooth = GXBluetoothService_Type::Client::create(
        [](int32_t, const GXBluetoothService_Type::Notification& n, const GXBluetoothService_Type::NotificationData&,
           void* context) { static_cast<Provider*>(context)->onBluetoothNotification(n); },
        this, fSilo);
    for (GXBluetoothService_Type::Notification n :
         {GXBluetoothService_Type::kNotificationConnect, GXBluetoothService_Type::kNotificationDisconnect,
          GXBluetoothService_Type::kNotification2WayAudioConnect,
          GXBluetoothService_Type::kNotification2WayAudioDisconnect})
      bluetooth->registerForNotification(n);
    fBluetoothClient = std::move(bluetooth);
  }

  auto manager = std::make_unique<GXClientManagerSubscriber>(
      "GXClientManager", fSilo,
      [](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData& d,
         void* context) { static_cast<Provider*>(context)->onClientNotification(n, d.locationServicesState); },
      this);
  manager->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
  manager->registerForNotification(GXClientManager_Type::kNotificationReset);
  fClientManagerClient = std::move(manager);

  // Created without registering for anything. subscribeNetworkAndStatus adds and removes its
  // notifications as clients come and go.
  fNetworkClient = Net::Client::create(
      [](int32_t, const Net::Notification& n, const Net::NotificationData& d, void* context) {
        static_cast<Provider*>(context)->onNetworkLocationNotification(n, d);
      },
      this, fSilo);
  // The battery saver notification is registered for the provider's whole life, since
  // fBatterySaver has to be current when the next scan is processed. Wake, sleep and reachability
  // follow the clients in subscribeNetworkAndStatus.
  auto status = GXDaemonStatus_Type::Client::create(
      [](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
         void* context) { static_cast<Provider*>(context)->onStatusNotification(n, d); },
      this, fSilo);
  status->registerForNotification(GXDaemonStatus_Type::kNotificationBatterySaverMode);
  fStatusClient = std::move(status);

  // The timer fires on the daemon's run loop and only posts into the silo:
  // entering the silo synchronously from there could wait on a silo that is
  // itself waiting on the main run loop while this provider holds its lock.
  // The task finds the provider through a weak handle, since a shutdown may
  // end it between the post and the task.
  std::weak_ptr<GXSilo> weakSilo = fSilo;
  fScanTimer = plat::RunLoopTimer::create(plat::RunLoopTimer::kNever, 0,
                                          [weakSilo, weak = fWeak.weak()](plat::RunLoopTimer&) {
    if (auto s = weakSilo.lock()) s->async([weak] {
      if (auto* self = weak.get()) self->onWifiTimer();
    });
  });
  plat::RunLoop* loop = GXCommonHasRunLoop() ? GXCommonGetRunLoop() : &plat::RunLoop::main();
  loop->addTimer(fScanTimer);

  auto controller = GXLocationController_Type::Client::create(
      [](int32_t, const LP::Notification& n, const LP::NotificationData& d, void* context) {
        static_cast<Provider*>(context)->onLocationNotification(n, d.location);
      },
      this, fSilo);
  // The fixes heard here are not passed on to clients. onLocationNotification keeps them as
  // fState.lastFilteredLocation, the hint for looking up access points.
  controller->registerForNotification(LP::kNotificationLocationLeech);
  fControllerClient = std::move(controller);

  fUnlockTimer = fSilo->newTimer();
  auto protection = GXDataProtectionManager_Type::Client::create(
      [](int32_t, const GXDataProtectionManager_Type::Notification& n,
         const GXDataProtectionManager_Type::NotificationData& d, void* context) {
        static_cast<Provider*>(context)->onDataProtectionNotification(n, d.availability);
      },
      this, fSilo);
  protection->registerForNotification(GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability);
  fDataProtectionClient = std::move(protection);
  // Starts as available, so without a manager the provider does not take the data for locked. The
  // value read here is the "was" of the first availability event: if the daemon starts while the
  // data is locked, the first unlock is still seen as a change.
  int32_t availability = GXDataProtectionManager_Type::kDataAvailable;
  GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
    if (m) availability = m->getDataAvailability();
  });
  fEncryptedDataUnavailable = availability != GXDataProtectionManager_Type::kDataAvailable;

  // Read once here for the starting value; the notification registered further down keeps it
  // current.
  GXCompanionNotifier::doSync([&](GXCompanionNotifier* n) { fCompanionConnected = n && n->isConnected(); });
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: companion connected, %d\n", fCompanionConnected);

  // A process without the tiles manager (or a device without it) hears no downloads.
  if (GXServiceVendor::isServiceEnabled("GXTilesManager")) {
    auto tiles = std::make_unique<GXTilesManagerSubscriber>(
        "GXTilesManager", fSilo,
        [](int32_t, const GXTilesManager_Type::Notification& n, const GXTilesManager_Type::NotificationData& d,
           void* context) { static_cast<Provider*>(context)->onTileDownloadNotification(n, d.tileHeaderParsed); },
        this);
    tiles->registerForNotification(GXTilesManager_Type::kNotificationTileWasDownloaded);
    fTilesClient = std::move(tiles);
  }
  auto companion = GXCompanionNotifier_Type::Client::create(
      [](int32_t, const GXCompanionNotifier_Type::Notification& n, const GXCompanionNotifier_Type::NotificationData& d,
         void* context) { static_cast<Provider*>(context)->onCompanionNotification(n, d.connected); },
      this, fSilo);
  companion->registerForNotification(GXCompanionNotifier_Type::kNotificationConnectionUpdate);
  fCompanionClient = std::move(companion);
  // Registered while location clients are (the scan timer follows the activity).
  if (GXServiceVendor::isServiceEnabled(GXMotionState_Type::kServiceName)) {
    fMotionClient = GXMotionState_Type::Client::create(
        [](int32_t, const GXMotionState_Type::Notification& n, const GXMotionState_Type::NotificationData& d,
           void* context) { static_cast<Provider*>(context)->onMotionNotification(n, d.activity); },
        this, fSilo);
  }
}

// Loads the tunable values and, unless told to ignore it, subscribes to the signal environment. It
// is called once, from the constructor, so a setting changed later has no effect on the fields
// read here.
void GXWifiLocationProvider::readSettings() {
  auto settings = GXDaemonSettings::instance();
  settings->get("fIsQueryLocationServer", fIsQueryLocationServer, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsQueryLocationServer = %d\n", fIsQueryLocationServer);
  settings->get("fIsSlowDownScansWhileAssociated", fIsSlowDownScansWhileAssociated, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsSlowDownScansWhileAssociated = %d\n", fIsSlowDownScansWhileAssociated);
  settings->get("fWifiScanForcedInterval", fWifiScanForcedInterval, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fWifiScanForcedInterval = %.1lf\n", fWifiScanForcedInterval);
  settings->get("fIsActivelyScheduleWifiScans", fIsActivelyScheduleWifiScans, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsActivelyScheduleWifiScans = %d\n", fIsActivelyScheduleWifiScans);
  settings->get("fIsInjectingScanResults", fIsInjectingScanResults, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsInjectingScanResults = %d\n", fIsInjectingScanResults);
  settings->get("fIsQueryAllAPs", fIsQueryAllAPs, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsQueryAllAPs = %d\n", fIsQueryAllAPs);
  settings->get("fMinIntervalBetweenLocationRequests", fMinIntervalBetweenLocationRequests, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fMinIntervalBetweenLocationRequests = %f\n",
        fMinIntervalBetweenLocationRequests);
  settings->get("fMinIntervalBetweenScanCalculations", fMinIntervalBetweenScanCalculations, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fMinIntervalBetweenScanCalculations = %f\n",
        fMinIntervalBetweenScanCalculations);
  // From here on some keys lack the leading "f" of the fields they fill. The text in quotes is the
  // stored key: changing it to match the field would leave existing settings unread.
  settings->get("IsFeedInCPIScans", fIsFeedInCPIScans, -1);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsFeedInCPIScans = %d\n", fIsFeedInCPIScans);
  settings->get("EmergencyTestAPs", fEmergencyTestAps, -1);
  GXLOG(kCat, kGXLogStatus, "TlurTest, TestAPs, %d\n", fEmergencyTestAps);
  // The stage fields are one byte wide, so the setting goes through an int32_t and is narrowed.
  // When get returns false, the stage keeps the value it had.
  int32_t value = 0;
  if (settings->get("fScanTypeStage1", value, -1)) {
    fScanTypeStage1 = static_cast<int8_t>(value);
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fScanTypeStage1 = %d\n", fScanTypeStage1);
  }
  if (settings->get("fScanTypeStage2", value, -1)) {
    fScanTypeStage2 = static_cast<int8_t>(value);
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fScanTypeStage2 = %d\n", fScanTypeStage2);
  }
  if (settings->get("fIsUseNetworkLocationProvider", fIsUseNetworkLocationProvider, -1))
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsUseNetworkLocationProvider = %d\n", fIsUseNetworkLocationProvider);
  // Without an explicit setting the hardware type decides. The flag matters in
  // queryNearbysByLocation, which asks the server for nothing when it is true.
  if (!settings->get("IsUseTileManager", fIsUseTileManager, -1))
    fIsUseTileManager = GXPlatformInfo::instance().isHardwareTypeAbove9();
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: fIsUseTileManager = %d\n", fIsUseTileManager);

  // The scan decisions read the environment; the first client starts its provider.
  bool ignoreSignalEnvironment = false;
  settings->get("IgnoreSignalEnvironment", ignoreSignalEnvironment, -1);
  // With the setting on, or the service disabled, no client is made and fSignalEnvironment keeps
  // its starting value.
  if (!ignoreSignalEnvironment && GXServiceVendor::isServiceEnabled(GXSignalEnvironmentProvider::kServiceName)) {
    auto environment = GXSignalEnvironmentProvider_Type::Client::create(
        [](int32_t, const GXSignalEnvironmentProvider_Type::Notification& n,
           const GXSignalEnvironmentProvider_Type::NotificationData& type, void* context) {
          if (n == GXSignalEnvironmentProvider_Type::kNotificationSignalEnvironment)
            static_cast<Provider*>(context)->onSignalEnvironmentNotification(type);
        },
        this, fSilo);
    environment->registerForNotification(GXSignalEnvironmentProvider_Type::kNotificationSignalEnvironment);
    fSignalEnvironmentClient = std::move(environment);
  }
}

// Stores the type and recomputes nothing: the new value takes effect the next time
// processScanResult runs.
void GXWifiLocationProvider::onSignalEnvironmentNotification(int32_t type) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "priorSignalEnvironment,%d,newSignalEnvironment,%d\n", fSignalEnvironment, type);
  fSignalEnvironment = type;
}

// The service may already have called shutdown, so shutdown has to bear a second run.
GXWifiLocationProvider::~GXWifiLocationProvider() { shutdown(); }

// Releases whatever could still call back with a raw pointer to this provider. The scan timer is
// set to null afterwards, which is why the code that arms it checks for null; the unlock timer is
// invalidated because its handler captures this. Resetting empty pointers does nothing, so a
// second call finds little left to do.
void GXWifiLocationProvider::shutdown() {
  GXLocationProvider::shutdown();
  GXMutexGuard guard(fMutex);
  fControllerClient.reset();
  fSignalEnvironmentClient.reset();
  fClientManagerClient.reset();
  fStatusClient.reset();
  fWifiClient.reset();
  fBluetoothClient.reset();
  fMotionClient.reset();
  fNetworkClient.reset();
  fCompanionClient.reset();
  fDataProtectionClient.reset();
  fTilesClient.reset();
  if (fUnlockTimer) fUnlockTimer->invalidate();
  if (fScanTimer) {
    fScanTimer->invalidate();
    fScanTimer.reset();
  }
}

// ---- clients ----

bool GXWifiLocationProvider::hasClients(std::initializer_list<Notification> notifications) {
  // True when at least one client is registered for at least one of the listed notifications; it
  // does not ask for a client of each.
  return countClientsForNotifications(notifications.begin(), static_cast<int>(notifications.size())) > 0;
}

// Registers or unregisters one fixed list in both directions, so what was added is also what is
// taken away. It runs with true for each Location, spectator or batched registration, not just the
// first. Callers pass false after checking that neither kind of user is left. The battery saver
// notification is not in the list and stays registered.
void GXWifiLocationProvider::subscribeNetworkAndStatus(bool subscribe) {
  auto* network = static_cast<Net::Client*>(fNetworkClient.get());
  auto* status = static_cast<GXDaemonStatus_Type::Client*>(fStatusClient.get());
  for (Net::Notification n : {Net::kNotificationQueryResponseError, Net::kNotificationQueryResponseFinishedWifis,
                              Net::kNotificationQueryResponseFinished}) {
    if (!network) break;
    if (subscribe) network->registerForNotification(n);
    else network->unregisterForNotification(n);
  }
  for (GXDaemonStatus_Type::Notification n : {GXDaemonStatus_Type::kNotificationWake, GXDaemonStatus_Type::kNotificationSleep,
                                              GXDaemonStatus_Type::kNotificationReachability}) {
    if (!status) break;
    if (subscribe) status->registerForNotification(n);
    else status->unregisterForNotification(n);
  }
}

// The caller must hold fMutex, which resetAPCollection_nl asserts. The base class goes first, so
// that the new client already counts in hasClients and getCombinedDesiredAccuracy when the request
// below weighs whether a cached fix is good enough.
bool GXWifiLocationProvider::registerForNotificationInternal(const Notification& notification) {
  GXLocationProvider::registerForNotificationInternal(notification);
  const float accuracy = getCombinedDesiredAccuracy();
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: registerForNotificationInternal, notification, %d, %s, desiredAccuracy, %.1lf\n",
        notification, LP::toString(notification), static_cast<double>(accuracy));
  if (notification == LP::kNotificationLocation || notification == LP::kNotificationLocationSpectator ||
      notification == LP::kNotificationLocationBystander) {
    GXNetworkLocationProvider::doSync([](GXNetworkLocationProvider* p) {
      if (p) p->resetRetryCounters("GXWifiLocationProvider");
    });
  }
  if (notification == LP::kNotificationWifiLocationBatched) {
    if (auto* wifi = static_cast<Wifi::Client*>(fWifiClient.get()))
      wifi->registerForNotification(Wifi::kNotificationScanCache);
    subscribeNetworkAndStatus(true);
  }
  if (notification == LP::kNotificationLocation || notification == LP::kNotificationLocationSpectator) {
    // A new client puts the interval back to the default, so it does not inherit the long one
    // chosen for a device at rest.
    resetAPCollection_nl();
    fState.lastRegistrationRequestTimestamp = now();
    if (auto* motion = static_cast<GXMotionState_Type::Client*>(fMotionClient.get()))
      motion->registerForNotification(GXMotionState_Type::kNotificationMovementCoarse);
    fMotionRegistered = true;
    subscribeNetworkAndStatus(true);
    if (isWifiPowered()) {
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: wifi is currently powered on, scanning to get wifi location\n");
      // Urgent makes requestLocationUpdate start a fast scan next to the staged one, for an early
      // first fix. With the radio off no timer is armed instead: the client hears "unavailable" at
      // once, and the power-on event starts the scanning.
      Request request(Request::kTypeRegular, false, now());
      request.setUrgent(true);
      requestLocationUpdate(request);
    } else {
      GXLOG(kCat, kGXLogWarning, "WIFI_LOC: wifi is currently powered off, cannot get wifi location\n");
      notifyClientsWithoutData(LP::kNotificationLocationUnavailable, true, -1);
    }
  }
  return true;
}

// The base class goes first here too, so hasClients tells who is left. Example: the last Location
// client leaves while a batched one stays. Motion updates and the scan timer stop, but the network
// and status notifications remain, because waiting groups still need server answers and
// reachability.
bool GXWifiLocationProvider::unregisterForNotificationInternal(const Notification& notification) {
  GXLocationProvider::unregisterForNotificationInternal(notification);
  if (notification == LP::kNotificationLocation || notification == LP::kNotificationLocationSpectator) {
    resetAPCollection_nl();
    if (hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator})) return true;
    if (auto* motion = static_cast<GXMotionState_Type::Client*>(fMotionClient.get()))
      motion->unregisterForNotification(GXMotionState_Type::kNotificationMovementCoarse);
    fMotionRegistered = false;
    if (!hasClients({LP::kNotificationWifiLocationBatched})) subscribeNetworkAndStatus(false);
    // Stopped, not scheduled: no scheduling record for it.
    fNextScanDate = kNever;
    if (fScanTimer) fScanTimer->setNextFireDate(kNever);
  } else if (notification == LP::kNotificationWifiLocationBatched) {
    if (auto* wifi = static_cast<Wifi::Client*>(fWifiClient.get()))
      wifi->unregisterForNotification(Wifi::kNotificationScanCache);
    if (hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator})) return true;
    subscribeNetworkAndStatus(false);
  }
  return true;
}

bool GXWifiLocationProvider::updateRegistrationInfoForClient(int32_t client, const Notification& notification,
                                                             const RegInfo& info) {
  GXMutexGuard guard(fMutex);
  const bool result = GXLocationProvider::updateRegistrationInfoForClient(client, notification, info);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: wifi, updateRegistrationInfoForClient, desiredAccuracy, %.1lf\n",
        static_cast<double>(getCombinedDesiredAccuracy()));
  return result;
}

// Gives the finest accuracy asked for by Location clients, worked out anew on each call, or -1
// when there is no location client. Spectator and bystander registrations are not read. Example:
// registrations of 100, -1 and 50000 give 100; a single one of 50000 gives 10000, the coarsest
// value. The lock is taken even though callers such as requestLocationUpdate already hold it.
float GXWifiLocationProvider::getCombinedDesiredAccuracy() {
  GXMutexGuard guard(fMutex);
  if (!hasLocationClients()) {
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: getCombinedDesiredAccuracy, no location clients, desiredAccuracy, %lf\n", -1.0);
    return -1.0f;
  }
  // With a Location client the combination starts from 10000 m.
  float accuracy = 10000.0f;
  auto record = fNotifications.find(static_cast<int32_t>(LP::kNotificationLocation));
  if (record != fNotifications.end()) {
    for (const auto& [client, registration] : record->second.registrations) {
      const float wanted = static_cast<float>(registration.desiredAccuracy);
      // A negative accuracy is "none given": it asks for nothing finer.
      if (wanted >= 0 && wanted < accuracy) accuracy = wanted;
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: updating reginfo for, client, %d, from clientDesiredAccuracy, %.1lf, desiredAccuracy, %.1lf\n",
            client, static_cast<double>(wanted), static_cast<double>(accuracy));
    }
  }
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: getCombinedDesiredAccuracy, returning, desiredAccuracy, %lf\n",
        static_cast<double>(accuracy));
  return accuracy;
}

// Sets the interval back to the default and touches nothing else: known access point locations
// stay, and so does the date the timer is armed for. The caller must hold fMutex.
void GXWifiLocationProvider::resetAPCollection_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  fWifiScanInterval = kDefaultScanInterval;
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: reset\n");
}

// The answer does not depend on any state, so scans started through startScan are passive. The
// assertion makes the lock a precondition of startScan as well.
bool GXWifiLocationProvider::isUsePassiveWifiScan() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG(kCat, kGXLogStatus, "WIFI LOC: isPassiveScan, %d\n", 1);
  return true;
}

// ---- scheduling ----

bool GXWifiLocationProvider::isWifiPowered() {
  // No service and a failed read both count as powered off, so callers cannot tell those cases
  // from a radio that is really off.
  bool powered = false;
  bool ok = false;
  GXWifiService::doSync([&](GXWifiService* s) { ok = s && s->getPower(powered); });
  return ok && powered;
}

// True means the service took the scan on, not that there is a result. The outcome arrives later
// through onWifiNotification as a scan, an error or a busy notice. The caller must hold fMutex.
bool GXWifiLocationProvider::startScan(int scanType, bool lowPriority) {
  const bool passive = isUsePassiveWifiScan();
  bool started = false;
  GXWifiService::doSync([&](GXWifiService* s) {
    started = s && s->startScan(static_cast<Wifi::ScanType>(scanType), lowPriority, passive);
  });
  return started;
}

// Decides whether a request becomes, replaces or joins the current one, tries to answer it from
// the last scan, and otherwise starts scanning. True means that the staged scan was started and,
// for an urgent request, the fast one too. With the radio off it returns before changing the
// request or the timer; the power-on event arms the timer then. At most one request is current at
// a time.
bool GXWifiLocationProvider::requestLocationUpdate(Request request) {
  GXMutexGuard guard(fMutex);
  const bool powered = isWifiPowered();
  const double t = now();
  const double sinceRequest = t - fState.lastScanRequestTimestamp;
  const double sinceResult = t - fState.lastScanResultTimestamp;
  // A stamp ahead of now means the clock was set back since: that much time
  // has passed, or the request would wait for as long as the clock went back.
  const auto passed = [](double since, double interval) { return since < 0 || since >= interval; };
  // Only a scan's result arms the timer again. A request that starts none (one
  // in progress, the cached fix met the stop criteria, the radio refused) would
  // leave an idle timer so for as long as Location clients wait: at the timer,
  // at a registration, at ScanReady or from another service.
  const auto keepTimerArmed = [this] {
    if (hasLocationClients() && fScanTimer && fScanTimer->nextFireDate() >= kNever)
      scheduleNextTimer("requestLocationUpdate, no scan", fWifiScanInterval);
  };
  // A reference to a member of fState, not a copy: the changes below are made to the state itself.
  Request& current = fState.currentRequest;
  GXLOG(kCat, kGXLogStatus,
        "WIFI_LOC: requestLocationUpdate, sinceLastScanRequest, %.1lf, sinceLastScanResult, %.1lf, isWifiPowered, %d, "
        "currentRequest, %s\n",
        sinceRequest, sinceResult, powered, current.toString().c_str());
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: requestLocationUpdate, newRequest, %s\n", request.toString().c_str());
  if (!powered) return false;
  // An emergency scan never runs at low priority. The new request loses its
  // flag too: kept, it differed from the current one's and took over the
  // running emergency request, lowering it and restarting its scans.
  if (fState.inEmergencyMode) {
    request.setType(Request::kTypeEmergency);
    request.setLowPriority(false);
    current.setLowPriority(false);
  }
  // The age counts from the last time scans were requested. Once it reaches kAgedRequest the
  // request is given up, so one whose scan result did not come cannot block later requests. For a
  // new emergency request the last computed fix goes too, so that it does not answer for the new
  // one.
  if (current.isValid()) {
    if (passed(sinceRequest, kAgedRequest)) {
      GXLOG(kCat, kGXLogWarning, "WIFI_LOC: aged location request, %s\n", current.toString().c_str());
      Helpers::resetWifiLocationUpdateRequest(current);
      if (request.isEmergencyRequest()) {
        fState.lastCalculatedLocation = GXTypeLocation();
        fState.lastCalculatedLocationNumOfAPs = 0;
      }
    } else {
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: location request already in progress, requestAge, %.1lf, fWifiScanInterval, %.1lf, "
            "currentRequest, %s\n",
            sinceRequest, fWifiScanInterval, current.toString().c_str());
    }
  }
  // Read after the ageing above, so a request just given up no longer counts as in progress. Types
  // are compared by number, which makes the order of the type values an order of precedence. The
  // cpi value is logged and takes no part in the decision.
  const bool inProgress = current.isValid();
  const bool typeGreater = request.getType() > current.getType();
  const bool priorityDiffers = request.isLowPriority() != current.isLowPriority();
  const bool cpi = request.isCpiRequest() && passed(sinceRequest, fMinIntervalBetweenLocationRequests);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: reqCheck, inprogress, %d, typecomp, %d, priority, %d, cpi, %d\n", inProgress,
        typeGreater, priorityDiffers, cpi);
  bool accepted = false;
  if (!inProgress) {
    current = request;
    accepted = true;
  } else if (typeGreater || priorityDiffers) {
    // The running request is taken over in place. Setting the count to 0 makes the two scan stages
    // start over: it becomes 1 below, and issueNextScan treats the next result as a first-stage
    // one.
    current.setType(request.getType());
    current.setTimestamp(request.getTimestamp());
    current.setLowPriority(request.isLowPriority());
    current.setNumOfRequestedScans(0);
    accepted = true;
  } else if (passed(sinceRequest, fMinIntervalBetweenLocationRequests) && request.isAtypicalRequest()) {
    // Here the running request keeps its type, priority and scan count; another scan is simply
    // started for it.
    GXLOG(kCat, kGXLogStatus,
          "WIFI_LOC: requestLocationUpdate, allowing another Atypical request, %d, sinceLastScanRequest, %.2lf, %.2lf\n",
          request.getType(), sinceRequest, fMinIntervalBetweenLocationRequests);
    accepted = true;
  }
  // Only an emergency-type request carries emergency state and query type. One
  // that ended before the processing ended it (aged, replaced, a scan error)
  // leaves them behind, and every later query would go out forced and without
  // the caches.
  if (accepted && !current.isAnyEmergencyType()) {
    fState.emergencyState = 0;
    fState.apQueryType = 0;
  }
  // A result that recent is computed again before the radio is used. Were the interval 5 s, a
  // result 3 s old would be tried, one 6 s old would not, and neither would one stamped 2 s ahead
  // of now, whose age is negative. Atypical requests go straight to a scan.
  if (accepted && sinceResult >= 0 && sinceResult <= fMinIntervalBetweenLocationRequests &&
      !request.isAtypicalRequest()) {
    // This also notifies the clients, so a client that has just registered can get a fix from the
    // last scan straight away. It assigns a whole new fState; the reference to the current request
    // stays valid since the member is overwritten in place, but its contents may have changed.
    refreshLocation();
    const bool met = Helpers::isStopCriteriaSatisfied(fState, false, false, emergencyTestAps(),
                                                      getCombinedDesiredAccuracy());
    GXLOG(kCat, kGXLogStatus,
          "WIFI_LOC: cached calculation, numOfAPsInSolution, %d, isStopCriteriaSatisfied, %d, loc, %s\n",
          fState.lastCalculatedLocationNumOfAPs, met, GXTypeLocationDescription(fState.lastCalculatedLocation).c_str());
    if (met) {
      Helpers::resetWifiLocationUpdateRequest(current);
      accepted = false;
    }
  }
  if (!accepted) {
    keepTimerArmed();
    return false;
  }
  // Emergency types ask for a normal scan because onWifiNotification skips results of other types
  // for them. State 1 means the scan is requested; the scan result moves it to 2, and a server
  // answer moves 3 to 4.
  int scanType = fScanTypeStage1;
  if (current.isAnyEmergencyType()) {
    fState.emergencyState = 1;
    scanType = Wifi::kScanTypeNormal;
    if (current.isEmergencyRequest()) {
      GXLOG(kCat, kGXLogStatus, "TlurEmer, Request, %d, urgent, %d, type, %s\n", current.getType(), request.isUrgent(),
            Wifi::scanTypeToString(scanType));
      fState.apQueryType = 1;
    }
  }
  // Counted before the scan is started, so the first result finds a count of 1 in issueNextScan.
  current.incrementRequestedScans();
  const bool passive = isUsePassiveWifiScan();
  GXLOG(kCat, kGXLogStatus, "WltStep, ScanReqLoc, %d, %s, passive, %d\n", scanType, Wifi::scanTypeToString(scanType),
        passive);
  GXLOG(kCat, kGXLogStatus,
        "WIFI_LOC: requestLocationUpdate, startScan, %d, %s, isUrgent, %d, lowPriority, %d, isPassiveScan, %d\n",
        scanType, Wifi::scanTypeToString(scanType), request.isUrgent(), current.isLowPriority(), passive);
  // Stamped whether or not the radio accepts the scans. It is the base for the ageing and the
  // minimum interval above.
  fState.lastScanRequestTimestamp = t;
  // An urgent request starts both scans, any other just the staged one. Example: urgent, fast
  // accepted, staged refused. The timer is left alone, since the fast scan's result will arm it,
  // yet the return value is false.
  const bool fast = request.isUrgent() && startScan(Wifi::kScanTypeFast, current.isLowPriority());
  const bool staged = startScan(scanType, current.isLowPriority());
  if (!fast && !staged) keepTimerArmed();
  // The staged scan's answer is combined with the urgent one's.
  return (fast || !request.isUrgent()) && staged;
}

// Runs in the silo through the task the timer posted. It does not arm the timer again itself: the
// scan result does that, or requestLocationUpdate if no scan starts. With the radio off the timer
// stays idle until another event arms it.
void GXWifiLocationProvider::onWifiTimer() {
  GXMutexGuard guard(fMutex);
  if (!hasLocationClients()) return;
  const bool powered = isWifiPowered();
  const double t = now();
  GXLOG(kCat, kGXLogStatus,
        "WIFI_LOC: onWifiTimer, sinceLastScanRequest, %.1f, lastScanRequestTimestamp, %.1lf, isWifiPowered, %d, "
        "erroredRequestType, %d, fIsActivelyScheduleWifiScans, %d\n",
        t - fState.lastScanRequestTimestamp, fState.lastScanRequestTimestamp, powered, fState.errorRequestType,
        fIsActivelyScheduleWifiScans);
  if (!powered) {
    GXLOG(kCat, kGXLogWarning, "WIFI_LOC: wifi is currently powered off, cannot get wifi location\n");
    resetAPCollection_nl();
    return;
  }
  if (!fIsActivelyScheduleWifiScans) return;
  int32_t type = Request::kTypeRegular;
  // Repeats a request that a scan error cut short, under its own type, ahead of the CPI setting.
  // The type is not cleared here but when a scan result arrives, so a retry that fails is tried
  // again with the same type.
  if (fState.errorRequestType == Request::kTypeReserved4 || fState.errorRequestType == Request::kTypeEmergency) {
    type = fState.errorRequestType;
    GXLOG(kCat, kGXLogStatus, "TlurError, Re-Scan, %d\n", type);
  } else if (fIsFeedInCPIScans) {
    type = Request::kTypeCpi;
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: faking a CPI location request\n");
  }
  requestLocationUpdate(Request(type, false, t));
}

// The order matters. issueNextScan judges the fix that refreshLocation has just left in fState,
// and setNextScanInterval must write fWifiScanInterval before the timer is armed with it.
void GXWifiLocationProvider::calculateLocation(int scanType) {
  GXMutexGuard guard(fMutex);
  const int n = refreshLocation();
  issueNextScan(scanType);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: kNotificationScan, numOfAPsInSolution, %d, currentRequest, %s\n", n,
        fState.currentRequest.toString().c_str());
  setNextScanInterval(currentMotionActivityType());
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: next scan in, %.3f, seconds\n", fWifiScanInterval);
  scheduleNextTimer("kNotificationScan", fWifiScanInterval);
}

// Takes the current request to its second stage or ends it. It ends at once if the last fix meets
// the stop criteria. Example: a regular request with one scan counted gets a result of at least
// the first stage's type, the criteria are not met, and a second-stage scan is started.
void GXWifiLocationProvider::issueNextScan(int scanType) {
  GXMutexGuard guard(fMutex);
  Request& current = fState.currentRequest;
  if (!current.isValid()) return;
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: issueNextScan, numOfAPsInSolution, %d, scanType, %d, %s, loc, %s\n",
        fState.lastCalculatedLocationNumOfAPs, scanType, Wifi::scanTypeToString(scanType),
        GXTypeLocationDescription(fState.lastCalculatedLocation).c_str());
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: issueNextScan, currentRequest, %s\n", current.toString().c_str());
  // An emergency request gets no second stage and stays current here. It ends elsewhere: in the
  // processing, through a scan error, or by ageing in requestLocationUpdate.
  if (current.isEmergencyRequest()) {
    GXLOG(kCat, kGXLogStatus, "TlurState, Skip 2nd scan\n");
    return;
  }
  if (Helpers::isStopCriteriaSatisfied(fState, false, false, emergencyTestAps(), getCombinedDesiredAccuracy())) {
    Helpers::resetWifiLocationUpdateRequest(current);
    return;
  }
  // Scan types are compared by number with the stage's type. A result below it, such as one from a
  // scan started for another purpose, does not move the request to its next stage.
  const int n = current.getNumOfRequestedScans();
  const int8_t type = static_cast<int8_t>(scanType);
  if (n == 1 && type >= fScanTypeStage1) {
    if (current.getType() == Request::kTypeRegular) {
      const bool passive = isUsePassiveWifiScan();
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: issueNextScan, startScan, %d, %s, lowPriority, %d, isPassiveScan, %d\n",
            fScanTypeStage2, Wifi::scanTypeToString(fScanTypeStage2), current.isLowPriority(), passive);
      GXLOG(kCat, kGXLogStatus, "WltStep, ScanReqNext, %d, %s, passive, %d\n", fScanTypeStage2,
            Wifi::scanTypeToString(fScanTypeStage2), passive);
      if (startScan(fScanTypeStage2, current.isLowPriority())) current.incrementRequestedScans();
    } else {
      // Types other than regular are done after their first scan.
      Helpers::resetWifiLocationUpdateRequest(current);
    }
  } else if (n == 2 && type >= fScanTypeStage2) {
    Helpers::resetWifiLocationUpdateRequest(current);
  }
  // The count is read again after the increment above, so a request also ends as soon as its
  // second scan has been started. That scan's result still goes through calculateLocation, then
  // without a current request.
  if (current.getNumOfRequestedScans() >= 2) {
    GXLOG(kCat, kGXLogWarning, "WIFI_LOC: could not get an accurate wifi location\n");
    Helpers::resetWifiLocationUpdateRequest(current);
  }
}

// Chooses fWifiScanInterval without arming the timer; the caller does that if needed. The order of
// precedence is the forced interval, then emergency mode, then the slowdown while associated, then
// the motion activity, and last the default.
void GXWifiLocationProvider::setNextScanInterval(int32_t activity) {
  GXMutexGuard guard(fMutex);
  const char* label = "Retry";
  double interval = kDefaultScanInterval;
  if (activity == 1 || activity == 10) {
    interval = kFrozenScanInterval;
    label = "Frozen";
  } else if (activity == 2 || activity == 11) {
    interval = kStaticScanInterval;
    label = "Static";
  }
  const bool associated = isAssociatedToChannel(fAssociationState);
  // convertMacAddress puts the first octet in bits 40 to 47, so bit 41 is the 2 in that octet,
  // which in IEEE 802 addresses marks a locally administered one. Example: 0a:00:00:00:00:01 has
  // 0a = 1010 in binary, the bit is set, and the scans are not slowed.
  const uint64_t mac = associated ? GXWifiServiceUtilities::convertMacAddress(fAssociationState.accessPoint.mac) : 0;
  // Slowing down needs an access point that can stand for a place: a globally administered address
  // and no sign that it moves. One without a known location is not held to be moving. Nothing is
  // gained if the interval is already the frozen one, hence the last condition.
  const bool associatedInterval = associated && !fState.lastScanResult.empty() && (mac & (1ULL << 41)) == 0 &&
                                  (!fCurrentAssociatedAP || !fCurrentAssociatedAP->isMoving()) &&
                                  interval < kFrozenScanInterval;
  // A forced interval of 0 or less means none is set.
  if (fWifiScanForcedInterval > 0) {
    interval = fWifiScanForcedInterval;
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: forcing, fWifiScanForcedInterval, %.2lf\n", fWifiScanForcedInterval);
  } else if (fState.inEmergencyMode) {
    interval = kDefaultScanInterval;
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: In emergency mode, scanning %.2lf\n", interval);
  } else if (fIsSlowDownScansWhileAssociated && associatedInterval) {
    interval = kFrozenScanInterval;
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: currently associated with, %s, %d, scan interval, %.3lf\n",
          fAssociationState.accessPoint.mac.c_str(), fAssociationState.accessPoint.channel, interval);
  }
  fWifiScanInterval = interval;
  if (fCurrentAssociatedAP)
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: setNextScanInterval, fCurrentAssociatedAP, %s\n",
          fCurrentAssociatedAP->toString(now()).c_str());
  GXLOG(kCat, kGXLogStatus,
        "WIFI_LOC: setNextScanInterval, isAssociated, %d, isAssociatedScanInterval, %d, fWifiScanInterval, %.1lf, "
        "force, %.1lf, motion.state, %d, '%s', numOfAPsInScan, %lu\n",
        associated, associatedInterval, fWifiScanInterval, fWifiScanForcedInterval, activity, label,
        static_cast<unsigned long>(fState.lastScanResult.size()));
}

// Arms the timer to fire interval seconds from now. An interval of 0 asks for a scan as soon as
// the run loop gets to it, and kNever or more stops the timer. After shutdown there is no timer
// and the call does nothing. The caller must hold fMutex.
void GXWifiLocationProvider::scheduleNextTimer(const char* reason, double interval) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!fScanTimer) return;
  const bool never = interval >= kNever;
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: scheduleNextTimer, reason, %s, timeInterval, %.2lf\n", reason,
        never ? -1.0 : interval);
  // The date is kept here as well as in the timer. Once the timer has fired its own date reads as
  // never while this one keeps the past date; that difference tells onWifiNotification an idle
  // timer from one stopped on purpose.
  fNextScanDate = never ? kNever : now() + interval;
  fScanTimer->setNextFireDate(fNextScanDate);
}

// ---- scan results to a position ----

std::vector<GXWifiAccessPoint> GXWifiLocationProvider::accessPointsWithoutCachedLocation(
    const std::vector<GXWifiAccessPoint>& scan) {
  GXLOG(kCat, kGXLogStatus,
        "WIFI_LOC: accessPointsWithoutCachedLocation, fIsUseNetworkLocationProvider, %d, fIsUseTileManager, %d, size, "
        "%lu, start, locationHint, %s\n",
        fIsUseNetworkLocationProvider, fIsUseTileManager, static_cast<unsigned long>(scan.size()),
        GXTypeLocationDescription(fState.lastFilteredLocation).c_str());
  std::vector<GXWifiAccessPoint> missing;
  // An entry that exists but is not valid counts as missing, so its access point is looked up
  // again. The scan's order is kept.
  for (const GXWifiAccessPoint& ap : scan) {
    auto it = fState.apLocations.find(ap);
    if (it == fState.apLocations.end() || !it->second.isValid()) missing.push_back(ap);
  }
  return missing;
}

// Looks up the missing access points near the hint and stamps what it finds with this scan's
// signal data. It changes neither fState nor its cache; the caller merges the result.
GXWifiAccessPointLocationMap GXWifiLocationProvider::lookupScanResult(GXWifiAccessPointLocationService& service,
                                                                      const GXTypeLocation& hint,
                                                                      const std::vector<GXWifiAccessPoint>& missing,
                                                                      const std::vector<GXWifiAccessPoint>& scan) {
  // With every access point already located there is nothing to look up: no
  // tile headers are read and no complete miss is counted.
  GXWifiAccessPointLocationMap found;
  if (!missing.empty()) found = service.findLocationsOfAccessPoints(missing, hint, at(now()));
  // The looked-up locations get signal strength, channel and time from this scan. If the scan
  // lists an access point twice, the later entry wins.
  for (const GXWifiAccessPoint& ap : scan) {
    auto it = found.find(ap);
    if (it != found.end()) it->second.setScanData(ap.rssi, ap.channel, ap.timestamp);
  }
  // Both sizes are unsigned, so the subtraction is capped: with 3 missing and 5 found it gives 0
  // instead of a huge number.
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: lookupScanResult, foundAPs, %lu, %lu, not_found_APS, %lu\n",
        static_cast<unsigned long>(found.size()), static_cast<unsigned long>(scan.size()),
        static_cast<unsigned long>(missing.size() - std::min(missing.size(), found.size())));
  return found;
}

// Runs the processing on the given scan and takes over the state it returns. The fix is written to
// location even when nothing was solved, so callers must look at the result first.
int GXWifiLocationProvider::processScanResult(const std::vector<GXWifiAccessPoint>& scan, GXTypeLocation& location,
                                              double time) {
  const bool l = hasClients({LP::kNotificationLocation});
  const bool s = hasClients({LP::kNotificationLocationSpectator});
  const bool b = hasClients({LP::kNotificationLocationBystander});
  const float accuracy = getCombinedDesiredAccuracy();
  // The value 1 or 0 after the three client flags becomes 0 in battery saver mode or while the
  // signal environment is 1.
  auto [solved, fix, count, newState] = fProcessing.processScanResults(
      scan, fState, at(time), l, s, b, (!fBatterySaver && fSignalEnvironment != 1) ? 1 : 0, fIsInjectingScanResults,
      fIsQueryAllAPs, fIsQueryLocationServer, false, emergencyTestAps(), accuracy);
  // The processing hands back a complete new state. Without this assignment its changes to the
  // request, the emergency state and the known locations would be lost. Pointers or iterators into
  // the old state's containers must not be used after this.
  fState = std::move(newState);
  location = fix;
  if (fState.currentRequest.isEmergencyRequest())
    GXLOG(kCat, kGXLogStatus, "TlurEmer, refreshLoc, aps, %d, accu, %0.2f, state, %d\n", count,
          fix.horizontalAccuracy, fState.emergencyState);
  if (solved) {
    GXLOG("LOCATION", kGXLogStatus,
          "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Confidence,%d,TotalAPs,%d,SolutionAPs,%d,AccuracyGoal,%.2f,"
          "AccuracyMin,%.2f,AccuracyMax,%.2f,Altitude,%.2lf,VerticalAccuracy,%.2lf,\n",
          "WiFi-CentroidReachRssi", 1, fix.coordinate.latitude, fix.coordinate.longitude, fix.horizontalAccuracy,
          fix.confidence, count, 1, 100.0, 20.0, 600.0, fix.altitude, fix.verticalAccuracy);
  }
  // A yes or no, not the number of access points: count goes to the log lines alone. What callers
  // log as the number in the solution is therefore 0 or 1.
  return solved ? 1 : 0;
}

// Computes a fix from fState.lastScanResult, without scanning, and tells the clients of either the
// fix or its absence. A new scan, a request that may be answered from the last one, and a server
// answer all come through here. The caller must hold fMutex.
int GXWifiLocationProvider::refreshLocation() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // The processing may end the request; the power event names the one served.
  const int32_t requestType = fState.currentRequest.getType();
  GXTypeLocation location;
  const double t = now();
  int n = processScanResult(fState.lastScanResult, location, t);
  // A negative accuracy means there is no fix, and the location is cleared. The test further down
  // is stricter: an accuracy of exactly 0 gets past this one and triggers the nearby query, but is
  // still reported to the clients as unavailable.
  if (n == 0 || location.horizontalAccuracy < 0)
    location = GXTypeLocation();
  else
    queryNearbysByLocation(location, n);
  bool simulated = false;
  GXWifiService::doSync([&](GXWifiService* s) { simulated = s && s->isSimulationActive(); });
  if (n > 0 && location.horizontalAccuracy > 0) {
    // Clients are not promised better than kMinProviderAccuracy, however small the computed
    // radius.
    if (location.horizontalAccuracy < kMinProviderAccuracy) location.horizontalAccuracy = kMinProviderAccuracy;
    fState.notifiedLocation = location;
    GXLOG("LOCATION", kGXLogStatus,
          "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Confidence,%d,TTF,%.3lf,sinceReg,%.3lf,Confirmed,%d,Altitude,"
          "%.2lf,VerticalAccuracy,%.2lf,locationSimulated,%d,notifiedLocationAge,%lf,integrity,%d\n",
          "WiFi", 1, location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
          location.confidence, t - fState.lastScanRequestTimestamp, t - fState.lastRegistrationRequestTimestamp, 0,
          location.altitude, location.verticalAccuracy, simulated, t - location.timestamp,
          static_cast<int>(location.integrity));
    LP::NotificationData data;
    data.location = location;
    // The undulation is optional: unless the geoid lookup succeeds, the flag is not set here and
    // clients get the fix without it.
    float undulation = 0;
    if (GXGeoidModel::getUndulationFromDefenseMappingAgency10by10Geoid(location.coordinate.latitude,
                                                                       location.coordinate.longitude, undulation)) {
      data.hasGeoidUndulation = true;
      data.geoidUndulation = undulation;
    }
    // The two times differ in meaning: the first is taken at the moment of sending, the second is
    // derived from the fix's own timestamp.
    data.machContinuousTime = GXCommonGetMachContinuousTimeSeconds();
    data.referenceTime = GXCommonGetReferenceTime(location.timestamp);
    notifyClientsWithData(LP::kNotificationLocation, data, false, -1, simulated);
  } else {
    if (fState.notifiedLocation.horizontalAccuracy >= 0)
      GXLOG(kCat, kGXLogWarning, "WIFI_LOC: kNotificationLocationUnavailable, last known, %s\n",
            GXTypeLocationDescription(fState.notifiedLocation).c_str());
    // The notice goes out on each failed computation. Clearing the notified location afterwards
    // means the warning with the last known position appears once per lost fix, not each time.
    notifyClientsWithoutData(LP::kNotificationLocationUnavailable, true, -1);
    fState.notifiedLocation = GXTypeLocation();
    n = 0;
  }
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("wifiLocType", static_cast<int>(requestType));
    event.set("scanSize", static_cast<int>(fState.lastScanResult.size()));
    event.set("apsInSolution", n);
    event.set("hAcc", fState.notifiedLocation.horizontalAccuracy);
    GXPowerEventLogRegisteredEvent(event, "geofixd");
  }
  return n;
}

// Asks the server about access points around a new fix, ahead of need. Devices with hardware
// capability A, or with the tile manager in use, skip it. The protection state and the access
// point count are read for the log alone.
void GXWifiLocationProvider::queryNearbysByLocation(const GXTypeLocation& location, int numOfAPsInSolution) {
  if (GXPlatformInfo::instance().hasHardwareCapabilityA() || fIsUseTileManager) return;
  const double t = now();
  const double sinceLast = t - fState.lastServerNearbyLocationQueryTimestamp;
  const double distance = fDistanceCalc.calculateDistance(location, fState.lastServerNearbyLocationQueryLocation);
  int32_t availability = GXDataProtectionManager_Type::kDataAvailable;
  GXDataProtectionManagerSyncGet([&](GXDataProtectionManager* m) {
    if (m) availability = m->getDataAvailability();
  });
  GXLOG(kCat, kGXLogStatus,
        "WIFI_LOC: queryNearbysByLocation, %s, sinceLastNearbyLocationQuery, %.1lf, %.1lf, isLockedState, %d, "
        "distanceFromLastQuery, %.1lf, %.1lf, numOfAPsInSolution, %d\n",
        GXTypeLocationDescription(location).c_str(), sinceLast, kNearbyQueryInterval,
        availability == GXDataProtectionManager_Type::kDataUnavailable, distance, kNearbyQueryDistance,
        numOfAPsInSolution);
  // A query is held back while it is both too soon and too near. Moving kNearbyQueryDistance away
  // is enough to ask again at once, and so is waiting kNearbyQueryInterval on the same spot.
  if (fState.lastScanResult.empty() || (sinceLast < kNearbyQueryInterval && distance < kNearbyQueryDistance)) return;
  int32_t tag = -1;
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
    if (p) tag = p->queryNearbys(location);
  });
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: queryNearbysByLocation, queried, tag, %d\n", tag);
  // Recorded even when no query went out and the tag is -1, so a failed attempt also waits for the
  // time or the distance before the next one.
  fState.lastServerNearbyLocationQueryTag = tag;
  fState.lastServerNearbyLocationQueryTimestamp = t;
  fState.lastServerNearbyLocationQueryLocation = location;
}

// Takes over the new association and finds the location of its access point, which
// setNextScanInterval uses to judge whether the access point moves.
void GXWifiLocationProvider::updateAssociatedAccessPoint(const Wifi::AssociationState& state) {
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: updateAssociatedAccessPoint, mac, %s, ssid, %s\n",
        state.accessPoint.mac.c_str(), state.accessPoint.ssid.c_str());
  fAssociationState = state;
  // Cleared before the search, so that an unknown access point does not go on with the location of
  // the one before it.
  fCurrentAssociatedAP.reset();
  if (!state.associated) {
    fAssociationState.accessPoint.reset();
    fAssociationState.associated = false;
    return;
  }
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: updateAssociatedAccessPoint, check associated AP\n");
  // Searches what is already cached. An access point not found there is asked of the server while
  // Location or spectator clients exist, and fCurrentAssociatedAP stays empty until this method
  // runs again and finds it.
  auto found = fAccessPointService.findCachedLocationsOfAccessPoints({state.accessPoint});
  if (!found.empty()) {
    fCurrentAssociatedAP = found.begin()->second;
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: updateAssociatedAccessPoint, gotLocation, %d, associatedTo, %s\n", 1,
          fCurrentAssociatedAP->toString(now()).c_str());
  } else if (hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator})) {
    const int32_t tag = fProcessingExternal.queryAccessPointLocations({state.accessPoint}, true, false);
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: updateAssociatedAccessPoint, query associated AP, %s, tag, %d\n",
          state.accessPoint.mac.c_str(), tag);
  }
}

// ---- batched background scans ----

void GXWifiLocationProvider::dropWsbGroups() {
  // The groups, the MACs they wait for and the query time belong together and are dropped
  // together. A query time of -1 means that none is planned.
  fWsbGroups.clear();
  fWsbUnlocatedMacs.clear();
  fWsbNextQueryTime = -1.0;
}

// Splits background results into runs of access points seen at about the same time, each to be
// computed as one scan. Groups are appended in input order and none is empty; wsbComputeLocations
// relies on that when it reads a group's front.
void GXWifiLocationProvider::wsbCreateScanGroups(const std::vector<GXWifiAccessPoint>& aps,
                                                 std::vector<WsbGroup>& groups) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (aps.empty()) return;
  WsbGroup group;
  double groupTime = aps.front().timestamp;
  for (const GXWifiAccessPoint& ap : aps) {
    // Times are compared with the group's first access point, not with the previous one. Were the
    // span 5 s, stamps of 0, 4 and 8 would give the groups {0, 4} and {8}, although 8 is just 4 s
    // after its neighbour. The absolute value lets a step back in time open a new group as well.
    if (!group.empty() && std::fabs(ap.timestamp - groupTime) > kWsbGroupSpan) {
      groups.push_back(std::move(group));
      GXLOG(kCat, kGXLogStatus, "WsbGroup, add, %lu, aps, %lu, time, %.1f\n", static_cast<unsigned long>(groups.size()),
            static_cast<unsigned long>(groups.back().size()), groupTime);
      // The vector has just been moved from; clearing it gives it a known, empty state for the
      // next group.
      group.clear();
      groupTime = ap.timestamp;
    }
    group.push_back(ap);
  }
  groups.push_back(std::move(group));
  GXLOG(kCat, kGXLogStatus, "WsbGroup, last, %lu, aps, %lu, time, %.1f\n", static_cast<unsigned long>(groups.size()),
        static_cast<unsigned long>(groups.back().size()), groupTime);
}

// Computes a fix for each group, sends the fixes as one batch and keeps the groups without a fix
// for another try. For new groups the remainder is added to those waiting. For a reprocess, groups
// is the whole waiting list, so the list and the unlocated MACs are built again from scratch.
void GXWifiLocationProvider::wsbComputeLocations(const std::vector<WsbGroup>& groups, bool isReprocess) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  // Taken before the set may be cleared below. The query rule at the end needs to know whether
  // anything was already waiting when this call began.
  const size_t unlocatedBefore = fWsbUnlocatedMacs.size();
  const double t = now();
  if (isReprocess) fWsbUnlocatedMacs.clear();
  std::vector<GXTypeLocation> fixes;
  std::vector<WsbGroup> pending;
  int dropped = 0;
  int droppedAps = 0;
  for (const WsbGroup& group : groups) {
    std::vector<GXWifiAPLocation> collected;
    std::vector<GXWifiAccessPoint> missing;
    // Each location is collected once, with the scan data of its access
    // point's first sighting: an access point seen twice is still one access
    // point (as two at one spot, it made a 20 m fix of a single one).
    std::set<const GXWifiAccessPoint*> taken;
    for (const GXWifiAccessPoint& ap : group) {
      auto it = fState.apLocations.find(ap);
      if (it != fState.apLocations.end() && it->second.isValid()) {
        if (!taken.insert(&it->first).second) continue;
        GXWifiAPLocation location = it->second;
        location.setScanData(ap.rssi, ap.channel, ap.timestamp);
        collected.push_back(location);
      } else {
        missing.push_back(ap);
      }
    }
    if (!missing.empty()) {
      // The lookup uses the last reliable fix as its hint. Its results serve this computation and
      // are not added to fState.apLocations here.
      const auto found = fAccessPointService.findLocationsOfAccessPoints(missing, fState.lastFilteredLocation, at(t));
      for (const GXWifiAccessPoint& ap : missing) {
        auto it = found.find(ap);
        if (it == found.end() || !it->second.isValid() || !taken.insert(&it->first).second) continue;
        GXWifiAPLocation location = it->second;
        location.setScanData(ap.rssi, ap.channel, ap.timestamp);
        collected.push_back(location);
      }
    }
    // Comparing by address text catches an access point located under either source. Unlocated
    // ones are queued for the server if their channel is 1 to 14, the numbering of the 2.4 GHz
    // band; one on channel 36 is not asked about, though its group can still wait for other data.
    std::set<std::string> located;
    for (const GXWifiAPLocation& l : collected) located.insert(l.mac.toCompactString());
    std::set<std::string> unlocated;
    for (const GXWifiAccessPoint& ap : group) {
      const std::string mac = wsbMacText(ap);
      if (located.count(mac) == 0 && ap.channel >= 1 && ap.channel <= 14) unlocated.insert(mac);
    }
    // The bound caps the waiting set: a MAC it already holds adds nothing.
    size_t added = 0;
    for (const std::string& mac : unlocated)
      if (fWsbUnlocatedMacs.count(mac) == 0) ++added;
    const double groupTime = group.front().timestamp;
    GXTypeLocation fix;
    if (!collected.empty()) {
      uint32_t pass = 0;
      uint32_t numAps = 0;
      GXLocationCalculator::calculateWifiCentroidRssiMaxreach(collected, 90, 4, 4, 100.0, pass, numAps,
                                                              GXTypeLocation(), fix, groupTime, 1000.0);
    }
    // The fix carries the time of the scan, not of the computation: the group may be long past
    // when it is located at last.
    fix.timestamp = groupTime;
    fix.lifespan = kWsbLifespan;
    if (fix.horizontalAccuracy >= 0) {
      // The accuracy is raised to the minimum before confidenceLevel reads the fix, so the
      // integrity matches what clients receive.
      if (fix.horizontalAccuracy < kMinProviderAccuracy) fix.horizontalAccuracy = kMinProviderAccuracy;
      fix.type = kGXLocationTypeWiFi;
      fix.integrity = Helpers::confidenceLevel(fix);
      GXLOG(kCat, kGXLogStatus, "WsbLoc, fix, aps, %lu, reproc, %d, time, %.3f, hAcc, %.1f, %d, ll, %.8lf, %.8lf\n",
            static_cast<unsigned long>(group.size()), isReprocess, groupTime, fix.horizontalAccuracy, fix.confidence,
            fix.coordinate.latitude, fix.coordinate.longitude);
      // A group with a fix is finished. Its unlocated access points are not queued, so queries are
      // spent on groups that have no fix yet.
      fixes.push_back(fix);
      continue;
    }
    GXLOG(kCat, kGXLogStatus, "WsbLoc, none, aps, %lu, %lu, reproc, %d, time, %.3f, hAcc, %.1f\n",
          static_cast<unsigned long>(group.size()), static_cast<unsigned long>(unlocated.size()), isReprocess, groupTime,
          fix.horizontalAccuracy);
    // Example with the cap at 450 and 440 MACs waiting: a group with 15 unlocated ones, 8 of them
    // already held, adds 7 and fits at 447. With 15 new ones it would reach 455, and the whole
    // group is dropped rather than kept with part of its addresses.
    if (fWsbUnlocatedMacs.size() + added > static_cast<size_t>(Helpers::kMaxBatchQueryMacAddresses)) {
      ++dropped;
      droppedAps += static_cast<int>(unlocated.size());
      continue;
    }
    pending.push_back(group);
    fWsbUnlocatedMacs.insert(unlocated.begin(), unlocated.end());
  }
  // On a reprocess the old list is replaced by what is still pending; otherwise groups located
  // just now would be computed and sent again.
  if (isReprocess) fWsbGroups.clear();
  fWsbGroups.insert(fWsbGroups.end(), pending.begin(), pending.end());
  if (dropped > 0)
    GXLOG(kCat, kGXLogStatus, "WsbReproc, delete, %d, maxAPs, remain, %ld, dropAPs, %d\n", dropped,
          static_cast<long>(fWsbGroups.size()), droppedAps);
  if (!fixes.empty()) {
    // One notification carries all fixes of this call, and the shared pointer keeps the batch
    // alive for as long as the notification data is held.
    auto batch = std::make_shared<GXBatchedLocations>(fixes.data(), static_cast<int32_t>(fixes.size()));
    batch->checkOrder();  // an inversion is logged at ERROR; the batch goes out as it is
    LP::NotificationData data;
    // The newest fix, which is the last one only when the groups came in order.
    const GXTypeLocation* newest = &fixes.front();
    for (const GXTypeLocation& f : fixes)
      if (f.timestamp >= newest->timestamp) newest = &f;
    data.location = *newest;
    data.batchedLocations = batch;
    notifyClientsWithData(LP::kNotificationWifiLocationBatched, data, false, -1, false);
  }
  GXLOG(kCat, kGXLogStatus, "WsbCalc, isReproc, %d, notify, %lu, reproc, %lu, aps, %lu, nextquery, %.1f\n",
        isReprocess, static_cast<unsigned long>(fixes.size()), static_cast<unsigned long>(fWsbGroups.size()),
        static_cast<unsigned long>(fWsbUnlocatedMacs.size()), fWsbNextQueryTime);
  // While associated, the first unlocated MACs are asked about at once; if some were waiting
  // already, this call sends nothing. Otherwise the first call sets a query time, and a later call
  // that finds it reached sends the query. No timer stands behind that time: it is checked when
  // new groups come or old ones are reprocessed.
  if (!fWsbUnlocatedMacs.empty()) {
    if (isAssociatedToChannel(fAssociationState)) {
      if (unlocatedBefore == 0) wsbQueryQLS("Associated");
    } else {
      if (fWsbNextQueryTime < 0) fWsbNextQueryTime = t + kWsbQueryInterval;
      if (t >= fWsbNextQueryTime) wsbQueryQLS("Timer");
    }
  }
  // With nothing waiting the planned time is void. Left in place, it would make the next group's
  // query go out at once instead of after the interval.
  if (fWsbGroups.empty() && fWsbUnlocatedMacs.empty()) fWsbNextQueryTime = -1.0;
}

// Sends the unlocated MACs to the location server. The groups themselves stay until the answer
// leads to wsbReprocessGroups. The caller must hold fMutex.
void GXWifiLocationProvider::wsbQueryQLS(const char* reason) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (fWsbGroups.empty()) return;
  if (!fIsQueryLocationServer) {
    // Their access points go with them: left waiting, they kept the query time
    // past (every later group was dropped at once) and counted against the 450.
    dropWsbGroups();
    return;
  }
  std::vector<std::string> macs(fWsbUnlocatedMacs.begin(), fWsbUnlocatedMacs.end());
  int32_t tag = -1;
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
    if (p) tag = p->queryLocations({}, {}, {}, {}, macs, true, false, false);
  });
  fWsbQueryTag = tag;
  // Once sent, the MACs leave the waiting set and make room under the cap, and the next query is
  // an interval away. With a tag of -1 nothing was sent: the MACs stay and the query time is
  // unchanged, so the next trigger tries again.
  if (tag != -1) {
    fWsbUnlocatedMacs.clear();
    fWsbNextQueryTime = now() + kWsbQueryInterval;
  }
  GXLOG(kCat, kGXLogStatus, "WsbQLS, query, %s, size, %lu, tag, %d, next, %.1f\n", reason,
        static_cast<unsigned long>(macs.size()), tag, fWsbNextQueryTime);
}

// Tries the waiting groups again when new location data may have arrived: after a server answer, a
// tile download or an unlock. The caller must hold fMutex.
void GXWifiLocationProvider::wsbReprocessGroups(const char* reason) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG(kCat, kGXLogStatus, "WsbReproc, reason, %s, size, %lu\n", reason, static_cast<unsigned long>(fWsbGroups.size()));
  if (fWsbGroups.empty()) return;
  // A copy is needed: wsbComputeLocations clears and refills fWsbGroups, and must not be iterating
  // over that same vector.
  const std::vector<WsbGroup> groups = fWsbGroups;
  wsbComputeLocations(groups, true);
  // Ageing comes after the computation, so a group past its age gets one last try with the new
  // data. The count stops at the first group young enough: with ages old, old, young, old, the
  // first two go and the last one stays behind the young one.
  const double t = now();
  size_t old = 0;
  while (old < fWsbGroups.size() && t - fWsbGroups[old].front().timestamp >= kWsbMaxGroupAge) ++old;
  fWsbGroups.erase(fWsbGroups.begin(), fWsbGroups.begin() + static_cast<std::ptrdiff_t>(old));
  // Those of the unlocated access points that only the aged groups waited for
  // go with them: kept, they counted against the 450 and, with no group left
  // to query for, were never emptied.
  if (old > 0) {
    // Rebuilds the set of addresses the remaining groups contain, in the same text form as the
    // waiting MACs, and drops the MACs not in it. The query time is reset if nothing is left.
    std::set<std::string> waited;
    for (const WsbGroup& group : fWsbGroups)
      for (const GXWifiAccessPoint& ap : group) waited.insert(wsbMacText(ap));
    std::erase_if(fWsbUnlocatedMacs, [&](const std::string& mac) { return waited.count(mac) == 0; });
    if (fWsbGroups.empty() && fWsbUnlocatedMacs.empty()) fWsbNextQueryTime = -1.0;
  }
  GXLOG(kCat, kGXLogStatus, "WsbReproc, delete, %d, newsize, %lu\n", static_cast<int>(old),
        static_cast<unsigned long>(fWsbGroups.size()));
}

// Acts on the change from unavailable to available. A repeated "available" finds the flag already
// clear and does nothing.
void GXWifiLocationProvider::onDataProtectionNotification(int32_t notification, int32_t availability) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "onDataProtectionNotification, %p, notification, %d\n", static_cast<void*>(this),
        notification);
  if (notification != GXDataProtectionManager_Type::kNotificationEncryptedDataAvailability) return;
  const bool was = fEncryptedDataUnavailable;
  fEncryptedDataUnavailable = availability != GXDataProtectionManager_Type::kDataAvailable;
  GXLOG(kCat, kGXLogStatus, "kNotificationEncryptedDataAvailability, was, %d, now, %d, availability, %d\n", was,
        fEncryptedDataUnavailable, availability);
  if (was && !fEncryptedDataUnavailable && fUnlockTimer) {
    // The handler takes the lock itself because it runs later, outside this call, and
    // wsbReprocessGroups requires it. It captures the raw provider, so shutdown has to invalidate
    // the timer. The groups are tried again 5 s after the unlock rather than at once.
    fUnlockTimer->setHandler([this] {
      GXMutexGuard inner(fMutex);
      wsbReprocessGroups("Unlock");
    });
    fUnlockTimer->setNextFireAfterDelay(5.0);
  }
}

// Connect and disconnect are just logged. The two-way audio events change behaviour, through the
// request to the Wi-Fi service below.
void GXWifiLocationProvider::onBluetoothNotification(int32_t notification) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onBluetoothNotification, notification, %d\n", notification);
  switch (notification) {
    case GXBluetoothService_Type::kNotificationConnect:
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onBluetoothNotification, kNotificationConnect\n");
      break;
    case GXBluetoothService_Type::kNotificationDisconnect:
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onBluetoothNotification, kNotificationDisconnect\n");
      break;
    case GXBluetoothService_Type::kNotification2WayAudioConnect:
    case GXBluetoothService_Type::kNotification2WayAudioDisconnect: {
      const bool connect = notification == GXBluetoothService_Type::kNotification2WayAudioConnect;
      GXLOG(kCat, kGXLogStatus,
            connect ? "WIFI_LOC: onBluetoothNotification, kNotification2WayAudioConnect, wasSCO, %d\n"
                    : "WIFI_LOC: onBluetoothNotification, kNotification2WayAudioDisconnect, wasSCO, %d\n",
            fScoActive);
      fScoActive = connect;
      // While two-way audio is connected the Wi-Fi service is asked to avoid active scans; the
      // disconnect event lifts that again.
      GXWifiService::doSync([&](GXWifiService* s) {
        if (s) s->isAvoidActiveScans(connect);
      });
      break;
    }
    default:
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onBluetoothNotification, unknown?! \n");
      break;
  }
}

void GXWifiLocationProvider::onCompanionNotification(int32_t notification, bool connected) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "onCompanionNotification, notification, %d\n", notification);
  if (notification != GXCompanionNotifier_Type::kNotificationConnectionUpdate) {
    GXLOG(kCat, kGXLogStatus, "onCompanionNotification, unhandled, %d\n", notification);
    return;
  }
  fCompanionConnected = connected;
  GXLOG(kCat, kGXLogStatus, "onCompanionNotification, connected, %d\n", fCompanionConnected);
}

// While registered, the last activity heard is used. Without a registration nothing keeps that
// value current, so the motion service is asked directly, and the initial activity stands if there
// is no service to ask.
int32_t GXWifiLocationProvider::currentMotionActivityType() {
  if (fMotionRegistered) return fMotionActivityType;
  // Not following it: asked once (unknown without the service).
  GXMotionActivity activity = GXMotionActivity::getInit();
  if (GXServiceVendor::isServiceEnabled(GXMotionState_Type::kServiceName))
    GXMotionState::doSync([&](GXMotionState* state) {
      if (state) state->getMotionActivity(activity);
    });
  return activity.type;
}

// Can bring the next scan forward but does not put it off. Example: the next scan is 100 s away
// and the new activity gives an interval of 30 s, so the timer is set to 30 s. Were the new
// interval longer than the time left, the armed date would stand and the longer interval would
// apply from the next scan on.
void GXWifiLocationProvider::onMotionNotification(int32_t notification, const GXMotionActivity& activity) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (!hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator})) return;
  switch (notification) {
    case GXMotionState_Type::kNotificationMovementCoarse: {
      fMotionActivityType = activity.type;
      const double left = fNextScanDate - now();
      setNextScanInterval(activity.type);
      if (fWifiScanInterval < left) {
        GXLOG(kCat, kGXLogStatus, "next scan is %.3fs away\n", left);
        scheduleNextTimer("kNotificationMovementCoarse", fWifiScanInterval);
      }
      break;
    }
    case GXMotionState_Type::kNotificationMovementFine:
    case GXMotionState_Type::kNotificationMovementSpectator:
      GXLOG(kCat, kGXLogStatus, "Unexpected notification %d\n", notification);
      break;
    default:
      GXLOG(kCat, kGXLogStatus, "Unhandled notification %d\n", notification);
      break;
  }
}

// Any state other than 0 means emergency mode. Just the step into the mode starts a request; a
// change between two such states does not, and leaving the mode ends no request by itself.
void GXWifiLocationProvider::handleEmergencyStateChange(int32_t state) {
  GXMutexGuard guard(fMutex);
  const bool previous = fState.inEmergencyMode;
  // Set before the request is made, because requestLocationUpdate reads it to force the emergency
  // type and normal priority.
  fState.inEmergencyMode = state != 0;
  GXLOG(kCat, kGXLogStatus, "TlurEmer, StateChange, new, %d, prev, %d, now, %d\n", state, previous,
        fState.inEmergencyMode);
  if (!previous && fState.inEmergencyMode) requestLocationUpdate(Request(Request::kTypeEmergency, false, now()));
}

// Waiting groups are tried again after a tile that was downloaded and parsed, since it may hold
// locations for their access points. A failed download brings nothing new.
void GXWifiLocationProvider::onTileDownloadNotification(int32_t notification, bool succeeded) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "onTileDownloadNotification, %p, notification, %d\n", static_cast<void*>(this),
        notification);
  if (notification == GXTilesManager_Type::kNotificationTileWasDownloaded && succeeded) wsbReprocessGroups("TileDL");
}

// Reads up to six hex fields split at colons into one number, the first field in bits 40 to 47.
// "0:1a:2b:3c:4d:5e" gives 0x001a2b3c4d5e. Missing, empty or non-hex fields count as 0, so "12:34"
// gives 0x123400000000, and anything after the sixth field is ignored. A field above ff makes the
// whole result 0, which therefore also stands for an invalid address.
uint64_t GXWifiServiceUtilities::convertMacAddress(const std::string& text) {
  unsigned fields[6] = {0, 0, 0, 0, 0, 0};
  size_t start = 0;
  // start may equal the text's length, as after a trailing colon: substr then gives an empty
  // field. Past that it would throw, so the loop ends. A missing colon makes find return npos,
  // which the min turns into the end of the text.
  for (int i = 0; i < 6 && start <= text.size(); ++i) {
    const size_t end = std::min(text.find(':', start), text.size());
    const std::string field = text.substr(start, end - start);
    char* rest = nullptr;
    const unsigned long v = std::strtoul(field.c_str(), &rest, 16);
    // The error record shows each field as read (held to 32 bits).
    fields[i] = rest == field.c_str() ? 0u : static_cast<unsigned>(std::min<unsigned long>(v, UINT_MAX));
    start = end + 1;
  }
  uint64_t value = 0;
  for (unsigned f : fields) {
    if (f > 255) {
      GXLOG_ERROR("WIFI: invalid mac, '%s', %2x:%2x:%2x:%2x:%2x:%2x\n", text.c_str(), fields[0], fields[1], fields[2],
                  fields[3], fields[4], fields[5]);
      return 0;
    }
    value = (value << 8) | f;
  }
  return value;
}

// ---- events ----

void GXWifiLocationProvider::onWifiNotification(int32_t notification, const Wifi::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // With location services off, events are dropped unread, link and roam changes included.
  // onClientNotification makes up for that by reading the association again once services are on.
  if (GXCommonGetLocationServicesState() != kGXLocationServicesEnabled) {
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: location services are disabled, ignore scan result\n");
    return;
  }
  const bool ls = hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator});
  const bool lsb = ls || hasClients({LP::kNotificationLocationBystander});
  const bool l = hasLocationClients();
  GXLOG(kCat, kGXLogStatus, "WltStep, WifiNotify, %d, %s, clients S/B, %d, %d\n", notification,
        Wifi::notificationToString(notification), ls, lsb);
  Request& current = fState.currentRequest;
  switch (notification) {
    case Wifi::kNotificationPower:
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onWifiNotification, notification, %d, kNotificationPower\n", notification);
      resetAPCollection_nl();
      if (!l) break;
      if (data.power) {
        GXLOG(kCat, kGXLogStatus, "WIFI_LOC: wifi is currently powered on, scanning to get wifi location\n");
        // Setting the timer to now, instead of requesting here, lets the scan start from a task of
        // its own once this event has been handled.
        scheduleNextTimer("wifiPowerOn", 0);
      } else {
        GXLOG(kCat, kGXLogWarning, "WIFI_LOC: wifi is currently powered off, cannot get wifi location\n");
        // Stops the timer in both places where its date is kept, so the idle check in the scan
        // case below does not start it again.
        scheduleNextTimer("wifiPowerOff", kNever);
        notifyClientsWithoutData(LP::kNotificationLocationUnavailable, true, -1);
      }
      break;
    case Wifi::kNotificationScanReady:
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: onWifiNotification, notification, %d, kNotificationScanReady, isHaveLocationClients, %d, %d\n",
            notification, l, ls);
      GXLOG(kCat, kGXLogStatus, "WltStep, ScanResult, Ready, spectators? %d\n", ls);
      if (ls) requestLocationUpdate(Request(Request::kTypeRegular, false, now()));
      break;
    case Wifi::kNotificationScan: {
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: onWifiNotification, notification, %d, kNotificationScan, scanType, %d, %s, inject, %d, inProg, "
            "%d\n",
            notification, data.scanType, Wifi::scanTypeToString(data.scanType), fIsInjectingScanResults,
            current.isValid());
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: scan result, scanType, %d, %s, currentRequest, %s\n", data.scanType,
            Wifi::scanTypeToString(data.scanType), current.toString().c_str());
      // A scan that worked ends the retry: without this the timer would go on repeating the failed
      // emergency request.
      if (fState.errorRequestType != 0) {
        GXLOG(kCat, kGXLogStatus, "TlurCheck, scan notify, erroredRequestType, %d\n", fState.errorRequestType);
        fState.errorRequestType = 0;
      }
      // With injection on, the radio's result is not even fetched.
      if (fIsInjectingScanResults) break;
      // Fetched into the block of an earlier scan rather than a new one for
      // every scan. Emptied first: a simulated service without a scan yet
      // leaves it as it was.
      Wifi::AccessPointVector scan;
      scan.swap(fScanStorage);
      scan.clear();
      // The service may replace this with the scan's own time; now() stands if it is not there.
      double scanTime = now();
      GXWifiService::doSync([&](GXWifiService* s) {
        if (s) s->getScanResults(scan, scanTime);
      });
      // For emergency types requestLocationUpdate starts a normal scan, so that is the answer to
      // wait for. Results of other scans, such as the fast one of an urgent request, are skipped
      // and leave the emergency state alone.
      if (current.isAnyEmergencyType()) {
        if (data.scanType != Wifi::kScanTypeNormal) {
          GXLOG(kCat, kGXLogStatus, "TlurState, Skip Process, %s\n", Wifi::scanTypeToString(data.scanType));
          break;
        }
        GXLOG(kCat, kGXLogStatus, "TlurState, ScanNotify, %s, aps, %lu, state, %d\n",
              Wifi::scanTypeToString(data.scanType), static_cast<unsigned long>(scan.size()), fState.emergencyState);
        if (fState.emergencyState != 1)
          GXLOG(kCat, kGXLogWarning, "TlurState, unexpected emergency state, onWifiNotification, %d\n",
                fState.emergencyState);
        fState.emergencyState = 2;
      }
      // The lookup comes before the computation and its results are merged into fState below, so
      // the processing finds them among the known locations.
      const auto missing = accessPointsWithoutCachedLocation(scan);
      const auto found = lookupScanResult(fAccessPointService, fState.lastFilteredLocation, missing, scan);
      // A last result stamped ahead of now (the clock set back) does not hold
      // this one back.
      const double sinceResult = now() - fState.lastScanResultTimestamp;
      // Limits how often fixes are computed. Were the minimum 5 s, a scan 3 s after the last
      // stored one would not be computed, one after 6 s would, and an emergency request computes
      // regardless. A scan held back does not move the stored time, so a run of quick scans cannot
      // put off the next computation for good.
      const bool doCalc = sinceResult > fMinIntervalBetweenScanCalculations || sinceResult < 0 ||
                          current.isEmergencyRequest();
      // insert_or_assign, not insert: an access point whose entry was invalid is among those
      // looked up again, and its old entry has to be overwritten.
      for (const auto& [ap, location] : found) fState.apLocations.insert_or_assign(ap, location);
      GXLOG(kCat, kGXLogStatus, "WltStep, ScanResult, %lu, clients?, %d, doCalc, %d, knownAps, %lu\n",
            static_cast<unsigned long>(scan.size()), lsb, doCalc,
            static_cast<unsigned long>(fState.apLocations.size()));
      // Without clients the scan is kept but not computed. A client that registers soon after can
      // then be served from it by requestLocationUpdate before a new scan ends. Old entries of the
      // known locations are trimmed here as well.
      if (!lsb) {
        fState.lastScanResult.swap(scan);
        fState.lastScanResultTimestamp = scanTime;
        Helpers::deleteStaleApsFromInMemoryCache(now(), 5.0, fState.apLocations);
      } else if (doCalc) {
        fState.lastScanResult.swap(scan);
        fState.lastScanResultTimestamp = scanTime;
        calculateLocation(data.scanType);
      } else if (l && fScanTimer && fNextScanDate < kNever && fScanTimer->nextFireDate() >= kNever) {
        // Only a computed result arms the timer. A scan the timer started early
        // (an event set it to now) can come back too soon after the last
        // computed one; left so, the provider would never scan again. (A timer
        // set to never on purpose, as at power off, stays so.)
        GXLOG(kCat, kGXLogStatus, "WIFI_LOC: scan result not computed, timer idle\n");
        scheduleNextTimer("kNotificationScan", fWifiScanInterval);
      }
      // Hands a block back for the next scan. If the result was stored above, scan now holds the
      // previous result's block, so two blocks take turns; otherwise it is the one just filled.
      fScanStorage.swap(scan);
      break;
    }
    case Wifi::kNotificationScanError: {
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onWifiNotification, notification, %d, kNotificationScanError\n",
            notification);
      // Worked out before the request is reset below, since the reset would lose its type. An
      // emergency request is tried again after 2 s, anything else after 6 s.
      const double retry = current.isEmergencyRequest() ? 2.0 : 6.0;
      if (current.isValid()) {
        if (current.isAnyEmergencyType()) {
          // Kept so that onWifiTimer can repeat the request under the same type once the current
          // one is gone.
          fState.errorRequestType = current.getType();
          GXLOG(kCat, kGXLogStatus, "TlurError, ScanError, %s, retry in, %f\n", Wifi::scanTypeToString(data.scanType),
                retry);
        } else {
          GXLOG(kCat, kGXLogStatus, "WIFI_LOC: terminate current location request, %s\n", current.toString().c_str());
        }
        Helpers::resetWifiLocationUpdateRequest(current);
      }
      if (l) {
        GXLOG(kCat, kGXLogWarning, "WIFI_LOC: scan failed, scheduling next scan at %.3fs out, type, %d\n", retry,
              data.scanType);
        scheduleNextTimer("kNotificationScanError", retry);
      }
      break;
    }
    case Wifi::kNotificationScanErrorBusy: {
      bool associated = false;
      GXWifiService::doSync([&](GXWifiService* s) { associated = s && s->isAssociated(); });
      const bool highIntegrity = current.isValid() && current.isAnyEmergencyType();
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: onWifiNotification, notification, %d, kNotificationScanErrorBusy, isAssociated, %d, "
            "isHaveLocationClients, %d, isHighIntegrityInProgress, %d\n",
            notification, associated, l, highIntegrity);
      // An emergency request whose normal scan met a busy radio is ended and repeated by the timer
      // after 1 s. Otherwise, while associated and with Location or spectator clients, a channel
      // scan is tried instead, and the current request stays as it is.
      if (highIntegrity && data.scanType == Wifi::kScanTypeNormal) {
        fState.errorRequestType = current.getType();
        Helpers::resetWifiLocationUpdateRequest(current);
        scheduleNextTimer("kNotificationScanError", 1);
        GXLOG(kCat, kGXLogStatus, "TlurError, ScanErrorBusy, %s, retry in, %f\n",
              Wifi::scanTypeToString(data.scanType), 1.0);
      } else if (associated && ls && data.scanType != Wifi::kScanTypeChannel) {
        // A busy channel scan is not asked again at once, which would go on
        // for as long as the radio stays busy; ScanReady says when it may.
        startScan(Wifi::kScanTypeChannel, false);
      }
      break;
    }
    case Wifi::kNotificationLinkStatus:
      updateAssociatedAccessPoint(data.associationState);
      if (!data.associationState.associated && l) {
        GXLOG(kCat, kGXLogWarning, "WIFI_LOC: just disassociated, scanning to update wifi location\n");
        scheduleNextTimer("kNotificationLinkStatus", 0);
      }
      break;
    case Wifi::kNotificationRoam:
      // A roam goes from one access point to the next without losing the link, so unlike a
      // disassociation it does not bring the next scan forward.
      updateAssociatedAccessPoint(data.associationState);
      break;
    case Wifi::kNotificationSimulation:
      GXLOG(kCat, kGXLogWarning,
            "WIFI_LOC: Simulation status changed; clearing previous locations and initiating new scan\n");
      clearNotification(LP::kNotificationLocation);
      clearNotification(LP::kNotificationLocationUnavailable);
      scheduleNextTimer("kNotificationSimulation", 0);
      break;
    case Wifi::kNotificationScanCache:
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onWifiNotification, notification, %d, kNotificationScanCache\n",
            notification);
      // Stored background results are fetched, split by time and computed as new groups. Without
      // batched clients they are not fetched.
      if (hasClients({LP::kNotificationWifiLocationBatched})) {
        Wifi::AccessPointVector cached;
        double cacheTime = 0;
        GXWifiService::doSync([&](GXWifiService* s) {
          if (s) s->getWsbResults(cached, cacheTime);
        });
        std::vector<WsbGroup> groups;
        wsbCreateScanGroups(cached, groups);
        wsbComputeLocations(groups, false);
      }
      break;
    default:
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: unhandled WifiService notification, %d\n", notification);
      break;
  }
}

void GXWifiLocationProvider::onNetworkLocationNotification(int32_t notification, const Net::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  const bool lsb =
      hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator, LP::kNotificationLocationBystander});
  // Batched clients subscribe to the answers too: their waiting groups are
  // computed again when the answer comes, with or without location clients.
  const bool w = hasClients({LP::kNotificationWifiLocationBatched});
  if (!lsb && !w) {
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: no location clients, ignoring notification\n");
    return;
  }
  const int32_t tag = data.tag;
  const int32_t aps = data.wifiCount;
  const double scanAge = now() - fState.lastScanResultTimestamp;
  switch (notification) {
    case Net::kNotificationQueryResponseFinishedWifis:
      if (GXCommonGetLocationServicesState() != kGXLocationServicesEnabled) {
        GXLOG(kCat, kGXLogStatus, "WIFI_LOC: location services disabled\n");
        return;
      }
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: onNetworkLocationNotification, %d, kNotificationQueryResponseFinishedWifis, scanAge, %.2lf, "
            "interval, %.2lf, tag, %d, %d, aps, %d, highinteg, %d\n",
            notification, scanAge, fWifiScanInterval, tag, fState.lastServerQueryTag, aps,
            fState.currentRequest.isAnyEmergencyType());
      // The live path takes just the answer to its own last query. refreshForServerAnswer then
      // sets that tag to -1, so a second notice with the same tag does not compute again.
      if (lsb && tag == fState.lastServerQueryTag) refreshForServerAnswer(tag, aps, scanAge);
      if (!fWsbGroups.empty()) {
        GXLOG(kCat, kGXLogStatus, "WsbQLS, tags, %d, %d, groups, %lu, unknowns, %lu\n", tag, fWsbQueryTag,
              static_cast<unsigned long>(fWsbGroups.size()), static_cast<unsigned long>(fWsbUnlocatedMacs.size()));
        // Background groups accept any answer at least as new as their query, which relies on tags
        // that grow. With a query tag of 7, answer 6 is passed over while 7 and 9 both cause a new
        // try. A tag of -1, when no query went out, lets any non-negative answer through.
        if (tag >= fWsbQueryTag) wsbReprocessGroups("QLS");
        if (fWsbUnlocatedMacs.empty()) fWsbNextQueryTime = -1.0;
      }
      break;
    case Net::kNotificationQueryResponseFinished:
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: onNetworkLocationNotification, %d, kNotificationQueryResponseFinished, scanAge, %.2lf, "
            "interval, %.2lf, tag, %d, cells, %d, wifis, %d\n",
            notification, scanAge, fWifiScanInterval, tag, data.cellCount, aps);
      break;
    case Net::kNotificationQueryResponseError:
      GXLOG(kCat, kGXLogStatus,
            "WIFI_LOC: onNetworkLocationNotification, %d, kNotificationQueryResponseError, tag, %d, %d, %d\n",
            notification, tag, fState.lastServerQueryTag, aps);
      // Clients hear of the failure while a request is waiting for its fix; without one there is
      // nothing to answer.
      if (fState.currentRequest.isValid()) notifyClientsWithoutData(LP::kNotificationLocationUnavailable, true, -1);
      break;
    default:
      break;
  }
}

// Uses the locations the server has just supplied: it looks up the associated access point again,
// updates the emergency state and computes the last scan once more. The caller must hold fMutex.
void GXWifiLocationProvider::refreshForServerAnswer(int32_t tag, int32_t aps, double scanAge) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  fState.lastServerQueryTag = -1;
  // Passes a copy because the callee overwrites fAssociationState while still reading its
  // argument.
  updateAssociatedAccessPoint(Wifi::AssociationState(fAssociationState));
  // Were the interval 40 s, a scan 25 s old would count as outdated and bring the next scan to
  // now. The old scan is still computed below, so clients need not wait for the new one.
  if (hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator}) &&
      scanAge >= fWifiScanInterval / 2) {
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: scan outdated, %.2lf, %.2lf, try to rescan... \n", scanAge,
          fWifiScanInterval);
    scheduleNextTimer("kNotificationQueryResponseFinishedWifis", 0);
  }
  if (fState.currentRequest.isAnyEmergencyType()) {
    if (fState.emergencyState == 3) {
      fState.emergencyState = 4;
    } else {
      GXLOG(kCat, kGXLogWarning, "TlurEmer, unexpected emergency state, onNetworkNotification, %d\n",
            fState.emergencyState);
    }
    GXLOG(kCat, kGXLogStatus, "TlurState, QlsReply, aps, %d, tag, %d, state, %d, queryType, %d\n", aps, tag,
          fState.emergencyState, fState.apQueryType);
    // A request whose scan is not processed yet (1, 2) has asked nothing: the
    // answer is to an earlier request's query, and this one's first query is
    // still to go out forced and without the caches.
    if (fState.emergencyState >= 3) fState.apQueryType = 0;
  }
  refreshLocation();
}

// Wake and reachability events bring the next scan forward and may send the waiting background
// query. Sleep is subscribed to but leads to no action here.
void GXWifiLocationProvider::onStatusNotification(int32_t notification,
                                                  const GXDaemonStatus_Type::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // Handled before the check for clients: the flag has to follow the mode even when nobody is
  // registered, as the next scan processed depends on it.
  if (notification == GXDaemonStatus_Type::kNotificationBatterySaverMode) {
    fBatterySaver = data.boolean;
    return;
  }
  const bool l = hasLocationClients();
  const bool ls = hasClients({LP::kNotificationLocation, LP::kNotificationLocationSpectator});
  if (!ls && !hasClients({LP::kNotificationWifiLocationBatched})) return;
  if (notification == GXDaemonStatus_Type::kNotificationWake) {
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: kNotificationWake\n");
    if (l) {
      GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onStatusNotification, kNotificationWake, notification, %d\n", notification);
      scheduleNextTimer("kNotificationWake", 0);
    }
  } else if (notification == GXDaemonStatus_Type::kNotificationReachability) {
    const auto& r = data.reachabilityChange;
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: kNotificationReachability, previous, %d, current, %d, aboutToSleep, %d\n",
          r.previous, r.current, r.aboutToSleep);
    if (ls) {
      // Any event whose previous value is 0, and a step between 1 and 2 in either direction, sets
      // the next scan to now. Going from 1 or 2 to 0 does not.
      if (r.previous == 0) scheduleNextTimer("kNotificationReachability, association-", 0);
      else if (r.previous == 2 && r.current == 1) scheduleNextTimer("kNotificationReachability, dissociation", 0);
      else if (r.previous == 1 && r.current == 2) scheduleNextTimer("kNotificationReachability, association", 0);
    }
    // Asks when 2 is newly reached, whatever the planned query time. wsbQueryQLS itself returns
    // early if no group is waiting.
    if (hasClients({LP::kNotificationWifiLocationBatched}) && r.current == 2 && r.previous != 2)
      wsbQueryQLS("Reachability");
  }
}

// Both the reset and the services status discard the location state, so that nothing learned
// before the change is used after it. A reset runs on into the status part, so with services on
// the association is read again in that case too.
void GXWifiLocationProvider::onClientNotification(int32_t notification, int32_t locationServicesState) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onClientNotification, %p, notification, %d\n", static_cast<void*>(this),
        notification);
  if (notification != GXClientManager_Type::kNotificationReset &&
      notification != GXClientManager_Type::kNotificationLocationServicesStatus)
    return;
  if (notification == GXClientManager_Type::kNotificationReset) {
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: kNotificationReset\n");
    fState.reset(now());
    fCurrentAssociatedAP.reset();
    if (!fWsbGroups.empty()) {
      GXLOG(kCat, kGXLogStatus, "WsbReproc, delete, %ld, reset\n", static_cast<long>(fWsbGroups.size()));
      dropWsbGroups();
    }
  }
  const bool enabled = locationServicesState == 1;
  GXLOG(kCat, kGXLogStatus,
        "WIFI_LOC: kNotificationLocationServicesStatus, areLocationServicesEnabled, %d, wsbgroups, %ld\n", enabled,
        static_cast<long>(fWsbGroups.size()));
  if (!enabled) GXLOG(kCat, kGXLogStatus, "WIFI_LOC: location services off, delete location state\n");
  fState.reset(now());
  fCurrentAssociatedAP.reset();
  if (!fWsbGroups.empty()) {
    GXLOG(kCat, kGXLogStatus, "WsbReproc, delete, %ld, toggle, %d\n", static_cast<long>(fWsbGroups.size()), enabled);
    dropWsbGroups();
  }
  if (!enabled) return;
  // The stored association may be out of date: the reset removed the access point's location, and
  // link events were dropped while services were off. The service is therefore asked directly, and
  // the association is read just when the power state could be.
  bool ok = false;
  bool powered = false;
  Wifi::AssociationState state;
  GXWifiService::doSync([&](GXWifiService* s) {
    ok = s && s->getPower(powered);
    if (ok) {
      state.associated = s->isAssociated();
      s->getAssociatedNetwork(state.accessPoint);
    }
  });
  if (!ok) {
    GXLOG_ERROR("WIFI_LOC: failed to get power state\n");
    // An empty state is passed on, so a failed read ends as "not associated" rather than leaving
    // the old association in place.
    state = Wifi::AssociationState();
  }
  updateAssociatedAccessPoint(state);
}

// Keeps the controller's fix as the hint for access point lookups; it starts no scan and notifies
// nobody.
void GXWifiLocationProvider::onLocationNotification(int32_t notification, const GXClientLocation& location) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (notification != LP::kNotificationLocationLeech) {
    GXLOG(kCat, kGXLogWarning, "WIFI_LOC: onLocationNotification, unknown notificaiton, %d, %s\n", notification,
          GXTypeLocationDescription(location).c_str());
    return;
  }
  GXLOG(kCat, kGXLogStatus, "WIFI_LOC: onLocationNotification, leech location, %s\n",
        GXTypeLocationDescription(location).c_str());
  // The fixes heard may come from Wi-Fi themselves, and a weak one must not steer the next lookup.
  // A Wi-Fi fix with confidence 65 is turned away and one with 66 is kept; fixes of other types
  // are kept at any confidence.
  if (location.type == kGXLocationTypeWiFi && location.confidence <= 65) {
    GXLOG(kCat, kGXLogStatus, "WIFI_LOC: low reliability wifi location, not using as a hint, %s\n",
          GXTypeLocationDescription(location).c_str());
    return;
  }
  fState.lastFilteredLocation = location;
}

// ---- client, protocol and adapter ----

std::unique_ptr<GXWifiLocationProvider_Type::Client> GXWifiLocationProvider_Type::Client::create(
    Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(GXWifiLocationProvider::kServiceName, std::move(silo), std::move(callback), context);
}

const GXIntersiloProtocol& GXWifiLocationProviderProtocol::protocol() {
  // Built on the first call, which the language makes thread-safe for a local static, and never
  // deleted. The reference thus stays good for code that still runs while the process exits.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXWifiLocationProviderProtocol")
                                   .adopts(GXLocationProviderProtocol::protocol())
                                   .GX_INTERSILO_OP(GXWifiLocationProviderProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXWifiLocationProviderProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXWifiLocationProviderProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXWifiLocationProviderClientProtocol::protocol() {
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXWifiLocationProviderClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}

bool GXWifiLocationProviderAdapter::isSupported() {
  // Asked once and remembered, as the set of providers is treated as fixed while the process runs.
  static const bool supported = (GXPlatformInfo::instance().getProviders() & GXPlatformInfo::kProviderWifi) != 0;
  return supported;
}

void GXWifiLocationProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXWifiLocationProviderProtocol::protocol(), &GXWifiLocationProviderClientProtocol::protocol(),
                          silo);
}

// The provider is created before monitoring starts, so that an emergency state arriving early
// finds it. Without the emergency service there is no handler, and the provider works without that
// mode.
void GXWifiLocationProviderAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXWifiLocationProvider>(silo()));
  GXASSERT(notifier() != nullptr);
  if (!GXServiceVendor::isServiceEnabled(GXEmergencyController::kServiceName)) return;
  // Kept in a member because endService has to name the same handler when it stops the monitoring.
  fEmergencyHandler = std::make_shared<GXEmergencyStateForwarder>(
      weak_from_this(), [this](int32_t state) { emergencyStateChange(state); });
  if (auto proxy = GXServiceVendor::proxyForService(GXEmergencyController::kServiceName))
    proxy->async(&GXEmergencyControllerProtocol::startMonitoringEmergencyState, fEmergencyHandler, silo());
}

// Tells the controller to stop before the handler is released and the base class ends the service.
// The controller is asked just if it is running. The stop is asynchronous, so a state change
// already on its way can still arrive afterwards.
void GXWifiLocationProviderAdapter::endService() {
  if (fEmergencyHandler && GXServiceVendor::isServiceRunning(GXEmergencyController::kServiceName)) {
    if (auto proxy = GXServiceVendor::proxyForService(GXEmergencyController::kServiceName))
      proxy->async(&GXEmergencyControllerProtocol::stopMonitoringEmergencyState, fEmergencyHandler);
  }
  fEmergencyHandler.reset();
  GXServiceAdapter::endService();
}

// Null when there is no notifier, so callers have to check the result.
GXWifiLocationProvider* GXWifiLocationProviderAdapter::adaptee() const {
  return dynamic_cast<GXWifiLocationProvider*>(notifier());
}

void GXWifiLocationProviderAdapter::emergencyStateChange(int32_t state) {
  // A change the controller queued before the service ended arrives after
  // it: there is no provider left to tell.
  GXWifiLocationProvider* p = adaptee();
  if (p == nullptr) return;
  p->handleEmergencyStateChange(state);
}
