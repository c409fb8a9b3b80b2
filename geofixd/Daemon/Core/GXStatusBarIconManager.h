// GXStatusBarIconManager: decides the state of the status bar's location
// indicator ("Inactive", "Region Monitoring", "Active") from what the clients
// with an authorization record are doing, and posts the system-wide
// notification "com.zarvo.geofixd.statusbar" each time it changes (the
// status bar is whoever watches that name).
//
// A client using location, remote location, ranging or visits is Active; one
// monitoring regions only is Region Monitoring (significant change counts as
// Active, or as Region Monitoring with "SLCShowHollowIcon"). A state a client
// entered is shown for at least 2 seconds: the delay timer on the daemon run
// loop re-evaluates when that time is up. Entity classes 0, 3 and 4 count only
// while their switch is on (persisted in "StatusBarIconStates"; class 4 also
// while its last client used significant change). An emergency positioning
// request forces Active.
//
// Lives in "GXStatusBarIconManagerSilo" behind GXStatusBarIconManagerAdapter.
// Every operation holds the recursive lock "StatusBarIconManager", also across
// its synchronous call into the client manager's silo, so the client manager
// never waits synchronously on this manager.
//
//   manager->checkIconVisibleStatus(true);    // publishes the current state
//   manager->setStatusBarIconForEntityClass(3, true);
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/value/Value.h"

class GXSilo;
namespace plat {
class RunLoopTimer;
}
namespace GXGpsController_Type {
class Client;
}
namespace GXClientManager_Type {
class Client;
}

class GXStatusBarIconManager {
 public:
  enum StatusBarIconState : int32_t { kInactive = 0, kRegionMonitoring = 1, kActive = 2 };
  static constexpr int kEntityClassCount = 6;
  static constexpr double kMinimumDisplayTime = 2.0;

  // What an evaluation reads; the defaults are the vended client manager's
  // authorization data, the location-services state and the absolute time.
  struct Environment {
    std::function<plat::ValueRef()> copyAuthorizationData;
    std::function<int32_t()> locationServicesState;
    std::function<double()> now;
    // False: no client-manager or GPS controller subscriptions (the caller
    // delivers the notifications itself).
    bool subscribe = true;
  };

  // Construction publishes the initial state. `environment` members left
  // empty take their defaults.
  explicit GXStatusBarIconManager(std::shared_ptr<GXSilo> silo);
  GXStatusBarIconManager(std::shared_ptr<GXSilo> silo, Environment environment);
  ~GXStatusBarIconManager();
  GXStatusBarIconManager(const GXStatusBarIconManager&) = delete;
  GXStatusBarIconManager& operator=(const GXStatusBarIconManager&) = delete;

  static const char* stateName(int32_t state);
  static const char* entityClassName(int32_t entityClass);
  static int32_t entityClassForClientType(int32_t type);

  void checkIconVisibleStatus(bool force);
  StatusBarIconState iconStateFromClients();
  void onClientNotification(GXClientManager_Type::Notification notification,
                            const GXClientManager_Type::NotificationData& data);
  void onGpsControllerNotification(GXLocationProvider_Type::Notification notification,
                                   const GXLocationProvider_Type::NotificationData& data);
  void onDelayTimer();
  void handleReset();
  void sendStatusBarIconNotification();
  bool isEntityClassVisible(int32_t entityClass);
  void setE911Active(bool active);

  StatusBarIconState iconState();
  bool statusBarIconForEntityClass(int32_t entityClass);
  void setStatusBarIconForEntityClass(int32_t entityClass, bool visible);

  // The delay timer's next fire date (reference time; the largest double
  // when not armed).
  double delayTimerFireDate() const;

 private:
  plat::ValueRef copyAuthorizationData();

  BasicMutex fMutex;
  std::shared_ptr<GXSilo> fSilo;
  Environment fEnvironment;
  std::unique_ptr<GXClientManager_Type::Client> fClientManagerClient;
  std::unique_ptr<GXGpsController_Type::Client> fGpsControllerClient;
  std::shared_ptr<plat::RunLoopTimer> fDelayTimer;
  bool fE911Active = false;
  bool fSeekpointSignificantChangeActive = false;
  std::array<bool, kEntityClassCount> fIconEnabled{};
  StatusBarIconState fIconState = kInactive;
  GXNameValuePair fClientStates;
  std::array<std::array<double, 3>, kEntityClassCount> fStateStartTimes{};
  bool fShowHollowIcon = false;
  // Last: a late timer callback or notification does nothing.
  GXWeakFactory<GXStatusBarIconManager> fWeak{this, fSilo};
};
