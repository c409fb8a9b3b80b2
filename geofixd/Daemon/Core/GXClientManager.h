// GXClientManager: the daemon's registry of its clients (applications,
// extensions, location bundles, system executables) and the authority on
// what each may do.
//
// One manager per process, in the silo "GXClientManagerSilo", vended as
// "GXClientManager" (GXClientManagerAdapter). Everything runs in that silo
// under the manager's recursive mutex (the notifier's fMutex): every public
// operation asserts the silo on entry (assertInSilo), and those documented
// "requires the mutex" assert that the caller holds it. Other silos, tests
// too, use GXClientManager::doSync, the adapter or the silo's sync.
//
// The "clients" store (GXPersistentStore "clients", daemon cache directory,
// binary property list) maps client keys to entries. It is written every
// 600 seconds (the periodic store timer, armed after construction), at once
// when an authorization mask changes or an entry is forgotten, and at
// shutdown and retirement (storeForShutdown); it is loaded when the manager
// is made.
//
// The registration result of a client combines its stored mask, its
// allow-listing and the location-services state; every change is told to
// the authorization cache ("GXClientAuthorizationCache"), to the connected
// clients of that key and to subscribers (kNotificationAuthorization).
//
// Connections: the manager serves "com.zarvo.geofixd.registration"
// (GXConnectionServer on the silo's queue) and owns one GXDaemonClient per
// accepted connection; sessions are made and deleted only here (new
// connection, disconnection, watchdog, disconnectAllClients). A session's
// client name comes from the peer pinned at accept (executable path; the
// bundle identifier when that executable lies in a registered application).
// While a session exists the daemon status service is asked to linger (17).
// The watchdog drops sessions silent for a whole period (a check over a
// second late, after the process was stopped, judges none); clients that used
// background location when the daemon stopped keep a "crash-grace" in-use
// assertion for the grace period after the restart. The waking of the
// launch-on-demand agent matches its executable path exactly.
//
// The manager is the façade of collaborators that live beside it, in its
// silo and under its mutex, one per concern:
//   GXClientRecords          the "clients" store, its entries and migration
//   GXClientAuthorizations   registration results, masks, telling sessions and the cache
//   GXClientSessions         sessions by connection and client key, watchdog, crash grace
//   GXClientServiceUsage     service start and stop times, stop checks, app status
//   GXClientInstallationChecks  forgetting uninstalled applications after the safe harbour
//   GXClientPrompts          authorization, re-enable, reprompt and improve-accuracy alerts
//
// Periods (watchdog 180 s, crash grace 10 s, reprompt trial 259200 s, app
// status coalescing 0.1 s, installation check 60 s, safe harbour 86400 s)
// are read when a manager is made: tests shorten them with setPeriods.
//
// Allow-listing: only a name without a bundle path, connected as a process
// whose kernel-given uid (and executable) the entitlement registry grants
// "com.zarvo.geofixd.preauthorized" (GXDaemonClient::checkEntitlement).
// When several processes share the name, the one that connected last
// answers for it.
//
//   GXClientManager::doSync([](GXClientManager* manager) {
//     manager->setClientAuthorization(name, kGXClientAuthorizationStatusDenied, "com.example.settings");
//   });
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "geofixd/Daemon/Core/GXAppMonitor_Type.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXClientAuthorizations;
class GXClientInstallationChecks;
class GXClientPrompts;
class GXClientAuthSync;
class GXClientManagerUsageSyncManager;
class GXClientRecords;
class GXClientServiceUsage;
class GXClientSessions;
class GXIntersiloProxy;
namespace plat {
class RunLoopSource;
namespace alert {
class Alert;
}
}  // namespace plat
class GXConnection;
struct GXClientLocation;
class GXAccuracyReduction;
class GXWifiAccessPointLocationService;
namespace GXKernoteNotifier_Type {
class Client;
}
namespace GXWifiService_Type {
class Client;
}
namespace GXBluetoothService_Type {
class Client;
}

class GXClientManager : public GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData,
                                          char, char> {
 public:
  struct DaemonAppCoupling {
    std::string displayName;
    std::string serviceBundlePath;
    std::string applicationBundleId;
  };

  // Store timer period, seconds.
  static constexpr double kStoreInterval = 600;

  explicit GXClientManager(std::shared_ptr<GXSilo> silo);
  ~GXClientManager() override;

  // The vended manager while the service runs (GXClientManagerAdapter makes
  // it in beginService and destroys it on retirement), else null.
  static GXClientManager* instance();
  // The manager made directly in `silo` (tests), else the vended one, which
  // must live in `silo`.
  static GXClientManager* instanceForSilo(const std::shared_ptr<GXSilo>& silo);
  // Runs block with the vended manager in its silo; false when it did not run.
  static bool doSync(const std::function<void(GXClientManager*)>& block);
  // Stops the vended manager's periodic store and writes the store a last time.
  static void shutdownInstance();
  // The same for this manager, in its silo.
  void storeForShutdown();

  void shutdown() override;
  std::string notificationName(const GXClientManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXClientManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXClientManager_Type::Notification&) override { return true; }
  // Arms the periodic store (0 stops it); the write runs in the silo under the mutex.
  virtual void setStoreInterval(double interval);

  // Registration results and masks (locks unless stated).
  GXClientRegistrationResult getClientStaticRegistrationResult(const GXClientManager_Type::Name& name);
  GXClientRegistrationResult getClientEffectiveRegistrationResult(const GXClientManager_Type::Name& name);
  // The two for a port routine's caller asking for itself, allow-listed by its
  // own preauthorization only (not by a session of another user's process
  // that runs the same executable).
  GXClientRegistrationResult getCallerStaticRegistrationResult(const GXClientManager_Type::Name& name,
                                                               bool callerWhitelisted);
  GXClientRegistrationResult getCallerEffectiveRegistrationResult(const GXClientManager_Type::Name& name,
                                                                  bool callerWhitelisted);
  bool isClientWhitelisted(const GXClientManager_Type::Name& name);  // requires the mutex
  // False, storing nothing, while restrictions freeze the client states.
  bool setClientAuthorization(const GXClientManager_Type::Name& name, int32_t status, const char* changerName);
  // Deep copies of the stored client records that carry "Authorization" or
  // "SupportedAuthorizationMask", keyed by client key (empty when none
  // does); null only when the store holds no record at all.
  std::unique_ptr<GXNameValuePair> getAppsUsingLocation();
  bool updateStaticAuthorizationMaskForClient(const GXClientManager_Type::Name& name,
                                              GXVodeduzuZictionaryUtilitiesAuthorizationMask mask,
                                              bool createIfMissing);  // requires the mutex
  // `registering` is the session whose registration asks: it answers with
  // its own status, so it is not told again.
  void updateClientAllowableAuthorizationMask(const GXClientManager_Type::Name& name,
                                              GXVodeduzuZictionaryUtilitiesAuthorizationMask supported,
                                              const GXDaemonClient* registering = nullptr);
  // Writes the clients store, then tells the sessions and the cache of name
  // (and of every name whose write failed before) their authorization. A
  // failed write is logged and retried; they are told once it lands.
  void markClientsAsAuthorized(const GXClientManager_Type::Name& name);             // requires the mutex
  void markAlwaysAuthorizationUsedForClient(const GXClientManager_Type::Name& name);  // requires the mutex
  void setClientPurpose(const GXClientManager_Type::Name& name, const char* purpose);
  int getPromptedSettingsCount(const GXClientManager_Type::Name& name);
  void incrementPromptedSettingsCount(const GXClientManager_Type::Name& name);
  bool hasAuthorizedClients();
  // Entries holding "Authorization" or "SupportedAuthorizationMask"; nullptr when none.
  plat::ValueRef copyAuthorizationData();
  bool areSettingsFrozenByRestrictions();

  // Records.
  void createClientRecord(const GXClientManager_Type::Name& name);
  void forgetClient(const std::string& clientKey);
  void forgetAllClients();
  // System-service location bundles get their entries.
  void enumerateBundles();

  // ---- connections and reconnection ----
  // Periods of the manager's timers, seconds. Read when a manager is made;
  // tests shorten them before making one.
  struct Periods {
    double watchdog = 180;               // between checks of the connections' liveness
    double crashGrace = 10;              // in-use assertions restored after a crash are held this long
    double repromptTrial = 259200;       // 3 days of an always authorization on trial before asking again
    double appStatusCoalescing = 0.1;    // app status changes within this go out as one
    double installationCheck = 60;       // between checks for uninstalled applications
    double safeHarbour = 86400;          // a missing application is forgotten after a day
    double storeRetry = 5;  // after a failed write of the clients store
  };
  static void setPeriods(const Periods& periods);
  static Periods periods();
  // The named channel clients connect on.
  static constexpr const char* kRegistrationServiceName = "com.zarvo.geofixd.registration";
  // The launch-on-demand agent whose sessions receive wake messages.
  static constexpr const char* kUserEventAgentPath = "/usr/libexec/geofixd-usereventagent";
  static constexpr const char* kHomeScreenUnlockedNotification = "com.zarvo.homeboard.homescreenunlocked";
  static constexpr const char* kLockStateNotification = "com.zarvo.homeboard.lockstate";
  static constexpr const char* kRestrictionsNotification = "com.zarvo.geofixd/Restrictions";
  static constexpr const char* kAppStatusNotification = "com.zarvo.geofixd.appstatus";
  static constexpr const char* kAppResetNotification = "com.zarvo.geofixd.appreset";

  // The connection server's handlers (locks).
  void handleNewConnection(GXConnection* connection);
  void handleDisconnection(GXConnection* connection);
  void disconnectAllClients();  // requires the mutex
  // Forgets every client and drops every connection; the bundles come back.
  void resetClients();
  void onWatchdogTimer();
  void cacheStatusOfClients();
  void markClientInUseTransition(const std::string& clientKey, const std::string& reason, bool take);
  void updateBackgroundLocationUsage(GXDaemonClient* session, bool include);
  void updateRangingUsage(GXDaemonClient* session, bool include);
  void cancelClientNotification(GXDaemonClient* session);
  bool hasPendingPromptForClient(const GXClientManager_Type::Name& name);
  GXDaemonClient* findClientSession(const GXClientManager_Type::Name& name, pid_t pid);
  GXDaemonClient* findDaemonClient(const GXClientManager_Type::Name& name, pid_t pid) {
    return findClientSession(name, pid);
  }
  // The session whose alert on screen is `alert` (fPromptClients' value).
  GXDaemonClient* findSessionForNotification(const void* alert);
  // Wakes the session of the user-event agent; the executable must match exactly.
  bool wakeupLaunchOnDemandClient(const std::string& clientName);
  // Offers the trial reprompt to the first eligible "always" client; true when one was chosen.
  bool repromptOneEligibleAlwaysApp();
  void onLockStateChanged(uint64_t state);
  void onHomeScreenUnlocked(uint64_t state);
  // A session's client name changed (registration): files it under its new
  // key. Sessions not (or no longer) the manager's are left alone.
  void noteSessionRenamed(GXDaemonClient* session);
  // One of a session's inputs to its client's totals changed; requires the mutex.
  void noteSessionTotalsChanged(GXDaemonClient* session);
  // Whether the kept totals of a session's client answer as a walk over its
  // sessions does, with the session counted and left out; requires the mutex.
  bool totalsAgreeWithWalk(GXDaemonClient* session);
  // Sessions the per-client aggregates looked at so far (connecting must not
  // grow with the sessions already open).
  uint64_t aggregateSessionVisits() const;
  // Sessions by connection, in map order.
  const std::map<GXConnection*, std::unique_ptr<GXDaemonClient>>& clients() const;
  size_t inUseAssertionCount(const std::string& clientKey) const;
  bool isLingerRequested() const;
  bool isRepromptAfterUnlock() const;
  const std::optional<GXClientManager_Type::Name>& repromptPromptee() const;
  void clearRepromptPromptee();

  // ---- service usage, stop checks, technology enablement ----
  static bool getKeysForServiceType(uint32_t type, const char*& startKey, const char*& stopKey);
  static const char* serviceTypeName(uint32_t type);
  static plat::ValueRef copyTechnologiesForAccuracy(double accuracy);
  bool setClientServiceActiveAtTime(const GXClientManager_Type::Name& name, uint32_t type, bool active, bool force,
                                    double time);
  void setClientLocation(const GXClientManager_Type::Name& name, const GXClientManager_Type::Location& location);
  void updateClientLocation(const GXClientManager_Type::Name& name, GXClientManager_Type::OneShotEventType event);
  void updateClientService(const GXClientManager_Type::Name& name, uint32_t type,
                           GXClientManager_Type::OneShotEventType event);
  void markClientServiceUsed(const GXClientManager_Type::Name& name, uint32_t type);
  // On the watch: hands the client's usage to the paired companion (does
  // nothing elsewhere, or for a system service).
  void notifyUsageSyncOfClientChange(const GXClientManager_Type::Name& name);
  // On a companion: prompts here for a client of the paired watch (nothing
  // elsewhere).
  void requestAuthorizationForRemoteClientWithKey(const std::string& key, uint32_t status, bool forcePrompt);
  // The paired-watch usage sync, when the device has one; tests give a
  // manager one over their own link.
  GXClientManagerUsageSyncManager* usageSync() const {
    assertInSilo();
    return fUsageSync.get();
  }
  void setUsageSync(std::unique_ptr<GXClientManagerUsageSyncManager> usageSync);
  bool isServiceActiveOrRecent(const GXClientManager_Type::Name& name, uint32_t type, double interval);
  void checkLocationStopped(bool resume);
  void checkRegionsStopped();
  void checkSignificantLocationChangeStopped();
  void checkRangeStopped();
  void checkRestrictions(bool refresh);
  void checkLocationServicesEnabledState();
  void clearClientRegions(const std::string& clientKey);
  void clearClientSignificantLocationChange(const std::string& clientKey);
  bool getClientMissingTime(const std::string& clientKey, double& time);
  void setClientMissingTime(const std::string& clientKey, double time);
  void clearClientMissingTime(const std::string& clientKey);
  void scheduleAppStatusEvent();
  void sendAppStatusNotification();
  void ensureTechnologyEnabled(int technology, GXDaemonClient* session);
  // The improve-accuracy alert of a technology; nullptr for another one.
  std::shared_ptr<plat::alert::Alert> createImproveAccuracyAlert(int technology);
  // The region, significant-change, visit and ranging calls of the adapter.
  void setClientRegionActive(const GXClientManager_Type::Name& name, int32_t regionType, bool on);
  void setClientSignificantLocationChangeActive(const GXClientManager_Type::Name& name, bool on);
  void setClientSignificantLocationVisitActive(const GXClientManager_Type::Name& name, bool on);
  void setClientRangingActive(const GXClientManager_Type::Name& name, bool on);
  // Snaps the fix to the band table's grid and widens its accuracy (locks).
  void reduceAccuracy(GXClientLocation& location);
  // The access-point count the reduction uses (tests give their own).
  void setWifiAccessPointLocationService(std::unique_ptr<GXWifiAccessPointLocationService> service);
  struct ImproveAccuracyNotification {
    int technology = 0;
    double lastNotificationTime = -1.0;
    double retryInterval = 604800.0;
    // The alert on screen; releasing it cancels it.
    std::shared_ptr<void> notification;
    // Measured either way: after the clock is set back the offer waits no
    // longer than the interval counted from now, and a small correction
    // brings no offer at once.
    bool isDue(double now) const { return retryInterval < std::fabs(now - lastNotificationTime); }
    void markShown(double time);
    void setNotification(std::shared_ptr<void> alert);
    void clear();
  };
  std::vector<ImproveAccuracyNotification>& improveAccuracyNotifications();
  bool isAppStatusNotificationPending() const;

  // ---- installation checks and migration ----
  void checkAppInstallationStatus();
  void performMigration();
  double appInstallationCheckFireTime() const;
  bool hasAppInstallationCheckTimer() const;

  // ---- reactions to notifications ----
  void onKernoteNotification(int32_t notification);
  void onCarrierSettingsNotification();
  void onAppMonitorNotification(int32_t notification, const GXAppMonitor_Type::NotificationData& data);
  void onAirplaneModeNotification(bool airplaneMode);
  void onWifiServiceNotification(bool power);
  void onBluetoothServiceNotification(bool power);
  // A fence or beacon-region event for `clientKey`; an event with an error records nothing.
  void onFenceNotification(int32_t notification, const std::string& clientKey, const std::string& regionId);
  void onBTLEFenceNotification(int32_t notification, const std::string& clientKey, const std::string& regionId,
                               int32_t error);

  // ---- per-client queries ----
  void getAggregateLocationAppInfo(GXDaemonClient* session, bool include, GXClientManager_Type::Location& out);
  void getAggregateRangeAppInfo(GXDaemonClient* session, bool include, bool& active);
  // The sessions filed under a client key (requires the mutex).
  const std::set<GXDaemonClient*>& sessionsOfClient(const std::string& key);
  void unfileSession(GXDaemonClient* session, const std::string& key);
  bool appInterestedIn(GXDaemonClient* session, bool include, const std::string& notificationName);
  bool mayTakeProcessAssertion(GXDaemonClient* session);
  bool getNonSystemLocationClientKey(std::string& key);
  bool copyNonSystemLocationClients(std::set<std::string>& out);
  bool isKnownClientKey(const std::string& key);
  bool areParentalControlsEnabled(bool refresh);
  bool checkServiceStopped(const std::string& clientKey, uint32_t type);
  void setSettingsChangerName(const std::string& name);
  // The client name of a process: the bundle identifier of the application
  // holding its executable, else the executable path. False when unknown.
  static bool getClientNameFromPid(pid_t pid, GXClientManager_Type::Name& name);
  // The same from the connection's pinned peer (never looked up again by pid).
  static bool getClientNameForConnection(const GXConnection& connection, GXClientManager_Type::Name& name);
  static bool getClientNameForExecutable(const std::string& executable, GXClientManager_Type::Name& name);
  bool isAirplaneMode() const {
    assertInSilo();
    return fAirplaneMode;
  }
  bool isWifiOff() const {
    assertInSilo();
    return fWifiOff;
  }
  bool isBluetoothOff() const {
    assertInSilo();
    return fBluetoothOff;
  }

  // The entry of a key, copied out (empty when absent); for queries and tests.
  GXNameValuePair copyEntry(const std::string& clientKey);
  GXPersistentStore& clientsStore();
  const std::vector<std::string>& newlyRegisteredBundles() const;
  int32_t locationServicesState() const;
  BasicMutex& mutex() { return fMutex; }
  // Every operation runs in the manager's silo and says so first: the lock
  // is bound to the silo too, but not every reading takes it.
  void assertInSilo() const { fSilo->assertInside(); }

 private:
  // The collaborators: each owns one concern of the manager, lives in its
  // silo and works under its mutex.
  friend class GXClientRecords;
  friend class GXClientAuthorizations;
  friend class GXClientSessions;
  friend class GXClientServiceUsage;
  friend class GXClientInstallationChecks;
  friend class GXClientPrompts;
  friend class GXClientAuthSync;
  friend class GXClientManagerUsageSyncManager;

  // This platform is never a watch.
  static constexpr bool kIsWatch = false;
  static constexpr const char* kAuthorizationNotification = "com.zarvo.geofixd.authorization";

  void publish(GXClientManager_Type::Notification notification, const GXClientManager_Type::Name& name);

  void registerSystemNotifications();
  void unregisterSystemNotifications();
  void publishData(GXClientManager_Type::Notification notification, const GXClientManager_Type::NotificationData& data,
                   bool store = false);

  // Declared first: the store outlives every other part of the manager.
  std::unique_ptr<GXClientRecords> fRecords;
  std::unique_ptr<GXClientAuthorizations> fAuthorizations;
  std::unique_ptr<GXClientSessions> fSessions;
  std::unique_ptr<GXClientServiceUsage> fUsage;
  std::unique_ptr<GXClientInstallationChecks> fInstallationChecks;
  std::unique_ptr<GXClientPrompts> fPrompts;
  // Authorization sync with a paired device: made only on a watch companion
  // or a watch, so none on this platform and every caller does nothing.
  std::unique_ptr<GXClientAuthSync> fAuthSync;
  std::unique_ptr<GXClientManagerUsageSyncManager> fUsageSync;
  std::unique_ptr<GXKernoteNotifier_Type::Client> fKernoteNotifierClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fDaemonStatusClient;
  std::unique_ptr<GXAppMonitor_Type::Client> fAppMonitorClient;
  std::unique_ptr<GXDaemonStatus_Type::Client> fAirplaneModeClient;
  std::unique_ptr<GXWifiService_Type::Client> fWifiServiceClient;
  std::unique_ptr<GXBluetoothService_Type::Client> fBluetoothServiceClient;
  std::unique_ptr<GXConnectionServer> fConnectionServer;
  bool fAirplaneMode = false;
  bool fWifiOff = false;
  bool fBluetoothOff = false;
  uint64_t fLockStateToken = 0;
  uint64_t fHomeScreenUnlockedToken = 0;
  uint64_t fRestrictionsToken = 0;
  Periods fPeriods;
  std::string fSettingsChangerName;
  // Made on first use.
  std::unique_ptr<GXAccuracyReduction> fAccuracyReduction;

 public:
  // ---- authorization requests and prompts ----
  // Alerts are plat::alert::Alert objects shared by the maps that wait for
  // them (fPromptClients, the improve-accuracy elements, the reprompt);
  // dropping the last reference withdraws an alert that is still on screen.
  // Answers arrive on the main run loop and are handed, synchronously, to a
  // handler below in the manager's silo, only while the vendor reports
  // "GXClientManager" running; late answers are dropped.
  using UserAlert = std::shared_ptr<plat::alert::Alert>;
  using AlertAnswerHandler = void (GXClientManager::*)(plat::alert::Alert* alert, unsigned long responseFlags);
  static constexpr const char* kLocationPrivacySettingsAddress = "prefs:root=Privacy&path=LOCATION";

  // Decides whether the user is asked, shows the alert, returns the
  // registration result to tell the client now (locks).
  int32_t requestClientAuthorization(GXDaemonClient* session, GXClientManager_Type::AuthorizationRequestType type);
  int32_t registrationResultToAuthorizationStatus(int32_t result);
  // The alert of a request type (1 to 5), or nullptr (no display name, kind
  // without an alert, alert folder unavailable). Requires the mutex.
  UserAlert createAuthorizationAlert(const GXClientManager_Type::Name& name, int32_t type);
  // The "location services are off" alert, or nullptr. Requires the mutex.
  UserAlert createReenablePromptAlert(const GXClientManager_Type::Name& name);
  // Reads and clears the entry's one-time upgrade offer ("AuthorizationUpgradeAvailable",
  // absent = true) and writes the store (locks).
  bool consumeAuthorizationUpgrade(const std::string& clientKey);
  bool consumeAuthorizationUpgradeAvailable(const std::string& clientKey) { return consumeAuthorizationUpgrade(clientKey); }
  // Answer handlers (run in the silo).
  void onClientUserNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  void onClientPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  void onClientTrialRepromptNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  void onImproveAccuracyPrefsNotification(plat::alert::Alert* alert, unsigned long responseFlags);
  // Hands the settings address to the launcher as one argument (never a shell).
  void openPreferences(const char* address);
  void considerTearingDownPotentiallyRemoteClient(GXDaemonClient* session);
  // The alert's run-loop source, calling `handler` in the silo with the
  // answer; nullptr when it cannot be made. Add it with addAlertSource.
  std::shared_ptr<plat::RunLoopSource> createAlertRunLoopSource(const UserAlert& alert, AlertAnswerHandler handler);
  // Adds a source to the daemon run loop (the main loop when none is set).
  static void addAlertSource(const std::shared_ptr<plat::RunLoopSource>& source);
  // Drops `alert` in a task on the daemon run loop, after the running handler.
  static void releaseAlertOnRunLoop(std::shared_ptr<void> alert);
  // The client's name as shown in alerts, and its purpose text for result
  // 0 (always) or 1 (when in use); nullopt when there is none.
  std::optional<std::string> copyClientDisplayName(const GXClientManager_Type::Name& name);
  std::optional<std::string> copyClientPurposeForRegistrationResult(const GXClientManager_Type::Name& name,
                                                                    int32_t result);
  // The settings opener, run on a concurrent queue with the address as the
  // one element of an argument vector (never shell text). None set (this
  // device has no settings application): the address is only logged.
  using PreferencesLauncher = std::function<void(const std::vector<std::string>& argv)>;
  static void setPreferencesLauncher(PreferencesLauncher launcher);
  // Shows the trial-reprompt alert (kind 4) for `name`, answered by
  // onClientTrialRepromptNotification; on success `name` becomes the
  // promptee. kNoAlert: the walk over the store goes on; kNoSource: it ends.
  // Requires the mutex.
  enum class RepromptAlertResult { kShown, kNoAlert, kNoSource };
  RepromptAlertResult presentTrialRepromptAlert(const GXClientManager_Type::Name& name);
  bool hasRepromptAlert() const;

 private:
  bool isVendedInstance() const;
  // Last: late run-loop callbacks, observers and delayed tasks find a
  // destroyed manager gone.
  GXWeakFactory<GXClientManager> fWeak{this, fSilo};
};

namespace GXClientManager_Type {
class Client : public GXClientManager::Client {
 public:
  using GXClientManager::Client::Client;
  static std::unique_ptr<Client> create(Callback callback, void* context, std::shared_ptr<GXSilo> silo);
};
}  // namespace GXClientManager_Type
