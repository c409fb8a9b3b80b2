/*
 * Runs the daemon's client manager: it takes connections and system events, keeps client records
 * and authorizations, and tells listeners what changed. The work is split among parts made in the
 * constructor (records, authorizations, sessions, usage, installation checks, prompts), which hold
 * a reference to the manager and reach each other through it. Most public methods assert that they
 * run in the manager's silo and hand the call to one part; a few join two parts, such as
 * forgetting a record and deleting its synced copy. Callbacks from timers, notifiers and the
 * connection server enter through a weak pointer that the destructor invalidates first. A map from
 * silo to live manager lets code in a manager's own silo find it directly.
 */
#include "geofixd/Daemon/Core/GXClientManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <utility>

#include "geofixd/Daemon/Core/GXClientAuthSync.h"
#include "geofixd/Daemon/Core/GXClientManagerUsageSyncManager.h"
#include "geofixd/Daemon/Core/GXAccuracyReduction.h"
#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Core/GXAppMonitorAdapter.h"
#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientAuthorizations.h"
#include "geofixd/Daemon/Core/GXClientInstallationChecks.h"
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientPrompts.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Core/GXClientServiceUsage.h"
#include "geofixd/Daemon/Core/GXClientSessions.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/GXLocalization.h"
#include "platform/paireddevice/Registry.h"
#include "platform/alert/Alert.h"
#include "platform/apps/AppLauncher.h"
#include "platform/apps/AppRegistry.h"
#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/syslog/Syslog.h"
#include "platform/alert/Alert.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"

using GXClientManager_Type::Name;

namespace {

// Guards the map of live managers. It is a plain std::mutex, so a thread that holds it must not
// call anything that locks it again, such as instanceForSilo.
std::mutex gInstanceMutex;
// The services-state metric's event for "every client's authorization was reset".
constexpr int32_t kServicesStateEventClientsReset = 2;
// Every manager alive, by its silo: listeners in a manager's own silo (its
// sessions) bind to it directly.
std::map<const GXSilo*, GXClientManager*>& liveManagers() {
  // A function-local static is built on first use, so a manager made during static initialization
  // still finds a constructed map.
  static std::map<const GXSilo*, GXClientManager*> managers;
  return managers;
}

double now() { return GXCommonGetCurrentReferenceTime(); }

void postSystemWide(const char* name) { plat::SystemNotificationCenter::shared().post(name); }

}  // namespace

// Builds the parts first, then brings up state, listeners, the connection server and the hardware
// states in that order. It has to run in the silo, since registerSystemNotifications and other
// methods it calls assert so. Work that needs a finished manager is queued and runs after the
// constructor has left the silo.
GXClientManager::GXClientManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("GXClientManager", silo),
      fRecords(std::make_unique<GXClientRecords>(*this, silo)),
      fAuthorizations(std::make_unique<GXClientAuthorizations>(*this)),
      fSessions(std::make_unique<GXClientSessions>(*this)),
      fUsage(std::make_unique<GXClientServiceUsage>(*this)),
      fInstallationChecks(std::make_unique<GXClientInstallationChecks>(*this)),
      fPrompts(std::make_unique<GXClientPrompts>(*this)) {
  GXMutexGuard guard(fMutex);
  // Copies the process-wide periods once. Later calls to setPeriods do not change this copy, and
  // it has to be filled before the installation checks start, because they take their first delay
  // from it.
  fPeriods = periods();
  {
    // The inner block ends the lock before the rest of the setup runs. The assignment replaces an
    // earlier manager filed under the same silo, which is why the destructor checks whose entry it
    // finds before erasing it.
    std::lock_guard<std::mutex> live(gInstanceMutex);
    liveManagers()[silo.get()] = this;
  }
  // Both states are read before any client status is cached. The location services state is used
  // again further down to decide whether listeners must be told that the services are not enabled.
  fAuthorizations->fLocationServicesState = GXCommonGetLocationServicesState();
  fAuthorizations->fGpsNetworkTestMode = GXCommonIsGpsNetworkTestMode();
  // Naming the protocol links the cache's registration into every program
  // that has a manager.
  (void)GXClientAuthorizationCacheProtocol::protocol();
  (void)GXAppMonitorProtocol::protocol();
  // Taking the function's address into a volatile pointer gives the linker a reference it has to
  // resolve and the compiler may not drop, so the adapter's object file is linked in even though
  // nothing is called here.
  static auto* volatile linkDaemonStatus = &GXDaemonStatusAdapter::getSilo;
  (void)linkDaemonStatus;
  fAuthorizations->fAuthorizationCache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  GXLOG("Generic", kGXLogStatus, "AUTHSYNC: isWatch: %d, isCompanion: %d\n",
        kIsWatch ? 1 : 0, GXPlatformInfo::instance().isWatchCompanion() ? 1 : 0);
  // Only a watch or the companion of one gets the two sync objects. Elsewhere fAuthSync and
  // fUsageSync stay null, so the methods that use them test for null first.
  if (kIsWatch || GXPlatformInfo::instance().isWatchCompanion()) {
    // The platform's sync store and coordinator are not on this system: the
    // store manager reports them missing and its calls do nothing.
    GXSyncStoreManager::Platform platform;
    // The registry is the one platform service supplied here; the remaining members of the
    // structure keep their defaults.
    platform.registry = &plat::paireddevice::Registry::shared();
    fAuthSync = std::make_unique<GXClientAuthSync>(
        *this, silo, kIsWatch ? GXClientAuthSync::Role::Watch : GXClientAuthSync::Role::Companion, platform);
    fUsageSync = std::make_unique<GXClientManagerUsageSyncManager>(
        *this, silo,
        kIsWatch ? GXClientManagerUsageSyncManager::Role::Watch : GXClientManagerUsageSyncManager::Role::Companion,
        nullptr, &plat::paireddevice::Registry::shared());
  }
  // The callbacks below capture this weak pointer instead of the manager. A delivery already
  // queued when the manager goes away then gets null from get() and does nothing.
  const GXWeakPtr<GXClientManager> weak = fWeak.weak();
  fKernoteNotifierClient = GXKernoteNotifier_Type::Client::create(
      [weak](int32_t, const GXKernoteNotifier_Type::Notification& notification, const GXNotifier_Type::NotificationData&,
             void*) {
        if (auto* self = weak.get()) self->onKernoteNotification(notification);
      },
      this, silo);
  // The two kinds registered here are the ones onKernoteNotification has a case for. A further
  // kind needs a case there too, or its delivery ends up as an "Unknown notification" error.
  fKernoteNotifierClient->registerForNotification(GXKernoteNotifier_Type::DaemonSettings);
  fKernoteNotifierClient->registerForNotification(GXKernoteNotifier_Type::KeepAppsUpToDate);
  fAuthorizations->startCarrierSettingsClient(silo);
  // Its deliveries are not used: registering for 17 is what keeps the daemon up.
  fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
      [](int32_t, const GXDaemonStatus_Type::Notification&, const GXDaemonStatus_Type::NotificationData&, void*) {},
      this, silo);
  GXLOG("Generic", kGXLogStatus, "Generating change notifications\n");
  registerSystemNotifications();
  fAppMonitorClient = GXAppMonitor_Type::Client::create(
      [weak](int32_t, const GXAppMonitor_Type::Notification& notification,
             const GXAppMonitor_Type::NotificationData& data, void*) {
        if (auto* self = weak.get()) self->onAppMonitorNotification(notification, data);
      },
      this, silo);
  // These seven kinds match the branches of onAppMonitorNotification: one for the app switcher,
  // one for the two registration changes, and one that walks the sessions for the remaining four.
  for (GXAppMonitor_Type::Notification n :
       {GXAppMonitor_Type::kNotificationBackgroundTaskSuspended, GXAppMonitor_Type::kNotificationForegroundRunning,
        GXAppMonitor_Type::kNotificationForegroundRunningObscured, GXAppMonitor_Type::kNotificationBackgroundRunning,
        GXAppMonitor_Type::kNotificationRegistered, GXAppMonitor_Type::kNotificationUnregistered,
        GXAppMonitor_Type::kNotificationAppSwitcherQuitApp}) {
    fAppMonitorClient->registerForNotification(n);
  }
  bool disableChecks = false;
  GXDaemonSettings::instance()->get("DisableAppInstallationChecks", disableChecks, -1);
  // Disabling the checks only leaves the timer unmade. A registration change reported by the app
  // monitor still runs checkAppInstallationStatus, which copes with a null timer.
  if (!disableChecks) {
    fInstallationChecks->start();
  }
  int prompts = 0;
  // The return value decides whether the override applies, not the number, so a configured 0 is
  // taken over as well.
  if (GXDaemonSettings::instance()->get("NumEnablePromptsPerApplication", prompts, -1)) {
    fPrompts->fNumEnablePromptsPerApplication = prompts;
    GXLOG("Generic", kGXLogWarning, "Maximum location services enabled prompts per application overridden to %d\n",
          prompts);
  }
  fSessions->prepareForReconnectionOfClients();
  cacheStatusOfClients();
  {
    // The constructor occupies the silo, so this block runs after it has returned. The calls in it
    // work on a complete manager, with the connection server and the notifier clients in place.
    silo->async([weak] {
      auto* self = weak.get();
      if (!self) return;
      self->checkLocationStopped(true);
      self->checkRegionsStopped();
      self->checkSignificantLocationChangeStopped();
      self->checkRangeStopped();
      self->checkRestrictions(false);
      self->sendAppStatusNotification();
    });
    // The connection server gets the silo's own queue, so its handlers already run inside the
    // silo. For a silo that is not a GXDispatchSilo the cast fails and the queue stays null.
    std::shared_ptr<plat::SerialQueue> queue;
    if (auto* dispatch = dynamic_cast<GXDispatchSilo*>(silo.get())) queue = dispatch->queue();
    // The server's handlers outlive it; they run on the silo's queue and
    // check that the manager still exists there.
    fConnectionServer = std::make_unique<GXConnectionServer>(
        kRegistrationServiceName, queue,
        [weak](GXConnection* connection) {
          // With the manager gone nobody would take charge of the connection, so it is destroyed
          // here. The disconnection handler needs no such branch, because the sessions went with
          // the manager.
          if (auto* self = weak.get()) {
            self->handleNewConnection(connection);
          } else {
            connection->destroy();
          }
        },
        [weak](GXConnection* connection) {
          if (auto* self = weak.get()) self->handleDisconnection(connection);
        });
    fSessions->startWatchdog();
  }
  enumerateBundles();
  // Listeners are told at start-up only when the services are not enabled. This publication passes
  // true for the store flag, which publishData hands on to the notifier unchanged.
  if (fAuthorizations->locationServicesState() != kGXLocationServicesEnabled) {
    GXClientManager_Type::NotificationData data;
    data.locationServicesState = fAuthorizations->locationServicesState();
    publishData(GXClientManager_Type::kNotificationLocationServicesStatus, data, true);
  }
  // The platform's social-network account services and their applications,
  // denied together.
  fAuthorizations->fDaemonAppCouplings = {
      {"Chirper", plat::paths::map("/System/Library/Accounts/ChirperAccounts.bundle"), "com.zarvo.chirper"},
      {"Facepage", plat::paths::map("/System/Library/Accounts/FacepageAccounts.bundle"), "com.zarvo.facepage"},
      {"Picturely", plat::paths::map("/System/Library/Accounts/PicturelyAccounts.bundle"), "com.zarvo.picturely"},
  };
  postSystemWide(kAuthorizationNotification);
  // One element is made per technology. Its last notification time is read under the same cache
  // key that ImproveAccuracyNotification::markShown writes, so the time carries over from an
  // earlier run of the daemon.
  for (int technology : {kGXClientManagerTechnologyWifi, kGXClientManagerTechnologyBluetooth}) {
    ImproveAccuracyNotification element;
    element.technology = technology;
    const bool wifi = technology == kGXClientManagerTechnologyWifi;
    GXDaemonCache::instance()->get(wifi ? "lastWifiImproveAccuracyNotification" : "lastBluetoothImproveAccuracyNotification",
                                   element.lastNotificationTime, -1);
    GXDaemonSettings::instance()->get(
        wifi ? "WifiImproveAccuracyNotificationInterval" : "BluetoothImproveAccuracyNotificationInterval",
        element.retryInterval, -1);
    GXLOG("Generic", kGXLogStatus, "last improve accuracy notification for %s, %f, retry interval, %f\n",
          GXClientManager_Type::technologyName(technology), element.lastNotificationTime, element.retryInterval);
    fPrompts->fImproveAccuracyNotifications.push_back(std::move(element));
  }
  fAirplaneModeClient = GXDaemonStatus_Type::Client::create(
      [weak](int32_t, const GXDaemonStatus_Type::Notification& notification,
             const GXDaemonStatus_Type::NotificationData& data, void*) {
        auto* self = weak.get();
        if (self && notification == GXDaemonStatus_Type::kNotificationAirplaneMode) {
          self->onAirplaneModeNotification(data.boolean);
        }
      },
      this, silo);
  // Registering comes before the state is fetched below. A change that happens after the fetch is
  // then delivered as a notification; in the opposite order a change between the two steps would
  // be lost. The Wi-Fi and Bluetooth clients follow the same order.
  fAirplaneModeClient->registerForNotification(GXDaemonStatus_Type::kNotificationAirplaneMode);
  bool answered = false;
  // The block captures locals by reference, which works because doSync finishes it before
  // returning. If the service has no instance or cannot answer, answered stays false and only a
  // log line follows.
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
    if (status) answered = status->getAirplaneMode(fAirplaneMode);
  });
  if (answered) {
    GXLOG("Generic", kGXLogStatus, "airplane mode enabled, %d.\n", fAirplaneMode ? 1 : 0);
  } else {
    GXLOG("Generic", kGXLogStatus, "failed to fetch airplane mode state.\n");
  }
  fWifiServiceClient = GXWifiService_Type::Client::create(
      [weak](int32_t, const GXWifiService_Type::Notification& notification,
             const GXWifiService_Type::NotificationData& data, void*) {
        auto* self = weak.get();
        if (self && notification == GXWifiService_Type::kNotificationPower) self->onWifiServiceNotification(data.power);
      },
      this, silo);
  fWifiServiceClient->registerForNotification(GXWifiService_Type::kNotificationPower);
  bool power = false;
  answered = false;
  GXWifiService::doSync([&](GXWifiService* wifi) {
    if (wifi) answered = wifi->getPower(power);
  });
  if (answered) {
    // The member stores the inverse of the reported power: power true gives fWifiOff false. After
    // a failed fetch the member keeps the value it had.
    fWifiOff = !power;
    GXLOG("Generic", kGXLogStatus, "wifi power state, %d.\n", power ? 1 : 0);
  } else {
    GXLOG("Generic", kGXLogStatus, "failed to fetch wifi power state.\n");
  }
  fBluetoothServiceClient = GXBluetoothService_Type::Client::create(
      [weak](int32_t, const GXBluetoothService_Type::Notification& notification,
             const GXBluetoothService_Type::NotificationData& data, void*) {
        auto* self = weak.get();
        if (self && notification == GXBluetoothService_Type::kNotificationPowerState) {
          self->onBluetoothServiceNotification(data.powered);
        }
      },
      this, silo);
  fBluetoothServiceClient->registerForNotification(GXBluetoothService_Type::kNotificationPowerState);
  // Both variables still hold the Wi-Fi result. Without the reset, a Bluetooth service that is
  // absent would leave answered true and the Wi-Fi power would be taken for the Bluetooth state.
  power = false;
  answered = false;
  GXBluetoothService::doSync([&](GXBluetoothService* bluetooth) {
    if (bluetooth) answered = bluetooth->getPower(power);
  });
  if (answered) {
    fBluetoothOff = !power;
    GXLOG("Generic", kGXLogStatus, "bluetooth power state, %d.\n", power ? 1 : 0);
  } else {
    GXLOG("Generic", kGXLogStatus, "failed to fetch bluetooth power state\n.");
  }
}

// Takes the manager down from the outside in. Callbacks are cut off first, then the connection
// server, timers, observers and notifier clients go, then the sessions while the parts they use
// still exist, and finally the entry in the live map. It must run in the silo, as
// unregisterSystemNotifications and clientsStore assert.
GXClientManager::~GXClientManager() {
  // From here on the weak pointers held by queued callbacks give null, so none of them can enter a
  // half-destroyed manager.
  fWeak.invalidate();
  fConnectionServer.reset();
  // The loop goes over pointers to the members, so each timer is invalidated and its member
  // emptied as well. A timer that was never made, or was dropped by the installation check, is
  // null and is skipped.
  for (std::shared_ptr<GXTimer>* timer :
       {&fSessions->fWatchdogTimer, &fSessions->fCrashGraceTimer, &fInstallationChecks->fAppInstallationCheckTimer, &fAuthorizations->fStoreRetryTimer}) {
    if (*timer) (*timer)->invalidate();
    timer->reset();
  }
  unregisterSystemNotifications();
  fAirplaneModeClient.reset();
  fWifiServiceClient.reset();
  fBluetoothServiceClient.reset();
  fAppMonitorClient.reset();
  fDaemonStatusClient.reset();
  fKernoteNotifierClient.reset();
  fAuthorizations->stopCarrierSettingsClient();
  // Alerts are not simply dropped with the elements: clear hands them to the run loop for release.
  for (ImproveAccuracyNotification& element : fPrompts->fImproveAccuracyNotifications) element.clear();
  fPrompts->fPromptClients.clear();
  {
    // The loop below takes the first session afresh on each turn, because deleting a session
    // invalidates an iterator to it. It ends because deleteSession takes the session out of the
    // map.
    GXMutexGuard guard(fMutex);
    while (!fSessions->clients().empty()) fSessions->deleteSession(fSessions->clients().begin()->first);
  }
  clientsStore().setStoreInterval(0, nullptr, nullptr);
  fRecords->fWeak.invalidate();
  fAuthorizations->fAuthorizationCache.reset();
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  auto live = liveManagers().find(clientsStore().getSilo().get());
  // The entry may belong to a newer manager that was made in the same silo. Only an entry that
  // still points to this one is erased.
  if (live != liveManagers().end() && live->second == this) liveManagers().erase(live);
}

GXClientManager* GXClientManager::instance() { return GXServiceInstance<GXClientManager>::get(); }

// Looks for a live manager filed under the silo and falls back to the vended one. The result may
// be null when there is no vended instance; a vended manager has to belong to the silo that was
// asked for, which the assertion checks. The lock ends with the inner block, before instance() is
// called.
GXClientManager* GXClientManager::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  {
    // A manager made directly in this silo (tests) answers for it.
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    auto live = liveManagers().find(silo.get());
    if (live != liveManagers().end()) return live->second;
  }
  GXClientManager* vended = instance();
  GXASSERT(vended == nullptr || vended->fSilo == silo);
  return vended;
}

// Runs the block with the manager through the service proxy and waits for it. False means that
// there was no proxy or that the call returned a nonzero code, so a caller must not rely on
// variables the block was meant to fill.
bool GXClientManager::doSync(const std::function<void(GXClientManager*)>& block) {
  (void)GXClientManagerProtocol::protocol();  // links the adapter's registration
  auto proxy = GXServiceVendor::proxyForService("GXClientManager");
  if (!proxy) return false;
  return proxy->syncget(&GXClientManagerProtocol::syncgetDoSync, GXClientManagerProtocol::Block(block)) == 0;
}

void GXClientManager::shutdownInstance() {
  std::shared_ptr<GXSilo> silo = GXServiceVendor::getSiloForService("GXClientManager");
  // Asks whether the service is running before going on, so that shutting down does not start a
  // manager merely to store its data.
  if (!silo || !GXServiceVendor::isServiceRunning("GXClientManager")) return;
  silo->sync([] {
    // Looked up again inside the silo, since the instance may have gone between the check above
    // and this block.
    if (GXClientManager* manager = instance()) manager->storeForShutdown();
  });
}

// Called from shutdownInstance while it waits in the silo, so the write has been attempted by the
// time shutdownInstance returns. A failed write is logged and not retried here.
void GXClientManager::storeForShutdown() {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  setStoreInterval(0);
  if (!clientsStore().store()) GXLOG_ERROR("could not store clients data\n");
}

// The connection server goes first, so no new connection can arrive while the notifier base shuts
// down.
void GXClientManager::shutdown() {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  fConnectionServer.reset();
  GXNotifier::shutdown();
}

// Gives the notification's number in decimal, so a notification with the value 3 is named "3".
std::string GXClientManager::notificationName(const GXClientManager_Type::Notification& notification) {
  assertInSilo();
  return std::to_string(static_cast<int>(notification));
}

// Sends a notification about one client. Only the name is filled in; the other members keep their
// defaults, so a listener must not read a state out of them.
void GXClientManager::publish(GXClientManager_Type::Notification notification, const Name& name) {
  assertInSilo();
  GXClientManager_Type::NotificationData data;
  data.name = name;
  notifyClientsWithData(notification, data, false, -1, false);
}

void GXClientManager::publishData(GXClientManager_Type::Notification notification,
                                  const GXClientManager_Type::NotificationData& data, bool store) {
  assertInSilo();
  notifyClientsWithData(notification, data, store, -1, false);
}

// ---- registration results -------------------------------------------------------

// ---- records -----------------------------------------------------------------------

// ---- connections and reconnection -----------------------------------------------

namespace {

std::mutex gPeriodsMutex;
// Returns a reference to the shared object itself, so a caller has to hold gPeriodsMutex for as
// long as it uses it.
GXClientManager::Periods& periodsStorage() {
  static GXClientManager::Periods periods;
  return periods;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Affects managers made afterwards. One that already exists works with the copy its constructor
// took.
void GXClientManager::setPeriods(const Periods& periods) {
  std::lock_guard<std::mutex> guard(gPeriodsMutex);
  periodsStorage() = periods;
}

// The return value is copied while the lock is still held, since the guard is destroyed only after
// the copy is made. A concurrent setPeriods can therefore not leave it half old and half new.
GXClientManager::Periods GXClientManager::periods() {
  std::lock_guard<std::mutex> guard(gPeriodsMutex);
  return periodsStorage();
}

// Drops the sessions, then the recorded usage, then the records, and builds the bundle records
// again. Listeners are told only after that, so what they ask for in response reflects the emptied
// records. The mutex is held throughout, which keeps the steps in between out of sight of other
// threads that take it.
void GXClientManager::resetClients() {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  // Frozen settings do not stop the reset; they only add a warning to the log.
  if (fAuthorizations->settingsFrozenByRestrictions()) {
    GXLOG("Generic", kGXLogWarning, "location services settings are frozen by restrictions - resetting\n");
  }
  GXLOG("Generic", kGXLogWarning, "resetting and disconnecting all clients from daemon\n");
  disconnectAllClients();
  fUsage->forgetLocationClients();
  forgetAllClients();
  enumerateBundles();
  publishData(GXClientManager_Type::kNotificationReset, GXClientManager_Type::NotificationData());
  GXLOG("Generic", kGXLogStatus, "Posting app reset notification\n");
  postSystemWide(kAppResetNotification);
  scheduleAppStatusEvent();
  sendAppStatusNotification();
  GXDaemonStats_Type::LocationServicesState metric =
      GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationServicesState>();
  // The metric names whoever setSettingsChangerName recorded last, so that name has to be set
  // before the reset for the metric to carry it.
  metric.metric = {true, now(), fSettingsChangerName};
  metric.enabled = false;
  metric.event = kServicesStateEventClientsReset;
  GXDaemonStats::submitMetric(metric);
  // forgetAllClients has already started a full sync by now; this call sends the reset
  // notification on top of it.
  if (fAuthSync) fAuthSync->resendResetNotification();
}

// Observes restrictions on each platform, and the lock state and home screen only off the watch.
// The returned tokens are kept for unregisterSystemNotifications, where 0 stands for no observer.
void GXClientManager::registerSystemNotifications() {
  assertInSilo();
  auto& centre = plat::SystemNotificationCenter::shared();
  const GXWeakPtr<GXClientManager> weak = fWeak.weak();
  // The callbacks hold the silo by shared pointer. It therefore outlives the manager for as long
  // as a callback may still want to post to it, while the manager itself is held only weakly.
  std::shared_ptr<GXSilo> silo = clientsStore().getSilo();
  // The callbacks run on the main run loop; the work runs in the silo, where
  // the manager may already be gone.
  fRestrictionsToken = centre.addObserver(kRestrictionsNotification, [weak, silo](const std::string&) {
    // This callback waits for the check to finish, whereas the two below merely queue their work.
    // The main run loop is held until the silo has dealt with the new restrictions, so the silo
    // must not be waiting for the main run loop at that moment.
    silo->sync([weak] {
      if (auto* self = weak.get()) self->checkRestrictions(true);
    });
  });
  if (kIsWatch) return;
  fLockStateToken = centre.addObserver(kLockStateNotification, [weak, silo](const std::string& name) {
    // The state is read when the notification arrives and is passed along by value. Reading it
    // later in the silo could pick up a newer state, so that two quick changes would look like one
    // value seen twice. Where no state is available, 0 is used.
    const uint64_t state = plat::SystemNotificationCenter::shared().state(name).value_or(0);
    silo->async([weak, state] {
      if (auto* self = weak.get()) self->onLockStateChanged(state);
    });
  });
  if (fLockStateToken == 0) GXLOG_ERROR("Could not register for lock state kernote notification error %d\n", 1);
  fHomeScreenUnlockedToken =
      centre.addObserver(kHomeScreenUnlockedNotification, [weak, silo](const std::string& name) {
        const uint64_t state = plat::SystemNotificationCenter::shared().state(name).value_or(0);
        silo->async([weak, state] {
          if (auto* self = weak.get()) self->onHomeScreenUnlocked(state);
        });
      });
  // A failed registration is logged and the manager runs on without it. The token stays 0, which
  // unregisterSystemNotifications skips.
  if (fHomeScreenUnlockedToken == 0) {
    GXLOG_ERROR("Could not register for homescreen unlocked kernote notification error %d\n", 1);
  }
}

void GXClientManager::unregisterSystemNotifications() {
  assertInSilo();
  auto& centre = plat::SystemNotificationCenter::shared();
  // The loop goes over pointers to the tokens so that it can set them to 0 after removing the
  // observers. A second call then finds nothing to remove.
  for (uint64_t* token : {&fRestrictionsToken, &fLockStateToken, &fHomeScreenUnlockedToken}) {
    if (*token) centre.removeObserver(*token);
    *token = 0;
  }
}

// ---- service usage, stop checks, technology enablement ---------------------------

void GXClientManager::ImproveAccuracyNotification::markShown(double time) {
  // The time goes into the element, into the daemon cache under the technology's key, and is then
  // written out by the explicit store. The constructor reads the same key at the next start.
  lastNotificationTime = time;
  GXDaemonCache::instance()->set(technology == kGXClientManagerTechnologyWifi
                                     ? "lastWifiImproveAccuracyNotification"
                                     : "lastBluetoothImproveAccuracyNotification",
                                 time);
  GXDaemonCache::instance()->store();
}

void GXClientManager::ImproveAccuracyNotification::setNotification(std::shared_ptr<void> alert) {
  // The old alert is moved out before the new one is put in, so the element already holds its new
  // state when the old one is handed over for release. Passing null takes the current alert away
  // without replacing it.
  std::shared_ptr<void> previous = std::move(notification);
  notification = std::move(alert);
  releaseAlertOnRunLoop(std::move(previous));
}

void GXClientManager::ImproveAccuracyNotification::clear() {
  GXLOG("Generic", kGXLogStatus, "clear %s improve accuracy notification\n",
        GXClientManager_Type::technologyName(technology));
  // The element gives up its ownership here. The alert is released on the run loop and not in the
  // caller's context.
  releaseAlertOnRunLoop(std::move(notification));
  notification.reset();
}

// ---- installation checks and migration -------------------------------------------

// ---- reactions to notifications -----------------------------------------------------

void GXClientManager::onKernoteNotification(int32_t notification) {
  assertInSilo();
  // The two cases differ in locking: the first calls checkLocationServicesEnabledState without
  // taking the mutex here, while the second holds it over its whole sequence.
  switch (notification) {
    case 0:
      checkLocationServicesEnabledState();
      return;
    case 1: {
      GXMutexGuard guard(fMutex);
      GXLOG("Generic", kGXLogStatus, "Keep Apps Up To Date changed\n");
      // The status cache is refreshed before the sessions are dropped, and listeners hear of the
      // reauthorization last, when both steps are done.
      cacheStatusOfClients();
      disconnectAllClients();
      publishData(GXClientManager_Type::kNotificationReauthorization, GXClientManager_Type::NotificationData());
      return;
    }
    default:
      GXLOG_ERROR("Unknown notification: %d\n", notification);
  }
}

void GXClientManager::onCarrierSettingsNotification() {
  assertInSilo();
  // A change of carrier settings can touch both the enabled state and the restrictions, so both
  // are checked. The restrictions are checked with refresh true, unlike the check queued by the
  // constructor.
  checkLocationServicesEnabledState();
  checkRestrictions(true);
}

void GXClientManager::onAppMonitorNotification(int32_t notification, const GXAppMonitor_Type::NotificationData& data) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  // The labels are indexed by the notification's number, so their order has to follow the
  // numbering of GXAppMonitor_Type. They serve the log lines only.
  static const char* const kLabels[] = {"Unknown", "Terminated", "BackgroundTaskSuspended", "BackgroundRunning",
                                        "ForegroundRunning", "ProcessServer", "ForegroundRunningObscured",
                                        "Registered", "Unregistered", "AppSwitcherQuitApp",
                                        "ForegroundRunningForSomeTime"};
  // The table has 11 labels, so 0 to 10 are looked up and a value such as -1 or 11 falls back to
  // "Unknown" instead of reading outside the array.
  const char* notificationLabel =
      notification >= 0 && notification < static_cast<int32_t>(std::size(kLabels)) ? kLabels[notification] : "Unknown";
  if (notification == GXAppMonitor_Type::kNotificationAppSwitcherQuitApp) {
    Name name;
    name.setBundleId(data.bundleId);
    const std::string key = name.getClientKey();
    GXNameValuePair entry;
    // Only a client that already has an entry is stamped. Quitting an application the records do
    // not know creates nothing.
    if (!fRecords->readEntry(key, entry)) return;
    entry.set("AppSwitcherQuitAppTime", now());
    fRecords->writeEntry(key, entry);
    // The stamp is stored at once and does not wait for the store interval.
    fRecords->storeNow();
    GXLOG("Generic", kGXLogStatus, "User force quit '%s'\n", name.description().c_str());
    return;
  }
  if (notification == GXAppMonitor_Type::kNotificationRegistered ||
      notification == GXAppMonitor_Type::kNotificationUnregistered) {
    GXLOG("Generic", kGXLogStatus, "AppMonitor notification, %d, %s, pid, %d, bundleId, %s\n", notification,
          notificationLabel, data.pid, data.bundleId.c_str());
    // The check takes the manager's mutex again while this method still holds it, so that mutex
    // has to allow nested locking by one thread. The bundle identifier in the data is only logged:
    // the check goes over all identifiers.
    checkAppInstallationStatus();
    return;
  }
  // Other kinds say nothing about a session's foreground or background state. "Terminated" is one
  // that ends here.
  if (notification != GXAppMonitor_Type::kNotificationBackgroundTaskSuspended &&
      notification != GXAppMonitor_Type::kNotificationBackgroundRunning &&
      notification != GXAppMonitor_Type::kNotificationForegroundRunning &&
      notification != GXAppMonitor_Type::kNotificationForegroundRunningObscured) {
    return;
  }
  // Sessions are matched by process and not by bundle identifier, so when one process holds
  // several connections, each of them is handled.
  for (auto it = fSessions->clients().begin(); it != fSessions->clients().end();) {
    GXConnection* connection = it->first;
    GXDaemonClient* session = it->second.get();
    ++it;  // the current session may go below
    if (session->getPid() != data.pid) continue;
    GXLOG("Generic", kGXLogStatus, "AppMonitor notification, %d, %s, pid, %d, bundleId, %s, client, %s, connection, %p\n",
          notification, notificationLabel, data.pid, data.bundleId.c_str(),
          session->getClientName().description().c_str(), static_cast<void*>(connection));
    switch (notification) {
      case GXAppMonitor_Type::kNotificationBackgroundTaskSuspended:
        GXLOG("Generic", kGXLogStatus, "'%s' task suspended: removing client\n",
              session->getClientName().description().c_str());
        // The session may be destroyed by this call, so it is logged before and not touched
        // afterwards. The iterator has already moved on to the next entry.
        handleDisconnection(connection);
        break;
      case GXAppMonitor_Type::kNotificationForegroundRunning:
        session->enteredForeground();
        break;
      // Background running and running obscured in the foreground both come here, so an obscured
      // application counts as being in the background.
      default:
        session->enteredBackground();
    }
  }
}

void GXClientManager::onAirplaneModeNotification(bool airplaneMode) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  fAirplaneMode = airplaneMode;
  // Switching airplane mode on only records the state. Switching it off also stamps both
  // technologies with the present time, as though their alerts had just been shown, although no
  // alert appears here.
  if (airplaneMode) return;
  const double current = now();
  for (ImproveAccuracyNotification& element : fPrompts->fImproveAccuracyNotifications) element.markShown(current);
}

void GXClientManager::onWifiServiceNotification(bool power) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "wifi power state, %d.\n", power ? 1 : 0);
  fWifiOff = !power;
  // A loss of power only changes the flag. When power returns, an alert still asking the user to
  // turn Wi-Fi on has lost its point and is cleared.
  if (!power) return;
  GXLOG("Generic", kGXLogStatus, "wifi enabled\n");
  fPrompts->clearImproveAccuracyNotification(kGXClientManagerTechnologyWifi);
}

void GXClientManager::onBluetoothServiceNotification(bool power) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "bluetooth power state, %d.\n", power ? 1 : 0);
  fBluetoothOff = !power;
  // The same rule as for Wi-Fi, applied to the Bluetooth element alone.
  if (!power) return;
  GXLOG("Generic", kGXLogStatus, "bluetooth enabled\n");
  fPrompts->clearImproveAccuracyNotification(kGXClientManagerTechnologyBluetooth);
}

// ---- per-client queries ---------------------------------------------------------------

void GXClientManager::setSettingsChangerName(const std::string& name) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  // The name is kept until the next call, and resetClients puts it into its metric.
  fSettingsChangerName = name;
}

// Turns an executable's path into a client name. False is returned only for an empty path. An
// executable that belongs to no registered application still gives true, with the executable alone
// filled in, so a caller cannot take true to mean that a bundle was found.
bool GXClientManager::getClientNameForExecutable(const std::string& executable, Name& name) {
  // The output is cleared first, so a caller that reuses a name does not keep the bundle of an
  // earlier lookup.
  name = Name();
  if (executable.empty()) return false;
  // An application's executable lies inside its ".app" folder under the
  // applications folder; the registry must know that folder under the
  // identifier its Info.plist declares.
  const std::string applications = plat::paths::map(plat::apps::kApplicationsPath) + "/";
  // The kernel names the executable with every link resolved: a root reached
  // through a link (or written with "//") is compared in that form too, and
  // the bundle keeps the registry's spelling.
  size_t prefix = startsWith(executable, applications.c_str()) ? applications.size() : 0;
  // Resolving the folder walks its links with several calls to the kernel,
  // on every request a routine answers for its caller: only an executable
  // inside a ".app" folder can need it.
  if (prefix == 0 && executable.find(".app/") != std::string::npos) {
    // The overload with an error code does not throw, and weakly_canonical accepts a path whose
    // last parts do not exist. When resolving fails, the prefix stays 0 and the executable is
    // named by its path.
    std::error_code unresolved;
    const std::string resolved =
        std::filesystem::weakly_canonical(plat::paths::map(plat::apps::kApplicationsPath), unresolved).string() + "/";
    // The prefix is the length of whichever spelling matched, so the remainder is the same for
    // both. If "/apps" is a link to "/data/apps", then "/apps/Foo.app/Foo" and
    // "/data/apps/Foo.app/Foo" both leave "Foo.app/Foo".
    if (!unresolved && startsWith(executable, resolved.c_str())) prefix = resolved.size();
  }
  if (prefix > 0) {
    const std::string rest = executable.substr(prefix);
    const size_t slash = rest.find('/');
    const std::string folder = rest.substr(0, slash);
    // For "Foo.app/Foo" the slash is at 7 and the folder is "Foo.app", which passes. A folder
    // named just ".app" has four characters and fails, and so does a file lying directly in the
    // applications folder, because there is no slash.
    if (slash != std::string::npos && folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".app") == 0) {
      const std::string bundlePath = applications + folder;
      // As the registry reads it: not through a link out of the bundle.
      plat::ValueRef info = plat::plist::readFileBeneath(bundlePath, "Info.plist");
      // A missing file, a property list that is not a dictionary, and an identifier that is
      // absent, empty or not a string all end in the plain executable name below.
      plat::ValueRef identifier = info && info->is(plat::Kind::Dictionary) ? info->entry("BundleIdentifier") : nullptr;
      if (identifier && identifier->is(plat::Kind::String) && !identifier->str().empty()) {
        auto record = plat::apps::findApplication(identifier->str());
        // Declaring an identifier is not enough: the registry's record for it has to point to this
        // very folder. Otherwise a bundle could pass for another application by copying its
        // identifier.
        if (record && record->bundlePath == bundlePath) {
          // An extension's executable lies in its own bundle inside the
          // application's: the process is the extension (setBundleId keys it
          // by its application).
          std::optional<plat::apps::PluginRecord> plugin;
          // A view into rest, which lives until the end of the enclosing block, so the views cut
          // from it below stay valid.
          const std::string_view inner = std::string_view(rest).substr(slash + 1);
          if (constexpr std::string_view kPlugIns = "PlugIns/"; inner.substr(0, kPlugIns.size()) == kPlugIns) {
            const size_t end = inner.find('/', kPlugIns.size());
            // For "PlugIns/Bar.appex/Bar" the prefix has 8 characters and the next slash is at 17,
            // which leaves the 9 characters "Bar.appex". Without a second slash the count is huge,
            // but substr clamps it to the end and the next test rejects the result.
            const std::string_view appex = inner.substr(kPlugIns.size(), end - kPlugIns.size());
            if (end != std::string_view::npos && appex.size() > 6 && appex.substr(appex.size() - 6) == ".appex")
              plugin = plat::apps::findPluginAtPath(bundlePath + "/PlugIns/" + std::string(appex));
          }
          // The extension's identifier is used only if the registry says that it belongs to this
          // application. If not, the process is named as the application itself.
          name.setBundleId(plugin && plugin->containingBundleId == identifier->str() ? plugin->identifier
                                                                                      : identifier->str());
          name.executable = executable;
          GXLOG("Generic", kGXLogStatus, "Setting bundle ID %s and executable %s\n", name.description().c_str(),
                executable.c_str());
          return true;
        }
      }
    }
  }
  // Reached whenever one of the checks above did not hold. The client is then known by its
  // executable alone.
  name.executable = executable;
  GXLOG("Generic", kGXLogStatus, "Setting executable %s\n", executable.c_str());
  return true;
}

bool GXClientManager::getClientNameForConnection(const GXConnection& connection, Name& name) {
  // The path comes from the connection's audit token and goes through the same lookup as other
  // executables. An empty path therefore gives false and an empty name.
  return getClientNameForExecutable(connection.getAuditToken().executablePath(), name);
}

bool GXClientManager::getClientNameFromPid(pid_t pid, Name& name) {
  name = Name();
  // Process numbers start at 1, so 0 and negative values are refused before a path is built from
  // them.
  if (pid <= 0) return false;
  std::error_code error;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  // Reading the link fails when the process has ended or may not be inspected. The caller then
  // gets false together with the cleared name.
  if (error) return false;
  return getClientNameForExecutable(exe.string(), name);
}

namespace GXClientManager_Type {
// Makes a listener for the manager's notifications, bound either straight to a manager living in
// the silo or to the service by name. The name is the usual way; the direct binding is for a
// manager that the vendor does not know.
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  GXClientManager* local = nullptr;
  // The map is consulted only from inside the silo, where the manager found cannot be destroyed in
  // the middle of this call. From elsewhere local stays null and the service name is used.
  if (silo->isInside()) {
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    auto live = liveManagers().find(silo.get());
    if (live != liveManagers().end()) local = live->second;
  }
  // A manager made in its own silo behind the vendor's back (tests) is
  // reached directly by the listeners there; the vended one by its name.
  if (local && local != GXClientManager::instance())
    return std::make_unique<Client>(local, std::move(silo), std::move(callback), context);
  return std::make_unique<Client>("GXClientManager", std::move(silo), std::move(callback), context);
}
}  // namespace GXClientManager_Type

// ---- authorization requests and prompts ----

bool GXClientManager::isVendedInstance() const { return instance() == this; }

void GXClientManager::reduceAccuracy(GXClientLocation& location) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  // Built on first use, so a manager that never reduces a location does not pay for it. If
  // setWifiAccessPointLocationService ran earlier, the object already exists and the service given
  // there is kept.
  if (!fAccuracyReduction) {
    fAccuracyReduction = std::make_unique<GXAccuracyReduction>();
    // The count of a fix's Wi-Fi tile comes from the process-wide tile
    // tables; the access point location cache plays no part in it.
    fAccuracyReduction->setAccessPointLocationService(std::make_unique<GXWifiAccessPointLocationService>(
        nullptr, &GXWifiTileHeaderDatabase::instance(), &GXWifiTileRepository::instance()));
  }
  // The location is changed in place, so a caller that still needs the precise one has to copy it
  // beforehand.
  fAccuracyReduction->reduceAccuracy(location);
}

void GXClientManager::setWifiAccessPointLocationService(std::unique_ptr<GXWifiAccessPointLocationService> service) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  // Creates the reduction without the default service, because the one passed in takes its place
  // immediately. Ownership of the service moves to the reduction.
  if (!fAccuracyReduction) fAccuracyReduction = std::make_unique<GXAccuracyReduction>();
  fAccuracyReduction->setAccessPointLocationService(std::move(service));
}

// ---- GXClientRecords ----

GXPersistentStore& GXClientManager::clientsStore() { assertInSilo(); return fRecords->clientsStore(); }

// Returns a reference to the list that each completed installation check replaces, so a caller
// that needs the identifiers beyond such a check has to copy them.
const std::vector<std::string>& GXClientManager::newlyRegisteredBundles() const {
  assertInSilo();
  return fRecords->newlyRegisteredBundles();
}

void GXClientManager::setStoreInterval(double interval) { assertInSilo(); fRecords->setStoreInterval(interval); }

GXNameValuePair GXClientManager::copyEntry(const std::string& clientKey) {
  assertInSilo();
  return fRecords->copyEntry(clientKey);
}

void GXClientManager::setClientPurpose(const Name& name, const char* purpose) {
  assertInSilo();
  fRecords->setClientPurpose(name, purpose);
}

int GXClientManager::getPromptedSettingsCount(const Name& name) {
  assertInSilo();
  return fRecords->getPromptedSettingsCount(name);
}

void GXClientManager::incrementPromptedSettingsCount(const Name& name) {
  assertInSilo();
  fRecords->incrementPromptedSettingsCount(name);
}

bool GXClientManager::hasAuthorizedClients() { assertInSilo(); return fRecords->hasAuthorizedClients(); }

plat::ValueRef GXClientManager::copyAuthorizationData() { assertInSilo(); return fRecords->copyAuthorizationData(); }

void GXClientManager::createClientRecord(const Name& name) {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  // An application back again was told "missing" when it registered; its
  // sessions and the cache would keep that until its next registration.
  if (fRecords->createClientRecord(name)) markClientsAsAuthorized(name);
}

// Removes the record first and then its synced copy, if this device syncs. It does not update
// sessions: the installation check calls markClientsAsAuthorized itself afterwards.
void GXClientManager::forgetClient(const std::string& clientKey) {
  assertInSilo();
  fRecords->forgetClient(clientKey);
  if (fAuthSync) fAuthSync->deleteAuthSync(clientKey);
}

void GXClientManager::forgetAllClients() {
  assertInSilo();
  fRecords->forgetAllClients();
  // The paired watch drops everything too: only a full sync can say so.
  if (fAuthSync) fAuthSync->startAuthFullSync();
}

void GXClientManager::enumerateBundles() { assertInSilo(); fRecords->enumerateBundles(); }

// The result tells whether the client bears a missing mark, and the time means something only when
// it is true. The installation check relies on this to tell a first absence from a continuing one.
bool GXClientManager::getClientMissingTime(const std::string& clientKey, double& time) {
  assertInSilo();
  return fRecords->getClientMissingTime(clientKey, time);
}

void GXClientManager::setClientMissingTime(const std::string& clientKey, double time) {
  assertInSilo();
  fRecords->setClientMissingTime(clientKey, time);
}

void GXClientManager::clearClientMissingTime(const std::string& clientKey) {
  assertInSilo();
  fRecords->clearClientMissingTime(clientKey);
}

void GXClientManager::performMigration() { assertInSilo(); fRecords->performMigration(); }

std::unique_ptr<GXNameValuePair> GXClientManager::getAppsUsingLocation() {
  assertInSilo();
  GXMutexGuard guard(fMutex);
  std::vector<std::string> keys;
  // An unreadable store and an empty one both give null. A non-null result may still hold no
  // applications, namely when none of the entries passes the filter below.
  if (!clientsStore().getKeys(keys) || keys.empty()) return nullptr;
  auto apps = std::make_unique<GXNameValuePair>();
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    if (!clientsStore().get(key, entry, -1)) continue;
    // An entry with neither key says nothing about authorization and is left out. One of the two
    // is enough: a client that has only declared its supported mask is listed.
    if (!entry.hasKey("Authorization") && !entry.hasKey("SupportedAuthorizationMask")) continue;
    // A deep copy: the caller reads it outside the silo.
    apps->set(key, GXNameValuePair(*entry.getDictionary()->deepCopy()));
  }
  return apps;
}

bool GXClientManager::consumeAuthorizationUpgrade(const std::string& clientKey) {
  assertInSilo();
  return fRecords->consumeAuthorizationUpgrade(clientKey);
}

// ---- GXClientAuthorizations ----

int32_t GXClientManager::locationServicesState() const {
  assertInSilo();
  return fAuthorizations->locationServicesState();
}

// Callers change the record first and call this afterwards, as createClientRecord and the
// installation check do, so that sessions are brought in line with the new record.
void GXClientManager::markClientsAsAuthorized(const Name& name) {
  assertInSilo();
  fAuthorizations->markClientsAsAuthorized(name);
}

bool GXClientManager::isClientWhitelisted(const Name& name) {
  assertInSilo();
  return fAuthorizations->isClientWhitelisted(name);
}

GXClientRegistrationResult GXClientManager::getClientStaticRegistrationResult(const Name& name) {
  assertInSilo();
  return fAuthorizations->getClientStaticRegistrationResult(name);
}

GXClientRegistrationResult GXClientManager::getClientEffectiveRegistrationResult(const Name& name) {
  assertInSilo();
  return fAuthorizations->getClientEffectiveRegistrationResult(name);
}

GXClientRegistrationResult GXClientManager::getCallerStaticRegistrationResult(const Name& name,
                                                                              bool callerWhitelisted) {
  assertInSilo();
  return fAuthorizations->getCallerStaticRegistrationResult(name, callerWhitelisted);
}

GXClientRegistrationResult GXClientManager::getCallerEffectiveRegistrationResult(const Name& name,
                                                                                 bool callerWhitelisted) {
  assertInSilo();
  return fAuthorizations->getCallerEffectiveRegistrationResult(name, callerWhitelisted);
}

bool GXClientManager::setClientAuthorization(const Name& name, int32_t status, const char* changerName) {
  assertInSilo();
  return fAuthorizations->setClientAuthorization(name, status, changerName);
}

bool GXClientManager::updateStaticAuthorizationMaskForClient(const Name& name,
                                                             GXVodeduzuZictionaryUtilitiesAuthorizationMask mask,
                                                             bool createIfMissing) {
  assertInSilo();
  return fAuthorizations->updateStaticAuthorizationMaskForClient(name, mask, createIfMissing);
}

void GXClientManager::updateClientAllowableAuthorizationMask(const Name& name,
                                                             GXVodeduzuZictionaryUtilitiesAuthorizationMask supported,
                                                             const GXDaemonClient* registering) {
  assertInSilo();
  fAuthorizations->updateClientAllowableAuthorizationMask(name, supported, registering);
}

void GXClientManager::markAlwaysAuthorizationUsedForClient(const Name& name) {
  assertInSilo();
  fAuthorizations->markAlwaysAuthorizationUsedForClient(name);
}

bool GXClientManager::areSettingsFrozenByRestrictions() {
  assertInSilo();
  return fAuthorizations->areSettingsFrozenByRestrictions();
}

void GXClientManager::cacheStatusOfClients() { assertInSilo(); fAuthorizations->cacheStatusOfClients(); }

// The refresh flag is false for the check queued at start-up and true when a notification reports
// a change.
void GXClientManager::checkRestrictions(bool refresh) { assertInSilo(); fAuthorizations->checkRestrictions(refresh); }

void GXClientManager::checkLocationServicesEnabledState() {
  assertInSilo();
  fAuthorizations->checkLocationServicesEnabledState();
}

bool GXClientManager::areParentalControlsEnabled(bool refresh) {
  assertInSilo();
  return fAuthorizations->areParentalControlsEnabled(refresh);
}

int32_t GXClientManager::registrationResultToAuthorizationStatus(int32_t result) {
  assertInSilo();
  return fAuthorizations->registrationResultToAuthorizationStatus(result);
}

// ---- GXClientSessions ----

uint64_t GXClientManager::aggregateSessionVisits() const { assertInSilo(); return fSessions->aggregateSessionVisits(); }

// The map owns the sessions, so a pointer taken from it dies when its session is deleted. A loop
// that may end sessions has to step its iterator first, as onAppMonitorNotification does.
const std::map<GXConnection*, std::unique_ptr<GXDaemonClient>>& GXClientManager::clients() const {
  assertInSilo();
  return fSessions->clients();
}

size_t GXClientManager::inUseAssertionCount(const std::string& clientKey) const {
  assertInSilo();
  return fSessions->inUseAssertions().count(clientKey);
}

bool GXClientManager::isLingerRequested() const { assertInSilo(); return fSessions->isLingerRequested(); }

void GXClientManager::handleNewConnection(GXConnection* connection) {
  assertInSilo();
  fSessions->handleNewConnection(connection);
}

void GXClientManager::unfileSession(GXDaemonClient* session, const std::string& key) {
  assertInSilo();
  fSessions->unfileSession(session, key);
}

void GXClientManager::noteSessionRenamed(GXDaemonClient* session) {
  assertInSilo();
  fSessions->noteSessionRenamed(session);
}

// The aggregates are kept up to date instead of being recomputed for each question, so a session
// whose totals change has to be reported here. totalsAgreeWithWalk shows whether the kept values
// still match.
void GXClientManager::noteSessionTotalsChanged(GXDaemonClient* session) {
  assertInSilo();
  fSessions->refreshShare(session);
}

// Compares the kept aggregates with a fresh walk over the sessions, for location and for ranging,
// and returns false at the first difference. It changes no totals itself and serves as a
// consistency check on noteSessionTotalsChanged.
bool GXClientManager::totalsAgreeWithWalk(GXDaemonClient* session) {
  assertInSilo();
  // The caller has to hold the mutex already. Otherwise a session could change between the two
  // readings and a correct total would look wrong.
  GXASSERT(mutex().isLockedByCurrentThread());
  // NaN does not equal itself, so two aggregates that are both NaN would count as different under
  // a plain comparison. Equal infinities already pass the first test.
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  // Both variants are compared, since an error may show only when the given session is counted or
  // only when it is left out.
  for (bool include : {true, false}) {
    GXClientManager_Type::Location kept;
    GXClientManager_Type::Location walked;
    fSessions->getAggregateLocationAppInfo(session, include, kept);
    fSessions->walkAggregateLocationAppInfo(session, include, walked);
    if (kept.active != walked.active || kept.inBackground != walked.inBackground ||
        kept.spectator != walked.spectator || kept.batchEnabled != walked.batchEnabled ||
        !same(kept.desiredAccuracy, walked.desiredAccuracy) || !same(kept.distanceFilter, walked.distanceFilter))
      return false;
    bool ranging = false;
    fSessions->getAggregateRangeAppInfo(session, include, ranging);
    if (ranging != fSessions->walkAggregateRangeAppInfo(session, include)) return false;
  }
  return true;
}

void GXClientManager::handleDisconnection(GXConnection* connection) {
  assertInSilo();
  fSessions->handleDisconnection(connection);
}

void GXClientManager::disconnectAllClients() { assertInSilo(); fSessions->disconnectAllClients(); }

void GXClientManager::onWatchdogTimer() { assertInSilo(); fSessions->onWatchdogTimer(); }

void GXClientManager::markClientInUseTransition(const std::string& clientKey, const std::string& reason, bool take) {
  assertInSilo();
  fSessions->markClientInUseTransition(clientKey, reason, take);
}

GXDaemonClient* GXClientManager::findClientSession(const Name& name, pid_t pid) {
  assertInSilo();
  return fSessions->findClientSession(name, pid);
}

bool GXClientManager::wakeupLaunchOnDemandClient(const std::string& clientName) {
  assertInSilo();
  return fSessions->wakeupLaunchOnDemandClient(clientName);
}

// Returns a reference and not a copy, so it should not be carried out of the silo, and a caller
// that ends sessions while looping needs its own copy.
const std::set<GXDaemonClient*>& GXClientManager::sessionsOfClient(const std::string& key) {
  assertInSilo();
  return fSessions->sessionsOfClient(key);
}

void GXClientManager::getAggregateLocationAppInfo(GXDaemonClient* session, bool include,
                                                  GXClientManager_Type::Location& out) {
  assertInSilo();
  fSessions->getAggregateLocationAppInfo(session, include, out);
}

void GXClientManager::getAggregateRangeAppInfo(GXDaemonClient* session, bool include, bool& active) {
  assertInSilo();
  fSessions->getAggregateRangeAppInfo(session, include, active);
}

bool GXClientManager::appInterestedIn(GXDaemonClient* session, bool include, const std::string& notificationName) {
  assertInSilo();
  return fSessions->appInterestedIn(session, include, notificationName);
}

// ---- GXClientServiceUsage ----

bool GXClientManager::isAppStatusNotificationPending() const {
  assertInSilo();
  return fUsage->isAppStatusNotificationPending();
}

void GXClientManager::updateBackgroundLocationUsage(GXDaemonClient* session, bool include) {
  assertInSilo();
  fUsage->updateBackgroundLocationUsage(session, include);
}

void GXClientManager::updateRangingUsage(GXDaemonClient* session, bool include) {
  assertInSilo();
  fUsage->updateRangingUsage(session, include);
}

// There is no silo assertion here or in the next two functions, because they call static functions
// of GXClientServiceUsage and touch no manager state.
bool GXClientManager::getKeysForServiceType(uint32_t type, const char*& startKey, const char*& stopKey) {
  return GXClientServiceUsage::getKeysForServiceType(type, startKey, stopKey);
}

const char* GXClientManager::serviceTypeName(uint32_t type) { return GXClientServiceUsage::serviceTypeName(type); }

plat::ValueRef GXClientManager::copyTechnologiesForAccuracy(double accuracy) {
  return GXClientServiceUsage::copyTechnologiesForAccuracy(accuracy);
}

bool GXClientManager::setClientServiceActiveAtTime(const Name& name, uint32_t type, bool active, bool force,
                                                   double time) {
  assertInSilo();
  return fUsage->setClientServiceActiveAtTime(name, type, active, force, time);
}

void GXClientManager::setClientLocation(const Name& name, const GXClientManager_Type::Location& location) {
  assertInSilo();
  fUsage->setClientLocation(name, location);
}

void GXClientManager::updateClientLocation(const Name& name, GXClientManager_Type::OneShotEventType event) {
  assertInSilo();
  fUsage->updateClientLocation(name, event);
}

void GXClientManager::updateClientService(const Name& name, uint32_t type,
                                          GXClientManager_Type::OneShotEventType event) {
  assertInSilo();
  fUsage->updateClientService(name, type, event);
}

void GXClientManager::markClientServiceUsed(const Name& name, uint32_t type) {
  assertInSilo();
  fUsage->markClientServiceUsed(name, type);
}

void GXClientManager::notifyUsageSyncOfClientChange(const Name& name) {
  assertInSilo();
  // Only the watch reports usage from here. On a companion, on a device without sync and for a
  // system service the call ends without effect, so callers need not check the role.
  if (!fUsageSync || fUsageSync->role() != GXClientManagerUsageSyncManager::Role::Watch || name.isSystemService) return;
  const std::string key = name.getClientKey();
  // A client with no usage data gives null, and nothing is sent for it.
  if (plat::ValueRef usage = fUsageSync->usageSyncDataForClient(key)) fUsageSync->clientDidChangeUsageData(key, usage);
}

void GXClientManager::requestAuthorizationForRemoteClientWithKey(const std::string& key, uint32_t status,
                                                                 bool forcePrompt) {
  assertInSilo();
  // Only a companion passes the request on. In any other role it is dropped without a result, so
  // the caller does not learn whether a prompt will follow.
  if (fUsageSync && fUsageSync->role() == GXClientManagerUsageSyncManager::Role::Companion)
    fUsageSync->requestAuthorizationForRemoteClientWithKey(key, status, forcePrompt);
}

void GXClientManager::setUsageSync(std::unique_ptr<GXClientManagerUsageSyncManager> usageSync) {
  assertInSilo();
  // The manager takes ownership and the previous object is destroyed here. Passing null switches
  // usage sync off, which the two methods above allow for.
  fUsageSync = std::move(usageSync);
}

bool GXClientManager::isServiceActiveOrRecent(const Name& name, uint32_t type, double interval) {
  assertInSilo();
  return fUsage->isServiceActiveOrRecent(name, type, interval);
}

void GXClientManager::checkLocationStopped(bool resume) { assertInSilo(); fUsage->checkLocationStopped(resume); }

void GXClientManager::checkRegionsStopped() { assertInSilo(); fUsage->checkRegionsStopped(); }

void GXClientManager::checkSignificantLocationChangeStopped() {
  assertInSilo();
  fUsage->checkSignificantLocationChangeStopped();
}

void GXClientManager::checkRangeStopped() { assertInSilo(); fUsage->checkRangeStopped(); }

void GXClientManager::clearClientRegions(const std::string& clientKey) {
  assertInSilo();
  fUsage->clearClientRegions(clientKey);
}

void GXClientManager::clearClientSignificantLocationChange(const std::string& clientKey) {
  assertInSilo();
  fUsage->clearClientSignificantLocationChange(clientKey);
}

// Callers that change many clients at once, such as resetClients and the installation check, call
// this and then sendAppStatusNotification as their last steps, after the records are settled.
void GXClientManager::scheduleAppStatusEvent() { assertInSilo(); fUsage->scheduleAppStatusEvent(); }

void GXClientManager::sendAppStatusNotification() { assertInSilo(); fUsage->sendAppStatusNotification(); }

void GXClientManager::setClientRegionActive(const Name& name, int32_t regionType, bool on) {
  assertInSilo();
  fUsage->setClientRegionActive(name, regionType, on);
}

void GXClientManager::setClientSignificantLocationChangeActive(const Name& name, bool on) {
  assertInSilo();
  fUsage->setClientSignificantLocationChangeActive(name, on);
}

void GXClientManager::setClientSignificantLocationVisitActive(const Name& name, bool on) {
  assertInSilo();
  fUsage->setClientSignificantLocationVisitActive(name, on);
}

void GXClientManager::setClientRangingActive(const Name& name, bool on) {
  assertInSilo();
  fUsage->setClientRangingActive(name, on);
}

void GXClientManager::onFenceNotification(int32_t notification, const std::string& clientKey,
                                          const std::string& regionId) {
  assertInSilo();
  fUsage->onFenceNotification(notification, clientKey, regionId);
}

void GXClientManager::onBTLEFenceNotification(int32_t notification, const std::string& clientKey,
                                              const std::string& regionId, int32_t error) {
  assertInSilo();
  fUsage->onBTLEFenceNotification(notification, clientKey, regionId, error);
}

bool GXClientManager::mayTakeProcessAssertion(GXDaemonClient* session) {
  assertInSilo();
  return fUsage->mayTakeProcessAssertion(session);
}

bool GXClientManager::getNonSystemLocationClientKey(std::string& key) {
  assertInSilo();
  return fUsage->getNonSystemLocationClientKey(key);
}

bool GXClientManager::copyNonSystemLocationClients(std::set<std::string>& out) {
  assertInSilo();
  return fUsage->copyNonSystemLocationClients(out);
}

bool GXClientManager::isKnownClientKey(const std::string& key) { assertInSilo(); return fUsage->isKnownClientKey(key); }

bool GXClientManager::checkServiceStopped(const std::string& clientKey, uint32_t type) {
  assertInSilo();
  return fUsage->checkServiceStopped(clientKey, type);
}

// ---- GXClientInstallationChecks ----

bool GXClientManager::hasAppInstallationCheckTimer() const {
  assertInSilo();
  return fInstallationChecks->hasAppInstallationCheckTimer();
}

// Gives GXTimer::kNever when there is no timer, so the result can be read without asking
// hasAppInstallationCheckTimer first.
double GXClientManager::appInstallationCheckFireTime() const {
  assertInSilo();
  return fInstallationChecks->appInstallationCheckFireTime();
}

// The common entry for the check's timer and for registration changes from the app monitor. Both
// arrive in the silo, so two passes do not overlap.
void GXClientManager::checkAppInstallationStatus() {
  assertInSilo();
  fInstallationChecks->checkAppInstallationStatus();
}

// ---- GXClientPrompts ----

bool GXClientManager::isRepromptAfterUnlock() const { assertInSilo(); return fPrompts->isRepromptAfterUnlock(); }

// Refers to the part's own optional, which clearRepromptPromptee may empty, so copy the name
// before making a call that could clear it.
const std::optional<Name>& GXClientManager::repromptPromptee() const {
  assertInSilo();
  return fPrompts->repromptPromptee();
}

void GXClientManager::clearRepromptPromptee() { assertInSilo(); fPrompts->clearRepromptPromptee(); }

// The reference is mutable and leads to the same elements that the power and airplane handlers
// change, so a caller on another path should hold the mutex while it edits them.
std::vector<GXClientManager::ImproveAccuracyNotification>& GXClientManager::improveAccuracyNotifications() {
  assertInSilo();
  return fPrompts->improveAccuracyNotifications();
}

bool GXClientManager::hasRepromptAlert() const { assertInSilo(); return fPrompts->hasRepromptAlert(); }

void GXClientManager::cancelClientNotification(GXDaemonClient* session) {
  assertInSilo();
  fPrompts->cancelClientNotification(session);
}

bool GXClientManager::hasPendingPromptForClient(const Name& name) {
  assertInSilo();
  return fPrompts->hasPendingPromptForClient(name);
}

GXDaemonClient* GXClientManager::findSessionForNotification(const void* alert) {
  assertInSilo();
  return fPrompts->findSessionForNotification(alert);
}

bool GXClientManager::repromptOneEligibleAlwaysApp() {
  assertInSilo();
  return fPrompts->repromptOneEligibleAlwaysApp();
}

// The state passed in is the one read when the notification arrived, which may be older than the
// system's present state by the time this runs.
void GXClientManager::onLockStateChanged(uint64_t state) { assertInSilo(); fPrompts->onLockStateChanged(state); }

void GXClientManager::onHomeScreenUnlocked(uint64_t state) { assertInSilo(); fPrompts->onHomeScreenUnlocked(state); }

void GXClientManager::ensureTechnologyEnabled(int technology, GXDaemonClient* session) {
  assertInSilo();
  fPrompts->ensureTechnologyEnabled(technology, session);
}

GXClientManager::UserAlert GXClientManager::createImproveAccuracyAlert(int technology) {
  assertInSilo();
  return fPrompts->createImproveAccuracyAlert(technology);
}

std::optional<std::string> GXClientManager::copyClientDisplayName(const Name& name) {
  assertInSilo();
  return fPrompts->copyClientDisplayName(name);
}

std::optional<std::string> GXClientManager::copyClientPurposeForRegistrationResult(const Name& name, int32_t result) {
  assertInSilo();
  return fPrompts->copyClientPurposeForRegistrationResult(name, result);
}

GXClientManager::UserAlert GXClientManager::createAuthorizationAlert(const Name& name, int32_t type) {
  assertInSilo();
  return fPrompts->createAuthorizationAlert(name, type);
}

GXClientManager::UserAlert GXClientManager::createReenablePromptAlert(const Name& name) {
  assertInSilo();
  return fPrompts->createReenablePromptAlert(name);
}

std::shared_ptr<plat::RunLoopSource> GXClientManager::createAlertRunLoopSource(const UserAlert& alert,
                                                                               AlertAnswerHandler handler) {
  assertInSilo();
  return fPrompts->createAlertRunLoopSource(alert, handler);
}

// Needs no silo and no manager, because the work is done by a static function of GXClientPrompts.
void GXClientManager::addAlertSource(const std::shared_ptr<plat::RunLoopSource>& source) {
  GXClientPrompts::addAlertSource(source);
}

// Static so that ImproveAccuracyNotification, which knows no manager, can call it. The caller's
// ownership moves in with the argument, so the alert need not be destroyed where the call is made.
void GXClientManager::releaseAlertOnRunLoop(std::shared_ptr<void> alert) {
  GXClientPrompts::releaseAlertOnRunLoop(std::move(alert));
}

int32_t GXClientManager::requestClientAuthorization(GXDaemonClient* session,
                                                    GXClientManager_Type::AuthorizationRequestType type) {
  assertInSilo();
  return fPrompts->requestClientAuthorization(session, type);
}

void GXClientManager::onClientUserNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  assertInSilo();
  fPrompts->onClientUserNotification(alert, responseFlags);
}

void GXClientManager::onClientPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  assertInSilo();
  fPrompts->onClientPrefsNotification(alert, responseFlags);
}

GXClientManager::RepromptAlertResult GXClientManager::presentTrialRepromptAlert(const Name& name) {
  assertInSilo();
  return fPrompts->presentTrialRepromptAlert(name);
}

void GXClientManager::onClientTrialRepromptNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  assertInSilo();
  fPrompts->onClientTrialRepromptNotification(alert, responseFlags);
}

void GXClientManager::onImproveAccuracyPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  assertInSilo();
  fPrompts->onImproveAccuracyPrefsNotification(alert, responseFlags);
}

// The launcher is set through a static function and so is not tied to one manager. It can be put
// in place before a manager exists.
void GXClientManager::setPreferencesLauncher(PreferencesLauncher launcher) {
  GXClientPrompts::setPreferencesLauncher(launcher);
}

void GXClientManager::openPreferences(const char* address) { assertInSilo(); fPrompts->openPreferences(address); }

void GXClientManager::considerTearingDownPotentiallyRemoteClient(GXDaemonClient* session) {
  assertInSilo();
  fPrompts->considerTearingDownPotentiallyRemoteClient(session);
}
