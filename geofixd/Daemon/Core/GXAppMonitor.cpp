/*
 * Turns platform app events into notifications for registered clients and answers questions about
 * installed apps. A platform callback enters the silo, drains the waiting events and hands the
 * payloads to a handler, which takes fMutex, picks out the pid or bundle ID and publishes. State
 * changes are observed from construction to shutdown, the registered, unregistered and quit events
 * on demand. A foreground event can also start a timer that later announces the app again. The
 * installation and app record lookups use no monitor state.
 */
#include "geofixd/Daemon/Core/GXAppMonitor.h"

#include "geofixd/Daemon/Intersilo/GXServiceInstance.h"

#include <mutex>
#include <utility>

#include "geofixd/Daemon/Core/GXAppMonitorAdapter.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/apps/AppEvents.h"
#include "platform/notify/SystemNotificationCenter.h"

using GXAppMonitor_Type::NotificationData;

namespace {

constexpr double kNeverFire = GXTimer::kNever;

// Raw home-screen states to notification values; -1 for unknown ones.
int32_t mapRawState(int64_t raw) {
  // Apart from 0, the known raw states are single bits, numbered from 1: raw 4 gives 3 and raw 32
  // gives 6. A combination such as 3 is unknown.
  switch (raw) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    case 8:
      return 4;
    case 16:
      return 5;
    case 32:
      return 6;
    default:
      return -1;
  }
}

}  // namespace

GXAppMonitor::GXAppMonitor(std::shared_ptr<GXSilo> silo)
    : GXNotifier("GXAppMonitor", silo), fMonitorSilo(silo) {
  fForegroundTimer = fMonitorSilo->newTimer();
  // The handler holds a weak pointer, so a firing that arrives after shutdown() has invalidated
  // fWeak does nothing.
  fForegroundTimer->setHandler([weak = fWeak.weak()] {
    if (auto* self = weak.get()) self->onForegroundTimer();
  });
  // Parked until a foreground event sets a delay.
  fForegroundTimer->setNextFireTime(kNeverFire);
  observe(plat::apps::kStateChangedNotification, fStateToken, &GXAppMonitor::onApplicationStateChanged, nullptr);
}

// shutdown() may have run already; the timer is then null and the tokens are 0, so those steps are
// passed over.
GXAppMonitor::~GXAppMonitor() { shutdown(); }

GXAppMonitor* GXAppMonitor::instance(const std::shared_ptr<GXSilo>& silo) {
  (void)silo;
  return GXServiceInstance<GXAppMonitor>::get();
}

bool GXAppMonitor::doSync(const std::function<void(GXAppMonitor*)>& block) {
  (void)GXAppMonitorProtocol::protocol();  // links the adapter's registration
  auto proxy = GXServiceVendor::proxyForService("GXAppMonitor");
  if (!proxy) return false;
  // The block runs through the service's proxy. False means that there was no proxy or that the
  // call returned nonzero.
  return proxy->syncget(&GXAppMonitorProtocol::syncgetDoSync, GXAppMonitorProtocol::Block(block)) == 0;
}

void GXAppMonitor::shutdown() {
  GXMutexGuard guard(fMutex);
  GXNotifier::shutdown();
  if (fForegroundTimer) {
    fForegroundTimer->invalidate();
    fForegroundTimer.reset();
  }
  stopObserving(fStateToken);
  stopObserving(fRegisteredToken);
  stopObserving(fUnregisteredToken);
  stopObserving(fQuitToken);
  // A callback that was already under way and enters the silo after this gets a null pointer and
  // returns.
  fWeak.invalidate();
}

// The name is the enumerator's number in decimal, so value 4 becomes "4".
std::string GXAppMonitor::notificationName(const GXAppMonitor_Type::Notification& notification) {
  return std::to_string(static_cast<int>(notification));
}

void GXAppMonitor::observe(const char* name, uint64_t& token, void (GXAppMonitor::*handler)(const plat::ValueRef&),
                           const char* payloadKey) {
  // A nonzero token means the source is already observed. Repeated registrations share that
  // observer, so an event is not handled twice.
  if (token != 0) return;
  // Weak references, so that the observer keeps neither the monitor nor its silo alive.
  const GXWeakPtr<GXAppMonitor> weak = fWeak.weak();
  std::weak_ptr<GXSilo> silo = fMonitorSilo;
  // A null payloadKey hands the handler the whole payload; otherwise it gets just that entry, as
  // for the quit event.
  const std::string key = payloadKey ? payloadKey : "";
  token = plat::SystemNotificationCenter::shared().addObserver(name, [weak, silo, handler, key](const std::string& n) {
    auto target = silo.lock();
    if (!target) return;
    target->assertOutside();
    // The monitor is looked up inside the silo, not before entering it, so a shutdown that ran
    // there first is noticed. The block borrows n and the captures by reference and must finish
    // before this callback returns.
    target->sync([&] {
      GXAppMonitor* self = weak.get();
      if (!self) return;
      plat::apps::drainEvents(
          n,
          [&](const plat::ValueRef& payload) {
            plat::ValueRef argument = key.empty() ? payload : payload->entry(key);
            (self->*handler)(argument);
          },
          [](const std::string& error) { GXLOG_ERROR("%s\n", error.c_str()); });
    });
  });
  // The token stays 0 after a failure, so a later registration tries again.
  if (token == 0) GXLOG_ERROR("cannot observe %s\n", name);
}

void GXAppMonitor::stopObserving(uint64_t& token) {
  if (token != 0) plat::SystemNotificationCenter::shared().removeObserver(token);
  // Zero marks the source as free, which lets observe() add an observer again.
  token = 0;
}

bool GXAppMonitor::registerForNotificationInternal(const GXAppMonitor_Type::Notification& notification) {
  // Other notifications need nothing here: state changes are observed from construction, and the
  // foreground delay comes from the timer.
  switch (notification) {
    case GXAppMonitor_Type::kNotificationRegistered:
      observe(plat::apps::kApplicationRegistered, fRegisteredToken, &GXAppMonitor::onApplicationRegistered, nullptr);
      break;
    case GXAppMonitor_Type::kNotificationUnregistered:
      observe(plat::apps::kApplicationUnregistered, fUnregisteredToken, &GXAppMonitor::onApplicationUnregistered,
              nullptr);
      break;
    case GXAppMonitor_Type::kNotificationAppSwitcherQuitApp:
      observe(plat::apps::kSwitcherQuitNotification, fQuitToken, &GXAppMonitor::onAppSwitcherQuitApp,
              plat::apps::kObjectKey);
      break;
    default:
      break;
  }
  return true;
}

bool GXAppMonitor::unregisterForNotificationInternal(const GXAppMonitor_Type::Notification& notification) {
  switch (notification) {
    case GXAppMonitor_Type::kNotificationRegistered:
      stopObserving(fRegisteredToken);
      break;
    case GXAppMonitor_Type::kNotificationUnregistered:
      stopObserving(fUnregisteredToken);
      break;
    case GXAppMonitor_Type::kNotificationAppSwitcherQuitApp:
      stopObserving(fQuitToken);
      break;
    default:
      break;
  }
  return true;
}

void GXAppMonitor::publish(GXAppMonitor_Type::Notification notification, const NotificationData& data) {
  notifyClientsWithData(notification, data, false, -1, false);
}

// An event without a known state is dropped. A missing pid or bundle ID is logged, but the event
// is still published, with pid -1 or without the ID.
void GXAppMonitor::onApplicationStateChanged(const plat::ValueRef& event) {
  GXMutexGuard guard(fMutex);
  plat::ValueRef state = event ? event->entry(plat::apps::kStateKey) : nullptr;
  int64_t raw = 0;
  if (!state || !state->is(plat::Kind::Number) || !state->numberAs(raw)) {
    GXLOG_ERROR("application state key %s not found\n", plat::apps::kStateKey);
    return;
  }
  const int32_t value = mapRawState(raw);
  if (value < 0) {
    GXLOG_ERROR("unknown application state %d\n", static_cast<int>(raw));
    return;
  }
  NotificationData data;
  plat::ValueRef pid = event->entry(plat::apps::kProcessIdKey);
  int32_t pidValue = -1;
  if (!pid || !pid->is(plat::Kind::Number) || !pid->numberAs(pidValue)) {
    GXLOG_ERROR("failed to retrieve pid\n");
    pidValue = -1;
  }
  data.pid = pidValue;
  plat::ValueRef id = event->entry(plat::apps::kDisplayIdKey);
  if (id && id->is(plat::Kind::String)) {
    data.bundleId = id->str();
  } else {
    GXLOG_ERROR("failed to retrieve bundle ID\n");
  }
  if (value == 1 || value == 2 || value == 3) {
    // Matters when two apps overlap: if B comes to the foreground before A reports leaving it,
    // fForegroundApp is already B, so A's event must not clear it or stop B's timer.
    if (data.bundleId == fForegroundApp.bundleId) {
      fForegroundApp = NotificationData();
      if (fForegroundTimer) fForegroundTimer->setNextFireTime(kNeverFire);
    }
  } else if (value == 4) {
    fForegroundApp = data;
    const GXAppMonitor_Type::Notification wanted[] = {GXAppMonitor_Type::kNotificationForegroundRunningForSomeTime};
    // The timer is started only if a client wants the delayed notification at this moment; one
    // that registers later waits for the next foreground event. A new foreground event sets the
    // delay afresh for the new app.
    if (fForegroundTimer && countClientsForNotifications(wanted, 1) > 0) {
      fForegroundTimer->setNextFireAfterDelay(kForegroundDelay);
    }
  }
  GXLOG("Generic", kGXLogStatus, "Post Application State Change Notification, %d, %s, pid, %d, bundleId, %s\n", value,
        GXAppMonitor_Type::appStateToString(value), data.pid, data.bundleId.c_str());
  // The mapped value is cast straight to the notification, so the results of mapRawState() must
  // keep matching the enumerators.
  publish(static_cast<GXAppMonitor_Type::Notification>(value), data);
}

void GXAppMonitor::onForegroundTimer() {
  GXMutexGuard guard(fMutex);
  GXLOG("Generic", kGXLogStatus, "App foregrounded for %.2fs.  Post %s (%d), pid, %d, bundleId, %s\n",
        kForegroundDelay, "ForegroundRunningForSomeTime", 10, fForegroundApp.pid, fForegroundApp.bundleId.c_str());
  // Parks the timer again, so one foreground event gives at most one delayed notification. The app
  // stays recorded as the foreground one.
  if (fForegroundTimer) fForegroundTimer->setNextFireTime(kNeverFire);
  publish(GXAppMonitor_Type::kNotificationForegroundRunningForSomeTime, fForegroundApp);
}

// Publishes one notification per bundle ID in the list. An element that is not a string is logged
// by its index and skipped, and the rest still go out. An event without a list publishes nothing.
void GXAppMonitor::publishList(const plat::ValueRef& event, GXAppMonitor_Type::Notification notification) {
  GXMutexGuard guard(fMutex);
  plat::ValueRef ids = event ? event->entry(plat::apps::kBundleIdsKey) : nullptr;
  if (!ids || !ids->is(plat::Kind::Array)) return;
  for (size_t i = 0; i < ids->size(); ++i) {
    const plat::ValueRef& element = ids->elements()[i];
    if (!element->is(plat::Kind::String)) {
      GXLOG_ERROR("cannot find bundle ID for %d\n", static_cast<int>(i));
      continue;
    }
    NotificationData data;
    data.bundleId = element->str();
    publish(notification, data);
  }
}

void GXAppMonitor::onApplicationRegistered(const plat::ValueRef& event) {
  publishList(event, GXAppMonitor_Type::kNotificationRegistered);
}

void GXAppMonitor::onApplicationUnregistered(const plat::ValueRef& event) {
  publishList(event, GXAppMonitor_Type::kNotificationUnregistered);
}

void GXAppMonitor::onAppSwitcherQuitApp(const plat::ValueRef& object) {
  GXMutexGuard guard(fMutex);
  NotificationData data;
  // The argument is the entry picked out by observe(), not the whole payload. If it is not a
  // string, the notification still goes out without a bundle ID.
  if (object && object->is(plat::Kind::String)) data.bundleId = object->str();
  publish(GXAppMonitor_Type::kNotificationAppSwitcherQuitApp, data);
}

bool GXAppMonitor::getForegroundApp(NotificationData& out) {
  GXMutexGuard guard(fMutex);
  out = fForegroundApp;
  // out is overwritten either way; false means that no app with a bundle ID is recorded as being
  // in the foreground.
  return !out.bundleId.empty();
}

std::optional<plat::apps::ApplicationRecord> GXAppMonitorGetApplicationRecord(const std::string& bundleId) {
  auto record = plat::apps::findApplication(bundleId);
  if (!record) GXLOG_ERROR("no app proxy available for %s\n", bundleId.c_str());
  return record;
}

GXAppMonitor_Type::AppType GXAppMonitor::getAppType(const std::string& bundleId) {
  auto record = GXAppMonitorGetApplicationRecord(bundleId);
  // A missing record and an unrecognised type both give unknown, but the warning is for a missing
  // or empty type.
  if (!record || record->type.empty()) {
    GXLOG("Generic", kGXLogWarning, "no app type available for %s\n", bundleId.c_str());
    return GXAppMonitor_Type::kAppTypeUnknown;
  }
  if (record->type == "System") return GXAppMonitor_Type::kAppTypeSystem;
  if (record->type == "User") return GXAppMonitor_Type::kAppTypeUser;
  if (record->type == "Internal") return GXAppMonitor_Type::kAppTypeInternal;
  return GXAppMonitor_Type::kAppTypeUnknown;
}

bool GXAppMonitor::isApplicationInstalled(const std::string& identifier) {
  return plat::apps::isApplicationInstalled(identifier);
}

bool GXAppMonitor::isAppExtension(const std::string& identifier) {
  return plat::apps::findPlugin(identifier).has_value();
}

std::optional<std::string> GXAppMonitor::getBundlePath(const std::string& bundleId) {
  // Asked first, so that an app that is simply not installed does not log the lookup's error. The
  // record can still be missing afterwards and is checked on its own.
  if (!plat::apps::isApplicationInstalled(bundleId)) return std::nullopt;
  auto record = GXAppMonitorGetApplicationRecord(bundleId);
  if (!record) return std::nullopt;
  return record->bundlePath;
}

plat::ValueRef GXAppMonitor::copyInfoDictionaryValue(const std::string& bundleId, const std::string& key) {
  std::optional<std::string> path = getBundlePath(bundleId);
  if (!path) return nullptr;
  return GXCommonCopyBundleInfoValue(path->c_str(), key.c_str());
}

// An identifier whose state cannot be determined goes into neither list and makes the result
// false, so callers must not take its absence from installed as "not installed". For one
// installed, one undetermined and one missing app, each list gets one entry and the result is
// false. Order and duplicates are kept. Both lists are cleared first, so neither may be the vector
// passed as identifiers.
bool GXAppMonitor::partitionByInstallation(const std::vector<std::string>& identifiers,
                                           std::vector<std::string>& notInstalled, std::vector<std::string>& installed) {
  notInstalled.clear();
  installed.clear();
  bool known = true;
  for (const std::string& id : identifiers) {
    const std::optional<bool> isInstalled = plat::apps::checkApplicationInstalled(id);
    if (!isInstalled) {
      known = false;
      continue;
    }
    (*isInstalled ? installed : notInstalled).push_back(id);
  }
  return known;
}
