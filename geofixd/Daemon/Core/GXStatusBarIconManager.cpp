#include "geofixd/Daemon/Core/GXStatusBarIconManager.h"

#include <cfloat>
#include <cmath>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientDictionaryUtilities.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController_Type.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/syslog/Syslog.h"

namespace {

constexpr const char* kIconStatesKey = "StatusBarIconStates";
constexpr const char* kRegionMonitoringKey = "Region Monitoring";
constexpr const char* kActiveKey = "Active";

bool flagOf(const plat::ValueRef& state, const char* key) {
  plat::ValueRef flag = state ? state->entry(key) : nullptr;
  return flag && flag->is(plat::Kind::Boolean) && flag->boolValue();
}

}  // namespace

const char* GXStatusBarIconManager::stateName(int32_t state) {
  switch (state) {
    case kInactive:
      return "Inactive";
    case kRegionMonitoring:
      return "Region Monitoring";
    case kActive:
      return "Active";
    default:
      return "Unknown";
  }
}

const char* GXStatusBarIconManager::entityClassName(int32_t entityClass) {
  static const char* const kNames[kEntityClassCount] = {"Unknown",  "Application", "Bundle",
                                                        "SystemService", "Seekpoint", "EmergencyService"};
  return entityClass >= 0 && entityClass < kEntityClassCount ? kNames[entityClass] : "Unknown";
}

int32_t GXStatusBarIconManager::entityClassForClientType(int32_t type) {
  switch (type) {
    case GXClientDictionaryUtilities::kClientTypeApplication:
      return 1;
    case GXClientDictionaryUtilities::kClientTypeBundle:
      return 2;
    case GXClientDictionaryUtilities::kClientTypeSystemService:
    case GXClientDictionaryUtilities::kClientTypeHabitry:
      return 3;
    case GXClientDictionaryUtilities::kClientTypeSeekpoint:
      return 4;
    case GXClientDictionaryUtilities::kClientTypeEmergencyService:
      return 5;
    default:
      return 0;
  }
}

GXStatusBarIconManager::GXStatusBarIconManager(std::shared_ptr<GXSilo> silo)
    : GXStatusBarIconManager(std::move(silo), Environment()) {}

GXStatusBarIconManager::GXStatusBarIconManager(std::shared_ptr<GXSilo> silo, Environment environment)
    : fMutex("StatusBarIconManager", true, true),
      fSilo(std::move(silo)),
      fEnvironment(std::move(environment)) {
  if (!fEnvironment.copyAuthorizationData) {
    fEnvironment.copyAuthorizationData = [] {
      plat::ValueRef data;
      GXClientManager::doSync([&data](GXClientManager* manager) { data = manager->copyAuthorizationData(); });
      return data;
    };
  }
  if (!fEnvironment.locationServicesState) fEnvironment.locationServicesState = [] {
    return int32_t(GXCommonGetLocationServicesState());
  };
  if (!fEnvironment.now) fEnvironment.now = [] { return GXCommonGetCurrentReferenceTime(); };

  GXMutexGuard guard(fMutex);
  if (fEnvironment.subscribe) {
    fClientManagerClient = GXClientManager_Type::Client::create(
        [this](int32_t, const GXClientManager_Type::Notification& notification,
               const GXClientManager_Type::NotificationData& data, void*) { onClientNotification(notification, data); },
        this, fSilo);
    for (GXClientManager_Type::Notification n : {GXClientManager_Type::kNotificationAppStatus,
                                                 GXClientManager_Type::kNotificationOneShotEvent,
                                                 GXClientManager_Type::kNotificationReset}) {
      fClientManagerClient->registerForNotification(n);
    }
  }
  GXDaemonSettingsGetBool("SLCShowHollowIcon", fShowHollowIcon);
  if (fEnvironment.subscribe) {
    fGpsControllerClient = GXGpsController_Type::Client::create(
        [weak = fWeak.weak()](int32_t, const GXLocationProvider_Type::Notification& notification,
                              const GXLocationProvider_Type::NotificationData& data, void*) {
          if (auto* self = weak.get()) self->onGpsControllerNotification(notification, data);
        },
        this, fSilo);
    fGpsControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationControlPlaneRequest);
    fGpsControllerClient->registerForNotification(GXLocationProvider_Type::kNotificationUserPlaneRequest);
  }

  std::shared_ptr<GXSilo> timerSilo = fSilo;
  fDelayTimer = plat::RunLoopTimer::create(DBL_MAX, DBL_MAX, [weak = fWeak.weak(), timerSilo](plat::RunLoopTimer&) {
    GXASSERT(!timerSilo->isInside());
    timerSilo->sync([&weak] {
      if (auto* self = weak.get()) self->onDelayTimer();
    });
  });
  if (GXCommonHasRunLoop()) GXCommonGetRunLoop()->addTimer(fDelayTimer);

  fIconEnabled.fill(false);
  for (auto& times : fStateStartTimes) times.fill(DBL_MIN);
  plat::ValueRef states;
  if (GXDaemonSettings::instance()->get(kIconStatesKey, states, -1) && states &&
      states->is(plat::Kind::Dictionary)) {
    for (int32_t i = 0; i < kEntityClassCount; ++i) fIconEnabled[i] = flagOf(states, entityClassName(i));
  }
  checkIconVisibleStatus(true);
}

GXStatusBarIconManager::~GXStatusBarIconManager() {
  GXMutexGuard guard(fMutex);
  fWeak.invalidate();
  if (fDelayTimer) {
    fDelayTimer->invalidate();
    if (GXCommonHasRunLoop()) GXCommonGetRunLoop()->removeTimer(fDelayTimer);
    fDelayTimer.reset();
  }
  fClientStates.clear();
  fGpsControllerClient.reset();
  fClientManagerClient.reset();
}

plat::ValueRef GXStatusBarIconManager::copyAuthorizationData() { return fEnvironment.copyAuthorizationData(); }

void GXStatusBarIconManager::checkIconVisibleStatus(bool force) {
  GXMutexGuard guard(fMutex);
  int32_t state = kInactive;
  if (fE911Active) {
    GXLOG("Generic", kGXLogStatus, "E911 is active; forcing icon on.\n");
    state = kActive;
  }
  state = std::max<int32_t>(state, iconStateFromClients());
  if (state != fIconState || force) {
    std::string text = std::string("Location icon should now be in state '") + stateName(state) + "'\n";
    plat::syslog::write(plat::syslog::kNotice, text);
    if (GXLogIsEnabled("Generic", kGXLogStatus)) {
      GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__, "%s", text.c_str());
    }
    fIconState = static_cast<StatusBarIconState>(state);
    sendStatusBarIconNotification();
  }
}

GXStatusBarIconManager::StatusBarIconState GXStatusBarIconManager::iconStateFromClients() {
  GXMutexGuard guard(fMutex);
  double now = fEnvironment.now();
  plat::ValueRef data = copyAuthorizationData();
  int32_t servicesState = fEnvironment.locationServicesState();
  std::array<int32_t, kEntityClassCount> classState{};
  if (data && data->is(plat::Kind::Dictionary)) {
    for (const auto& [key, value] : data->entries()) {
      // The data is the caller's own copy: read it in place.
      GXNameValuePair entry(value);
      int32_t type = GXClientDictionaryUtilities::getClientType(entry);
      int32_t entityClass = entityClassForClientType(type);
      uint32_t mask = servicesState == kGXLocationServicesEnabled || type == GXClientDictionaryUtilities::kClientTypeEmergencyService
                          ? GXClientDictionaryUtilities::getAuthorizationMask(entry)
                          : 1;
      uint32_t active = GXClientDictionaryUtilities::getActiveServices(
          entry, (mask & (kGXAuthorizationMaskWhenInUse | kGXAuthorizationMaskAlways)) ? 1 : 0, now);
      plat::ValueRef previous;
      fClientStates.get(key, previous, -1);
      using U = GXClientDictionaryUtilities;
      bool significant = (active & U::kActiveSignificantChange) != 0;
      bool region = (active & (U::kActiveFence | U::kActiveBeaconRegion)) || (significant && fShowHollowIcon);
      if (region && !flagOf(previous, kRegionMonitoringKey)) fStateStartTimes[entityClass][kRegionMonitoring] = now;
      bool isActive = (active & (U::kActiveLocation | U::kActiveRemoteLocation | U::kActiveRange | U::kActiveVisit)) ||
                      (significant && !fShowHollowIcon);
      if (isActive && !flagOf(previous, kActiveKey)) fStateStartTimes[entityClass][kActive] = now;
      int32_t state = isActive ? kActive : region ? kRegionMonitoring : kInactive;
      if (entityClass == 4) fSeekpointSignificantChangeActive = significant;
      if (!previous || region != flagOf(previous, kRegionMonitoringKey) || isActive != flagOf(previous, kActiveKey)) {
        fClientStates.set(key, plat::Value::dictionary({{kRegionMonitoringKey, plat::Value::boolean(region)},
                                                        {kActiveKey, plat::Value::boolean(isActive)}}));
      }
      if (state > kInactive) {
        GXLOG("Generic", kGXLogStatus, "%s is in state '%s'.\n", key.c_str(), stateName(state));
        classState[entityClass] = std::max(classState[entityClass], state);
      }
    }
  }
  // Every state a visible class entered less than 2 seconds ago still shows.
  int32_t result = kInactive;
  double delays[3] = {0, 0, 0};
  for (int32_t i = 0; i < kEntityClassCount; ++i) {
    if (!isEntityClassVisible(i)) continue;
    result = std::max(result, classState[i]);
    for (int32_t s = classState[i] + 1; s <= kActive; ++s) {
      double age = std::fabs(fStateStartTimes[i][s] - now);
      if (age < kMinimumDisplayTime) delays[s] = std::max(delays[s], kMinimumDisplayTime - age);
    }
  }
  double delay = -1;
  for (int32_t s = result + 1; s <= kActive; ++s) {
    if (delays[s] > 0) {
      GXLOG("Generic", kGXLogStatus, "Notify delay of %.2fs for state '%s'; upgrading icon state\n", delays[s],
            stateName(s));
      result = s;
      delay = delays[s];
    }
  }
  if (delay > 0) {
    GXLOG("Generic", kGXLogStatus, "Waiting %.2f seconds for location indicator to change states\n", delay);
    GXCommonSetTimerNowPlusDelay(fDelayTimer, delay);
  }
  GXLOG("Generic", kGXLogStatus, "iconStateFromClients, overallIconState, '%s', overallNotifyDelay, %.4lf\n",
        stateName(result), delay);
  return static_cast<StatusBarIconState>(result);
}

bool GXStatusBarIconManager::isEntityClassVisible(int32_t entityClass) {
  GXMutexGuard guard(fMutex);
  switch (entityClass) {
    case 1:
    case 2:
    case 5:
      return true;
    case 4:
      return fSeekpointSignificantChangeActive || fIconEnabled[4];
    case 0:
    case 3:
      return fIconEnabled[entityClass];
    default:
      return false;
  }
}

void GXStatusBarIconManager::onClientNotification(GXClientManager_Type::Notification notification,
                                                  const GXClientManager_Type::NotificationData& data) {
  fSilo->assertInside();
  GXLOG("Generic", kGXLogStatus, "Got client notification\n");
  switch (notification) {
    case GXClientManager_Type::kNotificationReset:
      handleReset();
      break;
    case GXClientManager_Type::kNotificationAppStatus:
      checkIconVisibleStatus(false);
      break;
    case GXClientManager_Type::kNotificationOneShotEvent: {
      GXMutexGuard guard(fMutex);
      std::string key = data.name.getClientKey();
      plat::ValueRef authorization = copyAuthorizationData();
      plat::ValueRef value = authorization ? authorization->entry(key) : nullptr;
      if (value && value->is(plat::Kind::Dictionary)) {
        GXNameValuePair entry(value->copy());
        int32_t entityClass = entityClassForClientType(GXClientDictionaryUtilities::getClientType(entry));
        fStateStartTimes[entityClass][kActive] = fEnvironment.now();
      }
      break;
    }
    default:
      break;
  }
}

void GXStatusBarIconManager::onGpsControllerNotification(GXLocationProvider_Type::Notification notification,
                                                         const GXLocationProvider_Type::NotificationData& data) {
  fSilo->assertInside();
  GXLOG("Generic", kGXLogStatus, "Got GPS controller notification\n");
  if (notification != GXLocationProvider_Type::kNotificationControlPlaneRequest &&
      notification != GXLocationProvider_Type::kNotificationUserPlaneRequest) {
    return;
  }
  GXLOG("Generic", kGXLogStatus, "Got control plane request active to %d\n", int(data.active));
  setE911Active(data.active);
  checkIconVisibleStatus(false);
}

void GXStatusBarIconManager::onDelayTimer() {
  GXLOG("Generic", kGXLogStatus, "Delay timer fired\n");
  checkIconVisibleStatus(false);
}

void GXStatusBarIconManager::handleReset() {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "Clearing status bar icon enabled states\n");
  fIconEnabled.fill(false);
  GXDaemonSettings::instance()->remove(kIconStatesKey, -1);
  checkIconVisibleStatus(false);
}

void GXStatusBarIconManager::sendStatusBarIconNotification() {
  GXLOG("Generic", kGXLogStatus, "Posting status bar icon visibility change notification\n");
  plat::SystemNotificationCenter::shared().post("com.zarvo.geofixd.statusbar");
}

void GXStatusBarIconManager::setE911Active(bool active) {
  GXMutexGuard guard(fMutex);
  fE911Active = active;
}

GXStatusBarIconManager::StatusBarIconState GXStatusBarIconManager::iconState() {
  GXMutexGuard guard(fMutex);
  return fIconState;
}

bool GXStatusBarIconManager::statusBarIconForEntityClass(int32_t entityClass) {
  GXMutexGuard guard(fMutex);
  return entityClass >= 0 && entityClass < kEntityClassCount && fIconEnabled[entityClass];
}

void GXStatusBarIconManager::setStatusBarIconForEntityClass(int32_t entityClass, bool visible) {
  GXMutexGuard guard(fMutex);
  if (entityClass >= 0 && entityClass < kEntityClassCount) {
    fIconEnabled[entityClass] = visible;
    plat::ValueRef stored;
    plat::ValueRef states = GXDaemonSettings::instance()->get(kIconStatesKey, stored, -1) && stored &&
                                    stored->is(plat::Kind::Dictionary)
                                ? stored->copy()
                                : plat::Value::dictionary();
    states->setEntry(entityClassName(entityClass), plat::Value::boolean(visible));
    GXDaemonSettings::instance()->set(kIconStatesKey, states);
  }
  checkIconVisibleStatus(false);
}

double GXStatusBarIconManager::delayTimerFireDate() const { return fDelayTimer ? fDelayTimer->nextFireDate() : DBL_MAX; }
