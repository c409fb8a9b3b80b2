#include "geofixd/Daemon/Core/GXClientManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "geofixd/Daemon/Core/GXAccuracyReduction.h"
#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Core/GXAppMonitorAdapter.h"
#include "geofixd/Daemon/Core/GXBundleKeyValueCache.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientAuthorizations.h"
#include "geofixd/Daemon/Core/GXClientInstallationChecks.h"
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientRecords.h"
#include "geofixd/Daemon/Core/GXClientServiceUsage.h"
#include "geofixd/Daemon/Core/GXClientSessions.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/GXLocalization.h"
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

// The longest text an alert shows of what a client declared.
constexpr size_t kMaxAlertText = 1024;

std::mutex gInstanceMutex;
GXClientManager* gInstance = nullptr;
// Every manager alive, by its silo: listeners in a manager's own silo (its
// sessions) bind to it directly.
std::map<const GXSilo*, GXClientManager*>& liveManagers() {
  static std::map<const GXSilo*, GXClientManager*> managers;
  return managers;
}

double now() { return GXCommonGetCurrentReferenceTime(); }

void postSystemWide(const char* name) { plat::SystemNotificationCenter::shared().post(name); }

}  // namespace

GXClientManager::GXClientManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("GXClientManager", silo),
      fRecords(std::make_unique<GXClientRecords>(*this, silo)),
      fAuthorizations(std::make_unique<GXClientAuthorizations>(*this)),
      fSessions(std::make_unique<GXClientSessions>(*this)),
      fUsage(std::make_unique<GXClientServiceUsage>(*this)),
      fInstallationChecks(std::make_unique<GXClientInstallationChecks>(*this)) {
  GXMutexGuard guard(fMutex);
  fPeriods = periods();
  {
    std::lock_guard<std::mutex> live(gInstanceMutex);
    liveManagers()[silo.get()] = this;
  }
  fAuthorizations->fLocationServicesState = GXCommonGetLocationServicesState();
  fAuthorizations->fGpsNetworkTestMode = GXCommonIsGpsNetworkTestMode();
  fNumEnablePromptsPerApplication = 2;
  // Naming the protocol links the cache's registration into every program
  // that has a manager.
  (void)GXClientAuthorizationCacheProtocol::protocol();
  (void)GXAppMonitorProtocol::protocol();
  static auto* volatile linkDaemonStatus = &GXDaemonStatusAdapter::getSilo;
  (void)linkDaemonStatus;
  fAuthorizations->fAuthorizationCache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
  GXLOG("Generic", kGXLogStatus, "AUTHSYNC: isWatch: %d, isCompanion: %d\n",
        kIsWatch ? 1 : 0, GXPlatformInfo::instance().isWatchCompanion() ? 1 : 0);
  GXClientManager* self = this;
  fKernoteNotifierClient = GXKernoteNotifier_Type::Client::create(
      [self](int32_t, const GXKernoteNotifier_Type::Notification& notification, const GXNotifier_Type::NotificationData&,
             void*) { self->onKernoteNotification(notification); },
      this, silo);
  fKernoteNotifierClient->registerForNotification(GXKernoteNotifier_Type::DaemonSettings);
  fKernoteNotifierClient->registerForNotification(GXKernoteNotifier_Type::KeepAppsUpToDate);
  // Its deliveries are not used: registering for 17 is what keeps the daemon up.
  fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
      [](int32_t, const GXDaemonStatus_Type::Notification&, const GXDaemonStatus_Type::NotificationData&, void*) {},
      this, silo);
  GXLOG("Generic", kGXLogStatus, "Generating change notifications\n");
  registerSystemNotifications();
  fAppMonitorClient = GXAppMonitor_Type::Client::create(
      [self](int32_t, const GXAppMonitor_Type::Notification& notification,
             const GXAppMonitor_Type::NotificationData& data, void*) {
        self->onAppMonitorNotification(notification, data);
      },
      this, silo);
  for (GXAppMonitor_Type::Notification n :
       {GXAppMonitor_Type::kNotificationBackgroundTaskSuspended, GXAppMonitor_Type::kNotificationForegroundRunning,
        GXAppMonitor_Type::kNotificationForegroundRunningObscured, GXAppMonitor_Type::kNotificationBackgroundRunning,
        GXAppMonitor_Type::kNotificationRegistered, GXAppMonitor_Type::kNotificationUnregistered,
        GXAppMonitor_Type::kNotificationAppSwitcherQuitApp}) {
    fAppMonitorClient->registerForNotification(n);
  }
  bool disableChecks = false;
  GXDaemonSettings::instance()->get("DisableAppInstallationChecks", disableChecks, -1);
  if (!disableChecks) {
    fInstallationChecks->start();
  }
  int prompts = 0;
  if (GXDaemonSettings::instance()->get("NumEnablePromptsPerApplication", prompts, -1)) {
    fNumEnablePromptsPerApplication = prompts;
    GXLOG("Generic", kGXLogWarning, "Maximum location services enabled prompts per application overridden to %d\n",
          prompts);
  }
  fSessions->prepareForReconnectionOfClients();
  cacheStatusOfClients();
  {
    std::weak_ptr<bool> alive = fAlive;
    silo->async([self, alive] {
      if (!alive.lock()) return;
      self->checkLocationStopped(true);
      self->checkRegionsStopped();
      self->checkSignificantLocationChangeStopped();
      self->checkRangeStopped();
      self->checkRestrictions(false);
      self->sendAppStatusNotification();
    });
    std::shared_ptr<plat::SerialQueue> queue;
    if (auto* dispatch = dynamic_cast<GXDispatchSilo*>(silo.get())) queue = dispatch->queue();
    // The server's handlers outlive it; they run on the silo's queue and
    // check that the manager still exists there.
    fConnectionServer = std::make_unique<GXConnectionServer>(
        kRegistrationServiceName, queue,
        [self, alive](GXConnection* connection) {
          if (alive.lock()) {
            self->handleNewConnection(connection);
          } else {
            connection->destroy();
          }
        },
        [self, alive](GXConnection* connection) {
          if (alive.lock()) self->handleDisconnection(connection);
        });
    fSessions->startWatchdog();
  }
  enumerateBundles();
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
    fImproveAccuracyNotifications.push_back(std::move(element));
  }
  fAirplaneModeClient = GXDaemonStatus_Type::Client::create(
      [self](int32_t, const GXDaemonStatus_Type::Notification& notification,
             const GXDaemonStatus_Type::NotificationData& data, void*) {
        if (notification == GXDaemonStatus_Type::kNotificationAirplaneMode) self->onAirplaneModeNotification(data.boolean);
      },
      this, silo);
  fAirplaneModeClient->registerForNotification(GXDaemonStatus_Type::kNotificationAirplaneMode);
  bool answered = false;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
    if (status) answered = status->getAirplaneMode(fAirplaneMode);
  });
  if (answered) {
    GXLOG("Generic", kGXLogStatus, "airplane mode enabled, %d.\n", fAirplaneMode ? 1 : 0);
  } else {
    GXLOG("Generic", kGXLogStatus, "failed to fetch airplane mode state.\n");
  }
  fWifiServiceClient = GXWifiService_Type::Client::create(
      [self](int32_t, const GXWifiService_Type::Notification& notification,
             const GXWifiService_Type::NotificationData& data, void*) {
        if (notification == GXWifiService_Type::kNotificationPower) self->onWifiServiceNotification(data.power);
      },
      this, silo);
  fWifiServiceClient->registerForNotification(GXWifiService_Type::kNotificationPower);
  bool power = false;
  answered = false;
  GXWifiService::doSync([&](GXWifiService* wifi) {
    if (wifi) answered = wifi->getPower(power);
  });
  if (answered) {
    fWifiOff = !power;
    GXLOG("Generic", kGXLogStatus, "wifi power state, %d.\n", power ? 1 : 0);
  } else {
    GXLOG("Generic", kGXLogStatus, "failed to fetch wifi power state.\n");
  }
  // No Bluetooth service is vended on this device.
  GXLOG("Generic", kGXLogStatus, "failed to fetch bluetooth power state\n.");
}

GXClientManager::~GXClientManager() {
  *fAlive = false;
  fAlive.reset();
  fConnectionServer.reset();
  for (std::shared_ptr<GXTimer>* timer :
       {&fSessions->fWatchdogTimer, &fSessions->fCrashGraceTimer, &fInstallationChecks->fAppInstallationCheckTimer, &fAuthorizations->fStoreRetryTimer}) {
    if (*timer) (*timer)->invalidate();
    timer->reset();
  }
  unregisterSystemNotifications();
  fAirplaneModeClient.reset();
  fWifiServiceClient.reset();
  fAppMonitorClient.reset();
  fDaemonStatusClient.reset();
  fKernoteNotifierClient.reset();
  for (ImproveAccuracyNotification& element : fImproveAccuracyNotifications) element.clear();
  fPromptClients.clear();
  {
    GXMutexGuard guard(fMutex);
    while (!fSessions->clients().empty()) fSessions->deleteSession(fSessions->clients().begin()->first);
  }
  clientsStore().setStoreInterval(0, nullptr, nullptr);
  fRecords->fStoreToken.reset();
  fAuthorizations->fAuthorizationCache.reset();
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  if (gInstance == this) gInstance = nullptr;
  auto live = liveManagers().find(clientsStore().getSilo().get());
  if (live != liveManagers().end() && live->second == this) liveManagers().erase(live);
}

GXClientManager* GXClientManager::instanceForSilo(const std::shared_ptr<GXSilo>& silo) {
  {
    // A manager made directly in this silo (tests) answers for it.
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    auto live = liveManagers().find(silo.get());
    if (live != liveManagers().end()) return live->second;
  }
  static std::once_flag once;
  std::call_once(once, [&] {
    auto* manager = new GXClientManager(silo);  // lives until the process ends
    {
      std::lock_guard<std::mutex> guard(gInstanceMutex);
      gInstance = manager;
    }
    manager->setStoreInterval(kStoreInterval);
  });
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  GXASSERT(gInstance && gInstance->clientsStore().getSilo() == silo);
  return gInstance;
}

bool GXClientManager::doSync(const std::function<void(GXClientManager*)>& block) {
  (void)GXClientManagerProtocol::protocol();  // links the adapter's registration
  auto proxy = GXServiceVendor::proxyForService("GXClientManager");
  if (!proxy) return false;
  return proxy->syncget(&GXClientManagerProtocol::syncgetDoSync, GXClientManagerProtocol::Block(block)) == 0;
}

void GXClientManager::shutdownInstance() {
  GXClientManager* manager = nullptr;
  {
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    manager = gInstance;
  }
  if (!manager) return;
  manager->clientsStore().getSilo()->sync([manager] {
    GXMutexGuard guard(manager->fMutex);
    manager->setStoreInterval(0);
    if (!manager->clientsStore().store()) GXLOG_ERROR("could not store clients data\n");
  });
}

void GXClientManager::shutdown() {
  GXMutexGuard guard(fMutex);
  fConnectionServer.reset();
  GXNotifier::shutdown();
}

std::string GXClientManager::notificationName(const GXClientManager_Type::Notification& notification) {
  return std::to_string(static_cast<int>(notification));
}

void GXClientManager::publish(GXClientManager_Type::Notification notification, const Name& name) {
  GXClientManager_Type::NotificationData data;
  data.name = name;
  notifyClientsWithData(notification, data, false, -1, false);
}

void GXClientManager::publishData(GXClientManager_Type::Notification notification,
                                  const GXClientManager_Type::NotificationData& data, bool store) {
  notifyClientsWithData(notification, data, store, -1, false);
}

// ---- registration results -------------------------------------------------------

// ---- records -----------------------------------------------------------------------

// ---- connections and reconnection -----------------------------------------------

namespace {

std::mutex gPeriodsMutex;
GXClientManager::Periods& periodsStorage() {
  static GXClientManager::Periods periods;
  return periods;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

void GXClientManager::setPeriods(const Periods& periods) {
  std::lock_guard<std::mutex> guard(gPeriodsMutex);
  periodsStorage() = periods;
}

GXClientManager::Periods GXClientManager::periods() {
  std::lock_guard<std::mutex> guard(gPeriodsMutex);
  return periodsStorage();
}

void GXClientManager::resetClients() {
  GXMutexGuard guard(fMutex);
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
  metric.metric = {true, now(), fSettingsChangerName};
  metric.enabled = false;
  metric.event = 2;
  GXDaemonStats::submitMetric(metric);
}

void GXClientManager::cancelClientNotification(GXDaemonClient* session) {
  GXMutexGuard guard(fMutex);
  auto it = fPromptClients.find(session);
  if (it == fPromptClients.end()) return;
  GXLOG("Generic", kGXLogStatus, "canceling notification for %s\n", session->getClientName().description().c_str());
  // The last release cancels the alert; it happens on the daemon run loop.
  std::shared_ptr<void> alert = std::move(it->second);
  fPromptClients.erase(it);
  releaseAlertOnRunLoop(std::move(alert));
  considerTearingDownPotentiallyRemoteClient(session);
}

bool GXClientManager::hasPendingPromptForClient(const Name& name) {
  GXMutexGuard guard(fMutex);
  const std::string key = name.getClientKey();
  for (const auto& [session, alert] : fPromptClients) {
    if (session->getClientName().getClientKey() == key) return true;
  }
  return false;
}

GXDaemonClient* GXClientManager::findSessionForNotification(const void* alert) {
  GXMutexGuard guard(fMutex);
  for (const auto& [session, shown] : fPromptClients) {
    if (shown.get() == alert) return session;
  }
  return nullptr;
}

bool GXClientManager::repromptOneEligibleAlwaysApp() {
  GXMutexGuard guard(fMutex);
  if (kIsWatch) {
    GXLOG_ERROR("Should never be executed in this context\n");
    return false;
  }
  if (fRepromptPromptee) {
    GXLOG("Generic", kGXLogWarning, "Skipping reprompt iteration because one is already underway\n");
    return false;
  }
  std::vector<std::string> keys;
  if (!clientsStore().getKeys(keys)) {
    GXLOG_ERROR("Couldn't get keys for client dictionary\n");
    return false;
  }
  const double current = now();
  for (const std::string& key : keys) {
    GXNameValuePair entry;
    if (!fRecords->readEntry(key, entry)) continue;
    long long mask = 0;
    bool reprompt = false;
    double begin = 0;
    if (!entry.get("Authorization", mask, -1) || mask != kGXAuthorizationMaskAlways) continue;
    if (!entry.get("TrialPeriodNeedsReprompt", reprompt, -1) || !reprompt) continue;
    if (!entry.get("TrialPeriodBegin", begin, -1) || current - begin < fPeriods.repromptTrial) continue;
    Name name;
    Name::fromClientKey(key, name);
    if (name.isSystemService) {
      GXLOG_ERROR("System Service %s shouldn't be eligible for a reprompt, but is\n", name.description().c_str());
      continue;
    }
    // The manager keeps the alert until its answer: the last reference
    // going away would withdraw it from the screen.
    switch (presentTrialRepromptAlert(name)) {
      case RepromptAlertResult::kShown:
        return true;
      case RepromptAlertResult::kNoAlert:
        continue;
      case RepromptAlertResult::kNoSource:
        return false;
    }
  }
  return false;
}

void GXClientManager::onLockStateChanged(uint64_t state) {
  GXMutexGuard guard(fMutex);
  if (state == 0) fRepromptAfterUnlock = true;
}

void GXClientManager::onHomeScreenUnlocked(uint64_t state) {
  GXMutexGuard guard(fMutex);
  if (state != 1 || !fRepromptAfterUnlock) return;
  fRepromptAfterUnlock = false;
  repromptOneEligibleAlwaysApp();
}

void GXClientManager::registerSystemNotifications() {
  auto& centre = plat::SystemNotificationCenter::shared();
  std::weak_ptr<bool> alive = fAlive;
  std::shared_ptr<GXSilo> silo = clientsStore().getSilo();
  // The callbacks run on the main run loop; the work runs in the silo, where
  // the manager may already be gone.
  fRestrictionsToken = centre.addObserver(kRestrictionsNotification, [this, alive, silo](const std::string&) {
    silo->sync([this, alive] {
      if (alive.lock()) checkRestrictions(true);
    });
  });
  if (kIsWatch) return;
  fLockStateToken = centre.addObserver(kLockStateNotification, [this, alive, silo](const std::string& name) {
    const uint64_t state = plat::SystemNotificationCenter::shared().state(name).value_or(0);
    silo->async([this, alive, state] {
      if (alive.lock()) onLockStateChanged(state);
    });
  });
  if (fLockStateToken == 0) GXLOG_ERROR("Could not register for lock state kernote notification error %d\n", 1);
  fHomeScreenUnlockedToken =
      centre.addObserver(kHomeScreenUnlockedNotification, [this, alive, silo](const std::string& name) {
        const uint64_t state = plat::SystemNotificationCenter::shared().state(name).value_or(0);
        silo->async([this, alive, state] {
          if (alive.lock()) onHomeScreenUnlocked(state);
        });
      });
  if (fHomeScreenUnlockedToken == 0) {
    GXLOG_ERROR("Could not register for homescreen unlocked kernote notification error %d\n", 1);
  }
}

void GXClientManager::unregisterSystemNotifications() {
  auto& centre = plat::SystemNotificationCenter::shared();
  for (uint64_t* token : {&fRestrictionsToken, &fLockStateToken, &fHomeScreenUnlockedToken}) {
    if (*token) centre.removeObserver(*token);
    *token = 0;
  }
}

// ---- service usage, stop checks, technology enablement ---------------------------

void GXClientManager::ImproveAccuracyNotification::markShown(double time) {
  lastNotificationTime = time;
  GXDaemonCache::instance()->set(technology == kGXClientManagerTechnologyWifi
                                     ? "lastWifiImproveAccuracyNotification"
                                     : "lastBluetoothImproveAccuracyNotification",
                                 time);
  GXDaemonCache::instance()->store();
}

void GXClientManager::ImproveAccuracyNotification::setNotification(std::shared_ptr<void> alert) {
  std::shared_ptr<void> previous = std::move(notification);
  notification = std::move(alert);
  releaseAlertOnRunLoop(std::move(previous));
}

void GXClientManager::ImproveAccuracyNotification::clear() {
  GXLOG("Generic", kGXLogStatus, "clear %s improve accuracy notification\n",
        GXClientManager_Type::technologyName(technology));
  releaseAlertOnRunLoop(std::move(notification));
  notification.reset();
}

void GXClientManager::ensureTechnologyEnabled(int technology, GXDaemonClient* session) {
  GXMutexGuard guard(fMutex);
  if (kIsWatch || fAirplaneMode || !session) return;
  ImproveAccuracyNotification* element = nullptr;
  for (ImproveAccuracyNotification& candidate : fImproveAccuracyNotifications) {
    if (candidate.technology == technology) element = &candidate;
  }
  if (!element) {
    GXLOG_ERROR("ImproveAccuracyNotification object not created for technology, %s\n",
                GXClientManager_Type::technologyName(technology));
    return;
  }
  const bool radioOff = technology == kGXClientManagerTechnologyWifi ? fWifiOff : fBluetoothOff;
  if (!element->isDue(now()) || !radioOff) return;
  GXAppMonitor_Type::NotificationData foreground;
  bool known = false;
  GXAppMonitor::doSync([&](GXAppMonitor* monitor) {
    if (monitor) known = monitor->getForegroundApp(foreground);
  });
  if (!known || foreground.pid != session->getPid()) return;
  if (hasPendingPromptForClient(session->getClientName()) || element->notification) return;
  GXLOG("Generic", kGXLogStatus, "post improve accuracy notification, technology, %s, client, %s\n",
        GXClientManager_Type::technologyName(technology), session->getClientName().description().c_str());
  UserAlert alert = createImproveAccuracyAlert(technology);
  if (!alert) return;
  std::shared_ptr<plat::RunLoopSource> source =
      createAlertRunLoopSource(alert, &GXClientManager::onImproveAccuracyPrefsNotification);
  if (!source) {
    releaseAlertOnRunLoop(alert);
    return;
  }
  element->setNotification(alert);
  addAlertSource(source);
}

GXClientManager::UserAlert GXClientManager::createImproveAccuracyAlert(int technology) {
  GXMutexGuard guard(fMutex);
  plat::alert::Alert::Options options;
  if (technology != kGXClientManagerTechnologyWifi && technology != kGXClientManagerTechnologyBluetooth) return nullptr;
  options.header = localizedText("LOCATION_ACCURACY", nullptr);
  options.message = localizedText(technology == kGXClientManagerTechnologyWifi ? "IMPROVE_LOCATION_ACCURACY_WIFI"
                                                                               : "IMPROVE_LOCATION_ACCURACY_BLUETOOTH",
                                  nullptr);
  options.defaultButton = localizedText("OK", nullptr);
  options.alternateButton = localizedText("SETTINGS", nullptr);
  options.pendingDuringSetup = true;
  return plat::alert::Alert::create(options);
}

// ---- installation checks and migration -------------------------------------------

// ---- reactions to notifications -----------------------------------------------------

void GXClientManager::onKernoteNotification(int32_t notification) {
  switch (notification) {
    case 0:
      checkLocationServicesEnabledState();
      return;
    case 1: {
      GXMutexGuard guard(fMutex);
      GXLOG("Generic", kGXLogStatus, "Keep Apps Up To Date changed\n");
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
  checkLocationServicesEnabledState();
  checkRestrictions(true);
}

void GXClientManager::onAppMonitorNotification(int32_t notification, const GXAppMonitor_Type::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  static const char* const kLabels[] = {"Unknown", "Terminated", "BackgroundTaskSuspended", "BackgroundRunning",
                                        "ForegroundRunning", "ProcessServer", "ForegroundRunningObscured",
                                        "Registered", "Unregistered", "AppSwitcherQuitApp",
                                        "ForegroundRunningForSomeTime"};
  const char* notificationLabel = notification >= 0 && notification <= 10 ? kLabels[notification] : "Unknown";
  if (notification == GXAppMonitor_Type::kNotificationAppSwitcherQuitApp) {
    Name name;
    name.setBundleId(data.bundleId);
    const std::string key = name.getClientKey();
    GXNameValuePair entry;
    if (!fRecords->readEntry(key, entry)) return;
    entry.set("AppSwitcherQuitAppTime", now());
    fRecords->writeEntry(key, entry);
    fRecords->storeNow();
    GXLOG("Generic", kGXLogStatus, "User force quit '%s'\n", name.description().c_str());
    return;
  }
  if (notification == GXAppMonitor_Type::kNotificationRegistered ||
      notification == GXAppMonitor_Type::kNotificationUnregistered) {
    GXLOG("Generic", kGXLogStatus, "AppMonitor notification, %d, %s, pid, %d, bundleId, %s\n", notification,
          notificationLabel, data.pid, data.bundleId.c_str());
    checkAppInstallationStatus();
    return;
  }
  if (notification != GXAppMonitor_Type::kNotificationBackgroundTaskSuspended &&
      notification != GXAppMonitor_Type::kNotificationBackgroundRunning &&
      notification != GXAppMonitor_Type::kNotificationForegroundRunning &&
      notification != GXAppMonitor_Type::kNotificationForegroundRunningObscured) {
    return;
  }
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
        handleDisconnection(connection);
        break;
      case GXAppMonitor_Type::kNotificationForegroundRunning:
        session->enteredForeground();
        break;
      default:
        session->enteredBackground();
    }
  }
}

void GXClientManager::onAirplaneModeNotification(bool airplaneMode) {
  GXMutexGuard guard(fMutex);
  fAirplaneMode = airplaneMode;
  if (airplaneMode) return;
  const double current = now();
  for (ImproveAccuracyNotification& element : fImproveAccuracyNotifications) element.markShown(current);
}

void GXClientManager::onWifiServiceNotification(bool power) {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "wifi power state, %d.\n", power ? 1 : 0);
  fWifiOff = !power;
  if (!power) return;
  GXLOG("Generic", kGXLogStatus, "wifi enabled\n");
  clearImproveAccuracyNotification(kGXClientManagerTechnologyWifi);
}

void GXClientManager::onBluetoothServiceNotification(bool power) {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "bluetooth power state, %d.\n", power ? 1 : 0);
  fBluetoothOff = !power;
  if (!power) return;
  GXLOG("Generic", kGXLogStatus, "bluetooth enabled\n");
  clearImproveAccuracyNotification(kGXClientManagerTechnologyBluetooth);
}

// The radio came on: its offer to turn it on is moot.
void GXClientManager::clearImproveAccuracyNotification(int technology) {
  for (ImproveAccuracyNotification& element : fImproveAccuracyNotifications) {
    if (element.technology != technology) continue;
    element.clear();
    break;
  }
}

// ---- per-client queries ---------------------------------------------------------------

void GXClientManager::setSettingsChangerName(const std::string& name) {
  GXMutexGuard guard(fMutex);
  fSettingsChangerName = name;
}

bool GXClientManager::getClientNameForExecutable(const std::string& executable, Name& name) {
  name = Name();
  if (executable.empty()) return false;
  // An application's executable lies inside its ".app" folder under the
  // applications folder; the registry must know that folder under the
  // identifier its Info.plist declares.
  const std::string applications = plat::paths::map(plat::apps::kApplicationsPath) + "/";
  if (startsWith(executable, applications.c_str())) {
    const std::string rest = executable.substr(applications.size());
    const size_t slash = rest.find('/');
    const std::string folder = rest.substr(0, slash);
    if (slash != std::string::npos && folder.size() > 4 && folder.compare(folder.size() - 4, 4, ".app") == 0) {
      const std::string bundlePath = applications + folder;
      plat::ValueRef info = plat::plist::readFile(bundlePath + "/Info.plist");
      plat::ValueRef identifier = info && info->is(plat::Kind::Dictionary) ? info->entry("BundleIdentifier") : nullptr;
      if (identifier && identifier->is(plat::Kind::String) && !identifier->str().empty()) {
        auto record = plat::apps::findApplication(identifier->str());
        if (record && record->bundlePath == bundlePath) {
          name.setBundleId(identifier->str());
          name.executable = executable;
          GXLOG("Generic", kGXLogStatus, "Setting bundle ID %s and executable %s\n", name.description().c_str(),
                executable.c_str());
          return true;
        }
      }
    }
  }
  name.executable = executable;
  GXLOG("Generic", kGXLogStatus, "Setting executable %s\n", executable.c_str());
  return true;
}

bool GXClientManager::getClientNameForConnection(const GXConnection& connection, Name& name) {
  return getClientNameForExecutable(connection.getAuditToken().executablePath(), name);
}

bool GXClientManager::getClientNameFromPid(pid_t pid, Name& name) {
  name = Name();
  if (pid <= 0) return false;
  std::error_code error;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return false;
  return getClientNameForExecutable(exe.string(), name);
}

namespace GXClientManager_Type {
std::unique_ptr<Client> Client::create(Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  GXClientManager* local = nullptr;
  {
    std::lock_guard<std::mutex> guard(gInstanceMutex);
    auto live = liveManagers().find(silo.get());
    if (live != liveManagers().end()) local = live->second;
  }
  // In the manager's own silo (its sessions): bound to that manager.
  if (local && silo->isInside()) return std::make_unique<Client>(local, std::move(silo), std::move(callback), context);
  return std::make_unique<Client>("GXClientManager", std::move(silo), std::move(callback), context);
}
}  // namespace GXClientManager_Type

// ---- authorization requests and prompts ----

namespace {

using GXClientManager_Type::AuthorizationRequestType;

// English texts for the alert keys, used when the daemon's string table
// has none. "%@" stands for the display name.
const char* defaultAlertText(const std::string& key) {
  static const std::map<std::string, const char*> texts = {
      {"LOCATION_CLIENT_PERMISSION_WHENINUSE", "Let \xe2\x80\x9c%@\xe2\x80\x9d use your location while you use it?"},
      {"LOCATION_CLIENT_PERMISSION_ALWAYS", "Let \xe2\x80\x9c%@\xe2\x80\x9d use your location, also when you are not using it?"},
      {"LOCATION_CLIENT_PERMISSION_REPROMPT",
       "\xe2\x80\x9c%@\xe2\x80\x9d has used your location in the background. Keep allowing it?"},
      {"LOCATION_CLIENT_PERMISSION_UPGRADE_WHENINUSE_ALWAYS",
       "Let \xe2\x80\x9c%@\xe2\x80\x9d use your location also when you are not using it?"},
      {"LOCATION_DISABLED", "Location services are off. Turn them on so that \xe2\x80\x9c%@\xe2\x80\x9d can find you"},
      {"DONT_ALLOW", "Don\xe2\x80\x99t Allow"},
      {"LOCATION_CLIENT_PERMISSION_OK", "Allow"},
      {"LOCATION_CLIENT_PERMISSION_CANCEL", "Not Now"},
      {"SETTINGS", "Settings"},
      {"CONTINUE", "Continue"},
      {"LOCATION_DISABLED_SETTINGS", "Settings"},
      {"LOCATION_DISABLED_CANCEL", "Cancel"},
  };
  auto it = texts.find(key);
  return it == texts.end() ? nullptr : it->second;
}

// Settings addresses: a scheme, then printable text without spaces.
bool isValidSettingsAddress(const std::string& address) {
  const size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    if (!std::isalpha(static_cast<unsigned char>(c)) && (i == 0 || (!std::isdigit(static_cast<unsigned char>(c)) &&
                                                                    c != '+' && c != '-' && c != '.'))) {
      return false;
    }
  }
  for (char c : address) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return false;
  }
  return true;
}

std::mutex gLauncherMutex;

GXClientManager::PreferencesLauncher& launcherSlot() {
  static GXClientManager::PreferencesLauncher launcher;
  return launcher;
}

const std::shared_ptr<plat::ConcurrentQueue>& preferencesQueue() {
  static const std::shared_ptr<plat::ConcurrentQueue> queue =
      plat::ConcurrentQueue::create("com.zarvo.geofixd.preferences");
  return queue;
}

}  // namespace

std::string GXClientManager::localizedText(const char* key, const std::string* argument) {
  std::optional<std::string> text = GXLocalization::instance()->copyString(key);
  if (!text) {
    const char* fallback = defaultAlertText(key);
    text = fallback ? std::string(fallback) : std::string(key);
  }
  if (!argument) return *text;
  // The display name is data: it replaces the one placeholder and is never
  // read as a format itself.
  for (const char* placeholder : {"%@", "%1$@", "%s"}) {
    const size_t at = text->find(placeholder);
    if (at != std::string::npos) return text->substr(0, at) + *argument + text->substr(at + std::strlen(placeholder));
  }
  return *text + " " + *argument;
}

bool GXClientManager::isVendedInstance() const {
  std::lock_guard<std::mutex> guard(gInstanceMutex);
  return gInstance == this;
}

std::optional<std::string> GXClientManager::copyClientDisplayName(const Name& name) {
  auto fromBundle = [](const std::string& path) -> std::optional<std::string> {
    auto bundle = GXLocalization::Bundle::open(path);
    if (!bundle) return std::nullopt;
    std::optional<std::string> text = GXLocalization::instance()->copyStringFromBundle(bundle, "DisplayName");
    if (!text) GXLOG("Generic", kGXLogWarning, "could not get localized string '%s'!\n", "DisplayName");
    return text;
  };
  if (!name.bundleId.empty()) {
    if (auto app = plat::apps::findApplication(name.bundleId); app && !app->displayName.empty()) return app->displayName;
    if (std::optional<std::string> path = GXAppMonitor::getBundlePath(name.bundleId)) return fromBundle(*path);
    return std::nullopt;
  }
  if (!name.bundlePath.empty()) {
    if (std::optional<std::string> text = fromBundle(name.bundlePath)) return text;
  }
  return std::string();
}

std::optional<std::string> GXClientManager::copyClientPurposeForRegistrationResult(const Name& name, int32_t result) {
  if (result != kGXClientRegistrationResultAllowedAlways && result != kGXClientRegistrationResultAllowedWhenInUse) {
    GXLOG_ERROR("Requesting client (%s) purpose for unsupported registration type %d\n", name.description().c_str(),
                result);
    return std::nullopt;
  }
  std::shared_ptr<const GXLocalization::Bundle> bundle;
  if (!name.bundleId.empty()) {
    if (std::optional<std::string> path = GXAppMonitor::getBundlePath(name.bundleId)) {
      bundle = GXLocalization::Bundle::open(*path);
    }
  }
  if (!bundle && !name.bundlePath.empty()) bundle = GXLocalization::Bundle::open(name.bundlePath);
  if (bundle) {
    const std::vector<const char*> keys =
        result == kGXClientRegistrationResultAllowedWhenInUse
            ? std::vector<const char*>{"GXLocationWhenInUseUsageDescription"}
            : std::vector<const char*>{"GXLocationAlwaysUsageDescription", "GXLocationUsageDescription"};
    for (const char* key : keys) {
      if (std::optional<std::string> text = GXLocalization::instance()->copyStringFromBundle(bundle, key)) {
        GXLOG("Generic", kGXLogStatus, "purpose string from %s's bundle: '%s'\n", name.description().c_str(),
              GXLogBounded(*text).c_str());
        return text;
      }
    }
  }
  GXNameValuePair entry;
  {
    GXMutexGuard guard(fMutex);
    fRecords->readEntry(name.getClientKey(), entry);
  }
  std::string purpose;
  if (entry.get("Purpose", purpose, -1)) {
    GXLOG("Generic", kGXLogStatus, "purpose string from %s's property: '%s'\n", name.description().c_str(),
          GXLogBounded(purpose).c_str());
    return purpose;
  }
  GXLOG("Generic", kGXLogStatus, "unable to copy purpose string from client '%s'\n", name.description().c_str());
  return std::nullopt;
}

GXClientManager::UserAlert GXClientManager::createAuthorizationAlert(const Name& name, int32_t type) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  const char* header = nullptr;
  const char* alternate = nullptr;
  const char* other = nullptr;
  int32_t purposeFor = kGXClientRegistrationResultAllowedAlways;
  switch (type) {
    case GXClientManager_Type::kAuthorizationRequestWhenInUse:
      header = "LOCATION_CLIENT_PERMISSION_WHENINUSE", alternate = "DONT_ALLOW", other = "LOCATION_CLIENT_PERMISSION_OK";
      purposeFor = kGXClientRegistrationResultAllowedWhenInUse;
      break;
    case GXClientManager_Type::kAuthorizationRequestAlways:
    case GXClientManager_Type::kAuthorizationRequestOnDemand:
      header = "LOCATION_CLIENT_PERMISSION_ALWAYS", alternate = "DONT_ALLOW", other = "LOCATION_CLIENT_PERMISSION_OK";
      break;
    case GXClientManager_Type::kAuthorizationRequestTrialReprompt:
      header = "LOCATION_CLIENT_PERMISSION_REPROMPT", alternate = "SETTINGS", other = "CONTINUE";
      break;
    case GXClientManager_Type::kAuthorizationRequestUpgradeToAlways:
      header = "LOCATION_CLIENT_PERMISSION_UPGRADE_WHENINUSE_ALWAYS", alternate = "LOCATION_CLIENT_PERMISSION_CANCEL",
      other = "LOCATION_CLIENT_PERMISSION_OK";
      break;
    default:
      return nullptr;
  }
  std::optional<std::string> displayName = copyClientDisplayName(name);
  if (!displayName) return nullptr;
  plat::alert::Alert::Options options;
  options.header = localizedText(header, &*displayName);
  options.message = GXLogBounded(copyClientPurposeForRegistrationResult(name, purposeFor).value_or(""), kMaxAlertText);
  options.alternateButton = localizedText(alternate);
  options.otherButton = localizedText(other);
  options.noDefaultButton = true;
  options.pendingDuringSetup = true;
  return plat::alert::Alert::create(options);
}

GXClientManager::UserAlert GXClientManager::createReenablePromptAlert(const Name& name) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  std::optional<std::string> displayName = copyClientDisplayName(name);
  if (!displayName) return nullptr;
  plat::alert::Alert::Options options;
  options.header = localizedText("LOCATION_DISABLED", &*displayName);
  options.message = GXLogBounded(
      copyClientPurposeForRegistrationResult(name, getClientStaticRegistrationResult(name)).value_or(""), kMaxAlertText);
  options.defaultButton = localizedText("LOCATION_DISABLED_CANCEL");
  options.alternateButton = localizedText("LOCATION_DISABLED_SETTINGS");
  options.pendingDuringSetup = true;
  return plat::alert::Alert::create(options);
}

std::shared_ptr<plat::RunLoopSource> GXClientManager::createAlertRunLoopSource(const UserAlert& alert,
                                                                              AlertAnswerHandler handler) {
  if (!alert || !handler) return nullptr;
  std::weak_ptr<bool> alive = fAlive;
  std::shared_ptr<GXSilo> silo = clientsStore().getSilo();
  GXClientManager* self = this;
  // The trampoline: on the main thread, hop synchronously into the silo and
  // answer there while this manager (and, when vended, its service) lives.
  return alert->createRunLoopSource([self, alive, silo, handler](plat::alert::Alert& shown, unsigned long flags) {
    silo->assertOutside();
    plat::alert::Alert* raw = &shown;
    silo->sync([&] {
      if (!alive.lock()) return;
      if (self->isVendedInstance() && !GXServiceVendor::isServiceRunning("GXClientManager")) return;
      (self->*handler)(raw, flags);
    });
  });
}

void GXClientManager::addAlertSource(const std::shared_ptr<plat::RunLoopSource>& source) {
  if (!source) return;
  plat::RunLoop* loop = GXCommonHasRunLoop() ? GXCommonGetRunLoop() : &plat::RunLoop::main();
  loop->addSource(source);
}

void GXClientManager::releaseAlertOnRunLoop(std::shared_ptr<void> alert) {
  if (!alert) return;
  // The main queue runs on the daemon run loop, after the handler in progress.
  plat::SerialQueue::main()->async([alert = std::move(alert)]() mutable { alert.reset(); });
}

void GXClientManager::showAuthorizationAlert(GXDaemonClient* session, AuthorizationRequestType type,
                                             const UserAlert& alert, AlertAnswerHandler handler) {
  std::shared_ptr<plat::RunLoopSource> source = createAlertRunLoopSource(alert, handler);
  if (!source) return;  // no alert, or no source: nothing is recorded
  session->setAuthorizationRequested(type);
  addAlertSource(source);
  fPromptClients[session] = alert;
  publish(GXClientManager_Type::kNotificationAuthorization, session->getClientName());
}

int32_t GXClientManager::requestClientAuthorization(GXDaemonClient* session, AuthorizationRequestType type) {
  GXMutexGuard guard(fMutex);
  GXASSERT(session != nullptr);
  const Name name = session->getClientName();
  const int32_t staticResult = getClientStaticRegistrationResult(name);
  const bool showPrompt = session->getAndClearShowLocationPrompt();
  const bool promptsAllowed = session->locationPromptsAllowed();

  if (staticResult == kGXClientRegistrationResultFailedUserDenied && (kIsWatch || !(promptsAllowed && showPrompt))) {
    return kGXClientRegistrationResultFailedUserDenied;
  }
  if (fAuthorizations->settingsFrozenByRestrictions()) {
    const int32_t effective = getClientEffectiveRegistrationResult(name);
    if (effective == kGXClientRegistrationResultAllowedAlways || effective == kGXClientRegistrationResultAllowedWhenInUse) {
      return effective;
    }
    GXLOG("Generic", kGXLogStatus, "location services settings are frozen by restrictions - denying %s\n",
          name.description().c_str());
    return kGXClientRegistrationResultFailedUserDenied;
  }
  if (fAuthorizations->locationServicesState() == kGXLocationServicesDisabled) {
    if (kIsWatch || !promptsAllowed) return kGXClientRegistrationResultFailedUserDenied;
    const bool wanted = showPrompt || (session->getAndClearEnablePromptAllowance() &&
                                       getPromptedSettingsCount(name) < fNumEnablePromptsPerApplication);
    if (!wanted) return kGXClientRegistrationResultFailedUserDenied;
    // The type is recorded on the session while the alert is up; a type
    // that is not one of ours cannot be.
    if (type < GXClientManager_Type::kAuthorizationRequestWhenInUse ||
        type > GXClientManager_Type::kAuthorizationRequestEnableLocationServices) {
      GXLOG_ERROR("Unrecognized/invalid request type: %d\n", static_cast<int>(type));
      return kGXClientRegistrationResultFailedUserDenied;
    }
    if (hasPendingPromptForClient(name)) {
      GXLOG("Generic", kGXLogStatus, "already presenting re-enable prompt for %s\n", name.description().c_str());
      return kGXClientRegistrationResultFailedUserDenied;
    }
    GXLOG("Generic", kGXLogStatus, "presenting re-enable prompt for %s\n", name.getClientKey().c_str());
    showAuthorizationAlert(session, type, createReenablePromptAlert(name), &GXClientManager::onClientPrefsNotification);
    return kGXClientRegistrationResultFailedUserDenied;
  }

  if (staticResult != kGXClientRegistrationResultAllowedWhenInUse &&
      staticResult != kGXClientRegistrationResultFailedUserDenied &&
      staticResult != kGXClientRegistrationResultFailedUnavailable) {
    return staticResult;
  }
  if (kIsWatch) return kGXClientRegistrationResultFailedUserDenied;
  if (hasPendingPromptForClient(name)) {
    GXLOG("Generic", kGXLogStatus, "%s authorization in progress\n", name.description().c_str());
    return staticResult;
  }
  for (const DaemonAppCoupling& coupling : fAuthorizations->daemonAppCouplings()) {
    const bool matches = (!name.bundleId.empty() && coupling.applicationBundleId == name.bundleId) ||
                         (!name.bundlePath.empty() && coupling.serviceBundlePath == name.bundlePath);
    if (!matches) continue;
    const bool appDenied = getClientStaticRegistrationResult(Name("", coupling.applicationBundleId, "")) ==
                           kGXClientRegistrationResultFailedUserDenied;
    const bool daemonDenied = getClientStaticRegistrationResult(Name("", "", coupling.serviceBundlePath)) ==
                              kGXClientRegistrationResultFailedUserDenied;
    if (appDenied || daemonDenied) {
      GXLOG("Generic", kGXLogWarning, "Auto-denying %s because %s is already denied: app denied %d daemon denied %d\n",
            name.getClientKey().c_str(), coupling.displayName.c_str(), appDenied ? 1 : 0, daemonDenied ? 1 : 0);
      setClientAuthorization(name, kGXClientAuthorizationStatusDenied, nullptr);
      return kGXClientRegistrationResultFailedUserDenied;
    }
  }
  if (fAuthorizations->locationServicesState() != kGXLocationServicesEnabled) return staticResult;
  switch (type) {
    case GXClientManager_Type::kAuthorizationRequestWhenInUse:
    case GXClientManager_Type::kAuthorizationRequestAlways:
    case GXClientManager_Type::kAuthorizationRequestUpgradeToAlways:
      GXLOG("Generic", kGXLogStatus, "request type %d for %s\n", static_cast<int>(type), name.getClientKey().c_str());
      showAuthorizationAlert(session, type, createAuthorizationAlert(name, type),
                             &GXClientManager::onClientUserNotification);
      break;
    case GXClientManager_Type::kAuthorizationRequestOnDemand: {
      const std::string description = name.description();
      plat::syslog::write(plat::syslog::kNotice,
                          "ERROR: " + description +
                              " is depending on legacy on-demand authorization, which is not supported for new apps\n");
      GXLOG("Generic", kGXLogStatus,
            "ERROR: %s is depending on legacy on-demand authorization, which is not supported for new apps\n",
            description.c_str());
      break;
    }
    case GXClientManager_Type::kAuthorizationRequestEnableLocationServices:
      GXLOG("Generic", kGXLogStatus, "Client %s requested a big switch prompt, but the big switch is already on\n",
            name.description().c_str());
      break;
    default:
      GXLOG_ERROR("Unrecognized/invalid request type: %d\n", static_cast<int>(type));
      break;
  }
  return staticResult;
}

void GXClientManager::onClientUserNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  GXMutexGuard guard(fMutex);
  GXDaemonClient* session = findSessionForNotification(alert);
  if (!session) {
    GXLOG_ERROR("received notification for unknown client\n");
    return;
  }
  const Name name = session->getClientName();
  auto shown = fPromptClients.find(session);
  releaseAlertOnRunLoop(std::move(shown->second));
  fPromptClients.erase(shown);
  // Read before a remote proxy may be torn down. Also cleared when the alert
  // went away unanswered: the session's next request must be able to prompt
  // again instead of finding this one still in flight.
  const int32_t type = session->getAndClearAuthorizationRequested();
  considerTearingDownPotentiallyRemoteClient(session);
  const unsigned long answer = responseFlags & plat::alert::kResponseMask;
  if (answer == plat::alert::kResponseCancel) {
    GXLOG("Generic", kGXLogWarning, "no user response to client %s (flags 0x%lx)\n", name.description().c_str(),
          responseFlags);
    return;
  }
  const bool refused = (answer & 1) != 0;
  switch (type) {
    case GXClientManager_Type::kAuthorizationRequestAlways:
    case GXClientManager_Type::kAuthorizationRequestOnDemand:
    case GXClientManager_Type::kAuthorizationRequestTrialReprompt:
      setClientAuthorization(name, refused ? kGXClientAuthorizationStatusDenied : kGXClientAuthorizationStatusAuthorizedAlways,
                             nullptr);
      break;
    case GXClientManager_Type::kAuthorizationRequestUpgradeToAlways:
      if (!refused) setClientAuthorization(name, kGXClientAuthorizationStatusAuthorizedAlways, nullptr);
      break;
    case GXClientManager_Type::kAuthorizationRequestWhenInUse:
      setClientAuthorization(
          name, refused ? kGXClientAuthorizationStatusDenied : kGXClientAuthorizationStatusAuthorizedWhenInUse, nullptr);
      break;
    default:
      GXLOG_ERROR("Received response (%s) for invalid/unrecognized response type (%d)\n", refused ? "NO" : "YES",
                  static_cast<int>(type));
      break;
  }
}

void GXClientManager::onClientPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  GXMutexGuard guard(fMutex);
  GXDaemonClient* session = findSessionForNotification(alert);
  if (!session) {
    GXLOG_ERROR("received notification for unknown client\n");
    return;
  }
  (void)session->getAndClearAuthorizationRequested();
  const Name name = session->getClientName();
  switch (responseFlags & plat::alert::kResponseMask) {
    case plat::alert::kResponseAlternate:
      openPreferences(kLocationPrivacySettingsAddress);
      incrementPromptedSettingsCount(name);
      break;
    case plat::alert::kResponseDefault:
    case plat::alert::kResponseOther:
      incrementPromptedSettingsCount(name);
      break;
    default:
      GXLOG("Generic", kGXLogWarning, "no user response to client %s (flags 0x%lx)\n", name.description().c_str(),
            responseFlags);
      break;
  }
  auto shown = fPromptClients.find(session);
  if (shown != fPromptClients.end()) {
    releaseAlertOnRunLoop(std::move(shown->second));
    fPromptClients.erase(shown);
  }
  considerTearingDownPotentiallyRemoteClient(session);
}

GXClientManager::RepromptAlertResult GXClientManager::presentTrialRepromptAlert(const Name& name) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  UserAlert alert = createAuthorizationAlert(name, GXClientManager_Type::kAuthorizationRequestTrialReprompt);
  if (!alert) {
    GXLOG_ERROR("Could not create trial period reprompt notification for %s\n", name.description().c_str());
    return RepromptAlertResult::kNoAlert;
  }
  std::shared_ptr<plat::RunLoopSource> source =
      createAlertRunLoopSource(alert, &GXClientManager::onClientTrialRepromptNotification);
  if (!source) {
    GXLOG_ERROR("Could not create runloop source for trial period reprompt notification for %s\n",
                name.description().c_str());
    releaseAlertOnRunLoop(std::move(alert));
    return RepromptAlertResult::kNoSource;
  }
  GXLOG("Generic", kGXLogStatus, "Creating trial period reprompt notification for %s\n", name.description().c_str());
  fRepromptPromptee = name;
  fRepromptAlert = alert;
  addAlertSource(source);
  return RepromptAlertResult::kShown;
}

void GXClientManager::onClientTrialRepromptNotification(plat::alert::Alert*, unsigned long responseFlags) {
  // The store and the promptee are the manager's: taken under its mutex too.
  GXMutexGuard guard(fMutex);
  if (!fRepromptPromptee) {
    GXLOG_ERROR("Received trial reprompt notification without a designated promptee\n");
    return;
  }
  const Name promptee = *fRepromptPromptee;
  const unsigned long answer = responseFlags & plat::alert::kResponseMask;
  if (answer == plat::alert::kResponseCancel) {
    GXLOG("Generic", kGXLogWarning, "No user response to client %s (flags 0x%lx)\n", promptee.description().c_str(),
          responseFlags);
  } else {
    if (answer == plat::alert::kResponseAlternate) {
      GXLOG("Generic", kGXLogStatus, "User has selected 'settings' on reprompt for %s... taking them there\n",
            promptee.description().c_str());
      openPreferences((std::string(kLocationPrivacySettingsAddress) + "#" + promptee.getClientKey()).c_str());
    } else {
      GXLOG("Generic", kGXLogStatus, "User has authorized continued access for %s at reprompt\n",
            promptee.description().c_str());
    }
    const std::string key = promptee.getClientKey();
    GXNameValuePair entry;
    fRecords->readEntry(key, entry);
    entry.remove("TrialPeriodBegin", -1);
    entry.set("TrialPeriodNeedsReprompt", false);
    fRecords->writeEntry(key, entry);
    fRecords->storeNow();
  }
  releaseAlertOnRunLoop(std::move(fRepromptAlert));
  fRepromptAlert.reset();
  fRepromptPromptee.reset();
}

void GXClientManager::onImproveAccuracyPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags) {
  GXMutexGuard guard(fMutex);
  ImproveAccuracyNotification* element = nullptr;
  for (ImproveAccuracyNotification& candidate : fImproveAccuracyNotifications) {
    if (candidate.notification && candidate.notification.get() == static_cast<const void*>(alert)) element = &candidate;
  }
  if (!element) {
    GXLOG_ERROR("ImproveAccuracyNotification object not created for notification, %p\n", static_cast<void*>(alert));
    return;
  }
  const bool wifi = element->technology == kGXClientManagerTechnologyWifi;
  const unsigned long answer = responseFlags & plat::alert::kResponseMask;
  if (answer == plat::alert::kResponseCancel) {
    GXLOG("Generic", kGXLogWarning, "no user response for improve accuracy prefs notification %s (flags 0x%lx)\n",
          wifi ? "Wifi" : "Bluetooth", responseFlags);
  } else {
    if (answer == plat::alert::kResponseAlternate) openPreferences(wifi ? "prefs:root=WIFI" : "prefs:root=Bluetooth");
    element->markShown(now());
  }
  releaseAlertOnRunLoop(std::move(element->notification));
  element->notification.reset();
}

void GXClientManager::setPreferencesLauncher(PreferencesLauncher launcher) {
  std::lock_guard<std::mutex> guard(gLauncherMutex);
  launcherSlot() = std::move(launcher);
}

void GXClientManager::openPreferences(const char* address) {
  GXLOG("Generic", kGXLogStatus, "open preferences with url, %s\n", address ? address : "");
  const std::string text = address ? address : "";
  if (!isValidSettingsAddress(text)) {
    GXLOG_ERROR("Couldn't create Preferences URL, %s\n", text.c_str());
    return;
  }
  PreferencesLauncher launcher;
  {
    std::lock_guard<std::mutex> guard(gLauncherMutex);
    launcher = launcherSlot();
  }
  // The address is one argument of a vector; it never reaches a shell.
  preferencesQueue()->async([launcher, text] {
    if (launcher) {
      launcher({text});
    } else {
      GXLOG("Generic", kGXLogStatus, "no settings application on this device; address %s\n", text.c_str());
    }
  });
}

void GXClientManager::considerTearingDownPotentiallyRemoteClient(GXDaemonClient* session) {
  GXMutexGuard guard(fMutex);
  if (!session || !session->isRemoteClientProxy() || fPromptClients.count(session) > 0) return;
  // Remote authorization providers exist only with a paired watch, which
  // this device never has: a remote-looking session holds none.
  GXLOG_ERROR("PROMPTSYNC: Found a client that appears remote, but they aren't in fPromptClients, client, %s\n",
              session->getClientName().getClientKey().c_str());
}

void GXClientManager::reduceAccuracy(GXClientLocation& location) {
  GXMutexGuard guard(fMutex);
  if (!fAccuracyReduction) fAccuracyReduction = std::make_unique<GXAccuracyReduction>();
  fAccuracyReduction->reduceAccuracy(location);
}

void GXClientManager::setWifiAccessPointLocationService(std::unique_ptr<GXWifiAccessPointLocationService> service) {
  GXMutexGuard guard(fMutex);
  if (!fAccuracyReduction) fAccuracyReduction = std::make_unique<GXAccuracyReduction>();
  fAccuracyReduction->setAccessPointLocationService(std::move(service));
}

// ---- GXClientRecords ----

GXPersistentStore& GXClientManager::clientsStore() { return fRecords->clientsStore(); }

const std::vector<std::string>& GXClientManager::newlyRegisteredBundles() const {
  return fRecords->newlyRegisteredBundles();
}

void GXClientManager::setStoreInterval(double interval) { fRecords->setStoreInterval(interval); }

GXNameValuePair GXClientManager::copyEntry(const std::string& clientKey) { return fRecords->copyEntry(clientKey); }

void GXClientManager::setClientPurpose(const Name& name, const char* purpose) {
  fRecords->setClientPurpose(name, purpose);
}

int GXClientManager::getPromptedSettingsCount(const Name& name) { return fRecords->getPromptedSettingsCount(name); }

void GXClientManager::incrementPromptedSettingsCount(const Name& name) {
  fRecords->incrementPromptedSettingsCount(name);
}

bool GXClientManager::hasAuthorizedClients() { return fRecords->hasAuthorizedClients(); }

plat::ValueRef GXClientManager::copyAuthorizationData() { return fRecords->copyAuthorizationData(); }

void GXClientManager::createClientRecord(const Name& name) { fRecords->createClientRecord(name); }

void GXClientManager::forgetClient(const std::string& clientKey) { fRecords->forgetClient(clientKey); }

void GXClientManager::forgetAllClients() { fRecords->forgetAllClients(); }

void GXClientManager::enumerateBundles() { fRecords->enumerateBundles(); }

bool GXClientManager::getClientMissingTime(const std::string& clientKey, double& time) {
  return fRecords->getClientMissingTime(clientKey, time);
}

void GXClientManager::setClientMissingTime(const std::string& clientKey, double time) {
  fRecords->setClientMissingTime(clientKey, time);
}

void GXClientManager::clearClientMissingTime(const std::string& clientKey) {
  fRecords->clearClientMissingTime(clientKey);
}

void GXClientManager::performMigration() { fRecords->performMigration(); }

bool GXClientManager::consumeAuthorizationUpgrade(const std::string& clientKey) {
  return fRecords->consumeAuthorizationUpgrade(clientKey);
}

// ---- GXClientAuthorizations ----

int32_t GXClientManager::locationServicesState() const { return fAuthorizations->locationServicesState(); }

void GXClientManager::markClientsAsAuthorized(const Name& name) { fAuthorizations->markClientsAsAuthorized(name); }

bool GXClientManager::isClientWhitelisted(const Name& name) { return fAuthorizations->isClientWhitelisted(name); }

GXClientRegistrationResult GXClientManager::getClientStaticRegistrationResult(const Name& name) {
  return fAuthorizations->getClientStaticRegistrationResult(name);
}

GXClientRegistrationResult GXClientManager::getClientEffectiveRegistrationResult(const Name& name) {
  return fAuthorizations->getClientEffectiveRegistrationResult(name);
}

void GXClientManager::setClientAuthorization(const Name& name, int32_t status, const char* changerName) {
  fAuthorizations->setClientAuthorization(name, status, changerName);
}

bool GXClientManager::updateStaticAuthorizationMaskForClient(const Name& name,
                                                             GXVodeduzuZictionaryUtilitiesAuthorizationMask mask,
                                                             bool createIfMissing) {
  return fAuthorizations->updateStaticAuthorizationMaskForClient(name, mask, createIfMissing);
}

void GXClientManager::updateClientAllowableAuthorizationMask(const Name& name,
                                                             GXVodeduzuZictionaryUtilitiesAuthorizationMask supported) {
  fAuthorizations->updateClientAllowableAuthorizationMask(name, supported);
}

void GXClientManager::markAlwaysAuthorizationUsedForClient(const Name& name) {
  fAuthorizations->markAlwaysAuthorizationUsedForClient(name);
}

bool GXClientManager::areSettingsFrozenByRestrictions() { return fAuthorizations->areSettingsFrozenByRestrictions(); }

void GXClientManager::cacheStatusOfClients() { fAuthorizations->cacheStatusOfClients(); }

void GXClientManager::checkRestrictions(bool refresh) { fAuthorizations->checkRestrictions(refresh); }

void GXClientManager::checkLocationServicesEnabledState() { fAuthorizations->checkLocationServicesEnabledState(); }

bool GXClientManager::areParentalControlsEnabled(bool refresh) {
  return fAuthorizations->areParentalControlsEnabled(refresh);
}

int32_t GXClientManager::registrationResultToAuthorizationStatus(int32_t result) {
  return fAuthorizations->registrationResultToAuthorizationStatus(result);
}

// ---- GXClientSessions ----

uint64_t GXClientManager::aggregateSessionVisits() const { return fSessions->aggregateSessionVisits(); }

const std::map<GXConnection*, std::unique_ptr<GXDaemonClient>>& GXClientManager::clients() const {
  return fSessions->clients();
}

size_t GXClientManager::inUseAssertionCount(const std::string& clientKey) const {
  return fSessions->inUseAssertions().count(clientKey);
}

bool GXClientManager::isLingerRequested() const { return fSessions->isLingerRequested(); }

void GXClientManager::handleNewConnection(GXConnection* connection) { fSessions->handleNewConnection(connection); }

void GXClientManager::unfileSession(GXDaemonClient* session, const std::string& key) {
  fSessions->unfileSession(session, key);
}

void GXClientManager::noteSessionRenamed(GXDaemonClient* session) { fSessions->noteSessionRenamed(session); }

void GXClientManager::handleDisconnection(GXConnection* connection) { fSessions->handleDisconnection(connection); }

void GXClientManager::disconnectAllClients() { fSessions->disconnectAllClients(); }

void GXClientManager::onWatchdogTimer() { fSessions->onWatchdogTimer(); }

void GXClientManager::markClientInUseTransition(const std::string& clientKey, const std::string& reason, bool take) {
  fSessions->markClientInUseTransition(clientKey, reason, take);
}

GXDaemonClient* GXClientManager::findClientSession(const Name& name, pid_t pid) {
  return fSessions->findClientSession(name, pid);
}

bool GXClientManager::wakeupLaunchOnDemandClient(const std::string& clientName) {
  return fSessions->wakeupLaunchOnDemandClient(clientName);
}

const std::set<GXDaemonClient*>& GXClientManager::sessionsOfClient(const std::string& key) {
  return fSessions->sessionsOfClient(key);
}

void GXClientManager::getAggregateLocationAppInfo(GXDaemonClient* session, bool include,
                                                  GXClientManager_Type::Location& out) {
  fSessions->getAggregateLocationAppInfo(session, include, out);
}

void GXClientManager::getAggregateRangeAppInfo(GXDaemonClient* session, bool include, bool& active) {
  fSessions->getAggregateRangeAppInfo(session, include, active);
}

bool GXClientManager::appInterestedIn(GXDaemonClient* session, bool include, const std::string& notificationName) {
  return fSessions->appInterestedIn(session, include, notificationName);
}

// ---- GXClientServiceUsage ----

bool GXClientManager::isAppStatusNotificationPending() const { return fUsage->isAppStatusNotificationPending(); }

void GXClientManager::updateBackgroundLocationUsage(GXDaemonClient* session, bool include) {
  fUsage->updateBackgroundLocationUsage(session, include);
}

void GXClientManager::updateRangingUsage(GXDaemonClient* session, bool include) {
  fUsage->updateRangingUsage(session, include);
}

bool GXClientManager::getKeysForServiceType(uint32_t type, const char*& startKey, const char*& stopKey) {
  return GXClientServiceUsage::getKeysForServiceType(type, startKey, stopKey);
}

const char* GXClientManager::serviceTypeName(uint32_t type) { return GXClientServiceUsage::serviceTypeName(type); }

plat::ValueRef GXClientManager::copyTechnologiesForAccuracy(double accuracy) {
  return GXClientServiceUsage::copyTechnologiesForAccuracy(accuracy);
}

bool GXClientManager::setClientServiceActiveAtTime(const Name& name, uint32_t type, bool active, bool force,
                                                   double time) {
  return fUsage->setClientServiceActiveAtTime(name, type, active, force, time);
}

void GXClientManager::setClientLocation(const Name& name, const GXClientManager_Type::Location& location) {
  fUsage->setClientLocation(name, location);
}

void GXClientManager::updateClientLocation(const Name& name, GXClientManager_Type::OneShotEventType event) {
  fUsage->updateClientLocation(name, event);
}

void GXClientManager::updateClientService(const Name& name, uint32_t type,
                                          GXClientManager_Type::OneShotEventType event) {
  fUsage->updateClientService(name, type, event);
}

void GXClientManager::markClientServiceUsed(const Name& name, uint32_t type) {
  fUsage->markClientServiceUsed(name, type);
}

bool GXClientManager::isServiceActiveOrRecent(const Name& name, uint32_t type, double interval) {
  return fUsage->isServiceActiveOrRecent(name, type, interval);
}

void GXClientManager::checkLocationStopped(bool resume) { fUsage->checkLocationStopped(resume); }

void GXClientManager::checkRegionsStopped() { fUsage->checkRegionsStopped(); }

void GXClientManager::checkSignificantLocationChangeStopped() { fUsage->checkSignificantLocationChangeStopped(); }

void GXClientManager::checkRangeStopped() { fUsage->checkRangeStopped(); }

void GXClientManager::clearClientRegions(const std::string& clientKey) { fUsage->clearClientRegions(clientKey); }

void GXClientManager::clearClientSignificantLocationChange(const std::string& clientKey) {
  fUsage->clearClientSignificantLocationChange(clientKey);
}

void GXClientManager::scheduleAppStatusEvent() { fUsage->scheduleAppStatusEvent(); }

void GXClientManager::sendAppStatusNotification() { fUsage->sendAppStatusNotification(); }

void GXClientManager::setClientRegionActive(const Name& name, int32_t regionType, bool on) {
  fUsage->setClientRegionActive(name, regionType, on);
}

void GXClientManager::setClientSignificantLocationChangeActive(const Name& name, bool on) {
  fUsage->setClientSignificantLocationChangeActive(name, on);
}

void GXClientManager::setClientSignificantLocationVisitActive(const Name& name, bool on) {
  fUsage->setClientSignificantLocationVisitActive(name, on);
}

void GXClientManager::setClientRangingActive(const Name& name, bool on) { fUsage->setClientRangingActive(name, on); }

void GXClientManager::onFenceNotification(int32_t notification, const std::string& clientKey,
                                          const std::string& regionId) {
  fUsage->onFenceNotification(notification, clientKey, regionId);
}

void GXClientManager::onBTLEFenceNotification(int32_t notification, const std::string& clientKey,
                                              const std::string& regionId, int32_t error) {
  fUsage->onBTLEFenceNotification(notification, clientKey, regionId, error);
}

bool GXClientManager::mayTakeProcessAssertion(GXDaemonClient* session) {
  return fUsage->mayTakeProcessAssertion(session);
}

bool GXClientManager::getNonSystemLocationClientKey(std::string& key) {
  return fUsage->getNonSystemLocationClientKey(key);
}

bool GXClientManager::copyNonSystemLocationClients(std::set<std::string>& out) {
  return fUsage->copyNonSystemLocationClients(out);
}

bool GXClientManager::isKnownClientKey(const std::string& key) { return fUsage->isKnownClientKey(key); }

bool GXClientManager::checkServiceStopped(const std::string& clientKey, uint32_t type) {
  return fUsage->checkServiceStopped(clientKey, type);
}

// ---- GXClientInstallationChecks ----

bool GXClientManager::hasAppInstallationCheckTimer() const {
  return fInstallationChecks->hasAppInstallationCheckTimer();
}

double GXClientManager::appInstallationCheckFireTime() const {
  return fInstallationChecks->appInstallationCheckFireTime();
}

void GXClientManager::checkAppInstallationStatus() { fInstallationChecks->checkAppInstallationStatus(); }
