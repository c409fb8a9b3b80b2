/*
 * Turns a client key into wake-ups and, when the key names an application, into a background
 * launch or a process assertion. launchApplication either takes the assertion itself or leaves an
 * entry in fPendingLaunches, which onAppMonitorNotification later matches against a reported
 * process. Both routes end in takeProcessAssertion, which also schedules the release. The unlock
 * flag, set by the data-protection notification, gates everything except the wake-ups. The pending
 * list and the flag have no lock of their own and rely on calls staying in the silo.
 */
#include "geofixd/Daemon/Core/GXApplicationLifecycleManager.h"

#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppLauncher.h"
#include "platform/apps/AppRegistry.h"

namespace {
constexpr uint32_t kAssertionFlags = 1;
constexpr uint32_t kAssertionReason = 2;
}  // namespace

GXApplicationLifecycleManager::GXApplicationLifecycleManager(std::shared_ptr<GXSilo> silo)
    : GXApplicationLifecycleManager(std::move(silo), Environment()) {}

GXApplicationLifecycleManager::GXApplicationLifecycleManager(std::shared_ptr<GXSilo> silo, Environment environment)
    : fSilo(std::move(silo)), fEnvironment(std::move(environment)) {
  if (!fEnvironment.now) fEnvironment.now = [] { return GXCommonGetCurrentReferenceTime(); };
  if (!fEnvironment.schedule) {
    // The stored function holds its own reference to the silo instead of capturing this, so it
    // does not depend on the manager's address.
    std::shared_ptr<GXSilo> target = fSilo;
    fEnvironment.schedule = [target](double seconds, std::function<void()> block) {
      target->afterIntervalAsync(seconds, std::move(block));
    };
  }
  if (!fEnvironment.wakeLaunchOnDemandClient) {
    fEnvironment.wakeLaunchOnDemandClient = [](const std::string& name) {
      // Capturing name by reference relies on doSync finishing the block before it returns.
      GXClientManager::doSync([&name](GXClientManager* manager) { manager->wakeupLaunchOnDemandClient(name); });
    };
  }
  // Without subscriptions both client pointers stay null, which is why the unlock handler tests
  // fDataProtectionClient before using it.
  if (!fEnvironment.subscribe) return;
  fAppMonitorClient = GXAppMonitor_Type::Client::create(
      [this](int32_t, const GXAppMonitor_Type::Notification& notification,
             const GXAppMonitor_Type::NotificationData& data, void*) { onAppMonitorNotification(notification, data); },
      this, fSilo);
  for (GXAppMonitor_Type::Notification n :
       {GXAppMonitor_Type::kNotificationBackgroundRunning, GXAppMonitor_Type::kNotificationForegroundRunning,
        GXAppMonitor_Type::kNotificationForegroundRunningObscured, GXAppMonitor_Type::kNotificationProcessServer,
        GXAppMonitor_Type::kNotificationBackgroundTaskSuspended}) {
    fAppMonitorClient->registerForNotification(n);
  }
  fDataProtectionClient = GXDataProtectionManager_Type::Client::create(
      [this](int32_t, const GXDataProtectionManager_Type::Notification& notification,
             const GXDataProtectionManager_Type::NotificationData& data,
             void*) { onDataProtectionManagerNotification(notification, data); },
      this, fSilo);
  fDataProtectionClient->registerForNotification(GXDataProtectionManager_Type::kNotificationUnlockedSinceBoot);
}

GXApplicationLifecycleManager::~GXApplicationLifecycleManager() {
  // Members are destroyed in reverse order of declaration, so without these resets
  // fPendingLaunches would go before the clients whose callbacks reach it through a raw this.
  fAppMonitorClient.reset();
  fDataProtectionClient.reset();
  fPendingLaunches.clear();
}

void GXApplicationLifecycleManager::launchApplication(const std::string& clientKey) {
  GXClientManager_Type::Name name;
  GXClientManager_Type::Name::fromClientKey(clientKey, name);
  // Each part of the key is woken on its own. A key that carries only a bundle path wakes that
  // path and then stops at the empty bundle ID below.
  if (!name.bundlePath.empty()) fEnvironment.wakeLaunchOnDemandClient(name.bundlePath);
  if (!name.executable.empty()) fEnvironment.wakeLaunchOnDemandClient(name.executable);
  if (name.bundleId.empty()) {
    GXLOG("Generic", kGXLogStatus, "%s doesn't have a bundle ID; not going to bug Homeboard.\n", clientKey.c_str());
    return;
  }
  fEnvironment.wakeLaunchOnDemandClient(name.bundleId);
  // Tested after the wake-ups, so those happen even on a locked device. The launch itself is
  // dropped, not queued: the unlock handler only updates the flag.
  if (!fDeviceUnlockedSinceBoot) {
    GXLOG("Generic", kGXLogStatus, "failed attempt to launch %s before device unlocked since boot\n",
          clientKey.c_str());
    return;
  }
  const char* bundleId = name.bundleId.c_str();
  if (std::optional<int> pid = plat::apps::processIdentifierForApplication(name.bundleId)) {
    int state = plat::apps::recordedState(name.bundleId).value_or(plat::apps::kRawStateUnknown);
    // Both conditions matter. A background application with no live entry takes the assertion now,
    // and any other state takes it at once even while an entry is pending.
    if (state == plat::apps::kRawStateBackgroundRunning && launchPending(name.bundleId)) {
      // Our own launch whose process the application monitor has not reported
      // yet: the home screen knows its pid at once, but the process is not
      // running for us until that report, which takes the one assertion.
      GXLOG("Generic", kGXLogStatus, "%s is still launching; waiting for its process\n", bundleId);
      // The second entry brings its own window. With launches at 5000 and 5001, a report at 5005.5
      // finds the first expired (5005) but still matches the second (5006).
      fPendingLaunches.push_back({name.bundleId, fEnvironment.now()});
      return;
    }
    GXLOG("Generic", kGXLogStatus, "Application state for %s is %d\n", bundleId, state);
    // These branches only log; whatever the state, the pid found above goes on to
    // takeProcessAssertion.
    if (state == plat::apps::kRawStateUnknown) {
      GXLOG("Generic", kGXLogWarning, "Couldn't get application state for bundle ID %s\n", bundleId);
    } else if (state == plat::apps::kRawStateBackgroundTaskSuspended) {
      GXLOG("Generic", kGXLogStatus, "Application %s was task-suspended\n", bundleId);
    } else if (state == plat::apps::kRawStateTerminated) {
      GXLOG_ERROR("Got PID %d for bundle ID %s, but application is terminated!\n", *pid, bundleId);
    }
    GXLOG("Generic", kGXLogStatus, "Taking process assertion for %s...\n", bundleId);
    takeProcessAssertion(*pid);
    return;
  }
  GXLOG("Generic", kGXLogStatus, "%s isn't running; launching...\n", bundleId);
  int result = plat::apps::launchApplication(
      name.bundleId, plat::Value::dictionary({{"GXLaunchOptionsLocation", plat::Value::boolean(true)}}));
  // Only an accepted launch leaves an entry, so after a refusal no later process report is matched
  // to this request.
  if (result == plat::apps::kLaunchAccepted) {
    fPendingLaunches.push_back({name.bundleId, fEnvironment.now()});
  } else {
    GXLOG("Generic", kGXLogWarning, "Couldn't launch application %s (%d)\n", bundleId, result);
  }
}

bool GXApplicationLifecycleManager::launchPending(const std::string& bundleId) const {
  double now = fEnvironment.now();
  for (const PendingLaunch& launch : fPendingLaunches) {
    // The negated comparison keeps the limit inclusive and mirrors the expiry test in
    // onAppMonitorNotification: a launch at 5000 is still pending at 5005 and not after. Expired
    // entries are skipped here, not erased.
    if (launch.bundleId == bundleId && !(launch.launchTime + kLaunchWindow < now)) return true;
  }
  return false;
}

void GXApplicationLifecycleManager::launchDaemon(const std::string& name) { fEnvironment.wakeLaunchOnDemandClient(name); }

void GXApplicationLifecycleManager::takeProcessAssertion(int32_t pid) {
  GXLOG("Generic", kGXLogStatus, "Taking process assertion for process ID %u\n", unsigned(pid));
  uint64_t assertion = plat::apps::acquireProcessAssertion(pid, kAssertionFlags, kAssertionReason, "geofixd.fence");
  // Zero means that no assertion was obtained, so there is nothing to schedule for release.
  if (assertion == 0) {
    GXLOG("Generic", kGXLogWarning, "Couldn't create assertion for process ID %u\n", unsigned(pid));
    return;
  }
  // The block captures only values, so it can run after the manager is gone. Each assertion gets
  // its own release, even when two are held for one pid.
  fEnvironment.schedule(kAssertionHold, [pid, assertion] {
    GXLOG("Generic", kGXLogStatus, "Releasing process assertion for process ID %u\n", unsigned(pid));
    plat::apps::releaseProcessAssertion(assertion);
  });
}

void GXApplicationLifecycleManager::onAppMonitorNotification(int32_t notification,
                                                             const GXAppMonitor_Type::NotificationData& data) {
  fSilo->assertInside();
  // The range test depends on the numeric order of the states, with task-suspended lowest and
  // foreground-obscured highest of those accepted.
  if (notification < GXAppMonitor_Type::kNotificationBackgroundTaskSuspended ||
      notification > GXAppMonitor_Type::kNotificationForegroundRunningObscured) {
    GXLOG("Generic", kGXLogWarning, "unhandled app monitor notification, %d, %s\n", notification,
          GXAppMonitor_Type::appStateToString(notification));
    return;
  }
  if (fPendingLaunches.empty()) return;
  GXLOG("Generic", kGXLogStatus, "notification, %d, %s, pid, %d, bundleId, %s\n", notification,
        GXAppMonitor_Type::appStateToString(notification), data.pid, data.bundleId.c_str());
  // The match uses the identifier looked up from the pid; data.bundleId is only logged. Without an
  // identifier the list is left as it is, expired entries included.
  std::vector<std::string> identifiers = plat::apps::displayIdentifiersForProcess(data.pid);
  std::string bundleId = identifiers.empty() ? std::string() : identifiers.front();
  if (bundleId.empty()) return;
  double now = fEnvironment.now();
  // Several entries for one application share a single assertion: with launches at 5000 and 5001
  // and a report at 5002, both entries go and only the first takes it.
  bool assertionTaken = false;
  for (auto it = fPendingLaunches.begin(); it != fPendingLaunches.end();) {
    // Expiry is tested before the identifier, so a late report removes its entry without taking an
    // assertion. The scan also clears expired launches of other applications.
    if (it->launchTime + kLaunchWindow < now) {
      it = fPendingLaunches.erase(it);
    } else if (it->bundleId == bundleId) {
      it = fPendingLaunches.erase(it);
      if (!assertionTaken) {
        assertionTaken = true;
        takeProcessAssertion(data.pid);
      }
    } else {
      ++it;
    }
  }
}

void GXApplicationLifecycleManager::onDataProtectionManagerNotification(
    int32_t notification, const GXDataProtectionManager_Type::NotificationData& data) {
  fSilo->assertInside();
  if (notification != GXDataProtectionManager_Type::kNotificationUnlockedSinceBoot) return;
  fDeviceUnlockedSinceBoot = data.unlockedSinceBoot;
  // Once the unlock is seen the subscription has no further use. A report of false keeps it, so
  // the later change still arrives.
  if (fDeviceUnlockedSinceBoot && fDataProtectionClient) {
    fDataProtectionClient->unregisterForNotification(GXDataProtectionManager_Type::kNotificationUnlockedSinceBoot);
  }
  GXLOG("Generic", kGXLogStatus, "device unlocked since boot, %s, application launch capability, %sabled\n",
        fDeviceUnlockedSinceBoot ? "YES" : "NO", fDeviceUnlockedSinceBoot ? "en" : "dis");
}
