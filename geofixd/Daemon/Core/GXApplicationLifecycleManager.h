// GXApplicationLifecycleManager: launches a client application when a region
// event must reach it, and keeps it running briefly.
//
// A launch first wakes the launch-on-demand clients of the key (bundle path,
// executable, bundle identifier) through the client manager, synchronously in
// its silo; then, once the device was unlocked since boot, a running
// application gets a 10-second process assertion "geofixd.fence" at once, and
// one that is not running is launched in the background with
// {"GXLaunchOptionsLocation": true} and gets the assertion when the
// application monitor reports its process within 5 seconds. A second launch
// while the first one's process is still unreported only waits for that
// report with it: both take one assertion.
//
// Lives in "GXApplicationLifecycleManagerSilo" behind
// GXApplicationLifecycleManagerAdapter; every entry runs in that silo. The
// client manager never waits synchronously on this manager.
//
//   manager->launchApplication("com.example.maps");
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "geofixd/Daemon/Core/GXAppMonitor_Type.h"
#include "geofixd/Shared/GXDataProtectionManager.h"

class GXSilo;
namespace GXAppMonitor_Type {
class Client;
}

class GXApplicationLifecycleManager {
 public:
  static constexpr double kLaunchWindow = 5.0;
  static constexpr double kAssertionHold = 10.0;

  struct PendingLaunch {
    std::string bundleId;
    double launchTime = 0;
  };
  // What the manager uses of its surroundings; empty members take the
  // defaults (absolute time, a delayed task on the silo, the vended client
  // manager's wake-up of launch-on-demand clients).
  struct Environment {
    std::function<double()> now;
    std::function<void(double seconds, std::function<void()> block)> schedule;
    std::function<void(const std::string& name)> wakeLaunchOnDemandClient;
    // False: no application-monitor or data-protection subscriptions (the
    // caller delivers the notifications itself).
    bool subscribe = true;
  };

  explicit GXApplicationLifecycleManager(std::shared_ptr<GXSilo> silo);
  GXApplicationLifecycleManager(std::shared_ptr<GXSilo> silo, Environment environment);
  ~GXApplicationLifecycleManager();
  GXApplicationLifecycleManager(const GXApplicationLifecycleManager&) = delete;
  GXApplicationLifecycleManager& operator=(const GXApplicationLifecycleManager&) = delete;

  void launchApplication(const std::string& clientKey);
  void launchDaemon(const std::string& name);
  void takeProcessAssertion(int32_t pid);
  void onAppMonitorNotification(int32_t notification, const GXAppMonitor_Type::NotificationData& data);
  void onDataProtectionManagerNotification(int32_t notification,
                                           const GXDataProtectionManager_Type::NotificationData& data);

  const std::list<PendingLaunch>& pendingLaunches() const { return fPendingLaunches; }
  bool deviceUnlockedSinceBoot() const { return fDeviceUnlockedSinceBoot; }

 private:
  // A launch of the application still waiting for its process report.
  bool launchPending(const std::string& bundleId) const;

  std::shared_ptr<GXSilo> fSilo;
  Environment fEnvironment;
  std::unique_ptr<GXAppMonitor_Type::Client> fAppMonitorClient;
  std::unique_ptr<GXDataProtectionManager_Type::Client> fDataProtectionClient;
  std::list<PendingLaunch> fPendingLaunches;
  bool fDeviceUnlockedSinceBoot = false;
};
