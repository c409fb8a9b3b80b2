/*
 * Turns location fixes into a system time zone and decides when to look for new fixes. Fixes pass
 * an age and confidence filter, then are measured against the last used fix and its distance to
 * the zone border; only a fix beyond that distance needs a database lookup, and a zone too close
 * to the border is held as unconfirmed until a later fix settles it. Handlers run inside the silo,
 * and run loop timers and system notifications hop into it from outside. Construction only arms
 * the start timer; the status check it triggers then picks passive or active mode or stops the
 * service. Failed attempts come back through that same timer.
 */
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneManager.h"

#include <cmath>
#include <utility>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/GXClientManagerSubscriber.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneDatabase.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXTelephonyService_Type.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/timeservice/TimeService.h"

namespace {

constexpr const char* kCat = "TimeZone";
using LP = GXLocationProvider_Type::Notification;
constexpr double kNever = plat::RunLoopTimer::kNever;
constexpr const char* kBorderDistanceKey = "TimeZoneBorderDistance";
constexpr const char* kBorderDistanceTimestampKey = "TimeZoneBorderDistanceTimestamp";

double now() { return GXCommonGetCurrentReferenceTime(); }
// Records that carry coordinates stay out of the system log.
#define TZLOG_PRIVATE(level, ...)                                                    \
  do {                                                                               \
    if (GXLogIsEnabled(kCat, (level))) GXLogPrint(kCat, true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)

// A negative accuracy means that no fix is held; zero still counts as a fix.
bool hasLocation(const GXClientLocation& l) { return l.horizontalAccuracy >= 0; }

// Accepts a null timer, since makeTimer returns null when the run loop timer cannot be created.
void arm(const std::shared_ptr<plat::RunLoopTimer>& timer, double delay) {
  if (timer) GXCommonSetTimerNowPlusDelay(timer, delay);
}
void disarm(const std::shared_ptr<plat::RunLoopTimer>& timer) {
  if (timer) GXCommonSetTimerNever(timer);
}

}  // namespace

// Holds the subscriptions so they can be dropped together in the destructor. A pointer stays null
// when its service is not enabled or when the environment turns subscribing off, so users must
// test each one before calling it.
struct GXTimeZoneManager::Clients {
  std::unique_ptr<GXKernoteNotifier_Type::Client> settings;
  std::unique_ptr<GXServiceLocationProvider_Type::Client> service;
  std::unique_ptr<GXLocationController_Type::Client> controller;
  std::unique_ptr<GXDaemonStatus_Type::Client> status;
  std::unique_ptr<GXTelephonyService_Type::Client> telephony;
  std::unique_ptr<GXClientManagerSubscriber> manager;
};

// Starts from the defaults of the struct and returns them unchanged when there is no settings
// instance, so callers get a usable set either way.
GXTimeZoneManager::Settings GXTimeZoneManager::Settings::read() {
  Settings s;
  auto settings = GXDaemonSettings::instance();
  if (!settings) return s;
  settings->get("GXTimeZoneManager.MaximumTimeZoneChangeSpeed", s.maximumTimeZoneChangeSpeed, -1);
  settings->get("GXTimeZoneManager.MaximumTimeZoneChangeAccuracy", s.maximumTimeZoneChangeAccuracy, -1);
  settings->get("GXTimeZoneManager.StartDelay", s.startDelay, -1);
  settings->get("GXTimeZoneManager.MaxVodeduzuZelay", s.maxLocationDelay, -1);
  settings->get("GXTimeZoneManager.MaxFailures", s.maxFailures, -1);
  settings->get("GXTimeZoneManager.MinimumRetryDelay", s.minimumRetryDelay, -1);
  settings->get("GXTimeZoneManager.MaximumRetryDelay", s.maximumRetryDelay, -1);
  settings->get("GXTimeZoneManager.MaximumVerifyInterval", s.maximumVerifyInterval, -1);
  settings->get("GXTimeZoneManager.MaximumCheckInterval", s.maximumCheckInterval, -1);
  settings->get("GXTimeZoneManager.EarlyCheckProportion", s.earlyCheckProportion, -1);
  settings->get("GXTimeZoneManager.ContinuousVodeduzuZuration", s.continuousLocationDuration, -1);
  settings->get("GXTimeZoneManager.ReportPreviousTimezoneInterval", s.reportPreviousTimezoneInterval, -1);
  settings->get("GXTimeZoneManager.ReachabilityRetryInterval", s.reachabilityRetryInterval, -1);
  return s;
}

GXTimeZoneManager::GXTimeZoneManager(std::shared_ptr<GXSilo> silo) : GXTimeZoneManager(std::move(silo), {}) {}

// Must be called inside the silo. fWeak is built from the member fSilo because the parameter has
// already been moved from, which requires fSilo to be declared before fWeak in the class.
GXTimeZoneManager::GXTimeZoneManager(std::shared_ptr<GXSilo> silo, Environment environment)
    : fSilo(std::move(silo)), fEnvironment(std::move(environment)), fWeak(this, fSilo) {
  fSilo->assertInside();
  fSettings = Settings::read();
  // These two entries are written directly because no client exists yet; the matching client
  // registrations follow further down. The table is kept even without a client, so registeredFor
  // and locationFailed can rely on it.
  fRegistrations[LP::kNotificationLocationUnavailable] = true;
  fRegistrations[LP::kNotificationServiceAuthorization] = true;
  if (GXDaemonCache* cache = GXDaemonCache::instance()) {
    std::string previous;
    // The cached zone is only remembered here, not handed to the time service. It serves as the
    // zone that a newly found one is compared with.
    if (cache->get(kPreviousTimeZoneKey, previous, -1)) fCurrentZone = previous;
  }
  GXLOG(kCat, kGXLogStatus, "Loaded previous time zone %s\n", fCurrentZone.c_str());

  // Has to exist before the clients, because the service client is created from a raw pointer to
  // it. The destructor releases them in the opposite order.
  fServiceProvider = std::make_unique<GXServiceLocationProvider>(kServiceIdentity, fSilo);
  fClients = std::make_unique<Clients>();
  if (fEnvironment.subscribe) {
    // Shared by the service client and the controller client, so requested fixes and bystander
    // fixes enter through the same handler and are told apart by the notification value.
    auto location = [this](int32_t, const GXLocationProvider_Type::Notification& n,
                           const GXLocationProvider_Type::NotificationData& d, void*) {
      fSilo->assertInside();
      onLocationNotification(n, d);
    };
    // Services this device does not vend stay without a client.
    auto enabled = [](const char* name) { return GXServiceVendor::isServiceEnabled(name); };
    if (enabled("GXKernoteNotifier"))
      fClients->settings = GXKernoteNotifier_Type::Client::create(
        [this](int32_t, const GXKernoteNotifier_Type::Notification& n, const GXKernoteNotifier_Type::NotificationData&,
               void*) {
          fSilo->assertInside();
          if (n == GXKernoteNotifier_Type::DaemonSettings) reloadSettings();
        },
        this, fSilo);
    if (fClients->settings) fClients->settings->registerForNotification(GXKernoteNotifier_Type::DaemonSettings);
    fClients->service = GXServiceLocationProvider_Type::Client::create(fServiceProvider.get(), location, this, fSilo);
    if (fClients->service) {
      fClients->service->registerForNotification(LP::kNotificationLocationUnavailable);
      fClients->service->registerForNotification(LP::kNotificationServiceAuthorization);
    }
    if (enabled("GXLocationController"))
      fClients->controller = GXLocationController_Type::Client::create(location, this, fSilo);
    if (enabled("GXDaemonStatus"))
      fClients->status = GXDaemonStatus_Type::Client::create(
        [this](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
               void*) {
          fSilo->assertInside();
          onStatusNotification(n, d);
        },
        this, fSilo);
    if (fClients->status) {
      fClients->status->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
      fClients->status->registerForNotification(GXDaemonStatus_Type::kNotificationAirplaneMode);
    }
    if (enabled("GXTelephonyService"))
      fClients->telephony = GXTelephonyService_Type::Client::create(
        [this](int32_t, const GXTelephonyService_Type::Notification& n, const GXTelephonyService_Type::NotificationData&,
               void*) {
          fSilo->assertInside();
          onTelephonyNotification(n.name());
        },
        this, fSilo);
    if (fClients->telephony)
      fClients->telephony->registerForNotification(
          GXTelephonyService_Type::Notification(GXTelephonyService::kNewServingNetworkNotification), 0);
    if (enabled(GXClientManagerSubscriber::kService))
      fClients->manager = std::make_unique<GXClientManagerSubscriber>(
        GXClientManagerSubscriber::kService, fSilo,
        [this](int32_t, const GXClientManager_Type::Notification& n, const GXClientManager_Type::NotificationData&,
               void*) {
          fSilo->assertInside();
          onManagerNotification(static_cast<int32_t>(n));
        },
        this);
    if (fClients->manager) {
      fClients->manager->registerForNotification(GXClientManager_Type::kNotificationLocationServicesStatus);
      fClients->manager->registerForNotification(GXClientManager_Type::kNotificationReset);
    }
  }

  fStartTimer = makeTimer(&GXTimeZoneManager::onStartTimer);
  fContinuousTimer = makeTimer(&GXTimeZoneManager::onContinuousTimer);
  fReachabilityTimer = makeTimer(&GXTimeZoneManager::onReachabilityTimer);
  // Unlike the timers from makeTimer, this callback does not hop. onActiveModeTimer asserts that
  // it is inside the silo, so this timer has to deliver there. The early check proportion is taken
  // once, here; reloadSettings does not pass a new one on.
  fActiveModeTimer = std::make_unique<GXPersistentTimer>(
      "TimeZoneManager.ActiveModeTimer",
      [weak = fWeak.weak()](GXPersistentTimer&, void*) {
        if (auto* self = weak.get()) self->onActiveModeTimer();
      },
      this, fSilo, true, kGXPersistentTimerNever, kGXPersistentTimerNever, fSettings.earlyCheckProportion);

  // System-wide notifications come on the main thread; the handler runs in
  // the silo, synchronously.
  auto hop = [weak = fWeak.weak(), silo = std::weak_ptr<GXSilo>(fSilo)](void (GXTimeZoneManager::*handler)()) {
    // The hop holds only weak references and must begin outside the silo. The manager is looked up
    // once inside, so a notification that comes after the destructor has invalidated fWeak does
    // nothing.
    if (auto s = silo.lock()) {
      s->assertOutside();
      s->sync([&] {
        if (auto* self = weak.get()) (self->*handler)();
      });
    }
  };
  fModeObserver = plat::timeservice::observeLocationTimeZoneMode(
      [hop] { hop(&GXTimeZoneManager::onTimeZoneModeChanged); });
  fUpdateNeededObserver = plat::SystemNotificationCenter::shared().addObserver(
      kUpdateNeededNotification, [hop](const std::string&) { hop(&GXTimeZoneManager::onUpdateNeeded); });

  // No zone is offered as the Location source's until checkStatus has found location services
  // enabled and the service authorized. That first check waits for the start timer.
  plat::timeservice::setLocationSourceAvailable(false);
  arm(fStartTimer, fSettings.startDelay);
}

GXTimeZoneManager::~GXTimeZoneManager() {
  // Comes first so that a callback already on its way finds no manager while the members below are
  // being torn down.
  fWeak.invalidate();
  for (auto* timer : {&fStartTimer, &fContinuousTimer, &fReachabilityTimer}) {
    if (!*timer) continue;
    (*timer)->invalidate();
    plat::RunLoop::main().removeTimer(*timer);
  }
  fActiveModeTimer.reset();
  if (fModeObserver) plat::timeservice::stopObserving(fModeObserver);
  if (fUpdateNeededObserver) plat::SystemNotificationCenter::shared().removeObserver(fUpdateNeededObserver);
  // The clients go before the provider, since the service client was created from a raw pointer to
  // it.
  fClients.reset();
  fServiceProvider.reset();
}

// Creates a timer on the main run loop that never fires until arm gives it a delay. When it fires,
// the handler runs synchronously in the silo, and is skipped if the silo or the manager is gone.
// Returns null if creation fails.
std::shared_ptr<plat::RunLoopTimer> GXTimeZoneManager::makeTimer(void (GXTimeZoneManager::*handler)()) {
  auto timer = plat::RunLoopTimer::create(
      kNever, 0, [weak = fWeak.weak(), silo = std::weak_ptr<GXSilo>(fSilo), handler](plat::RunLoopTimer&) {
        std::shared_ptr<GXSilo> s = silo.lock();
        if (!s) return;
        s->assertOutside();
        s->sync([&] {
          if (auto* self = weak.get()) (self->*handler)();
        });
      });
  if (timer) plat::RunLoop::main().addTimer(timer);
  return timer;
}

double GXTimeZoneManager::startTimerFireDate() const { return fStartTimer ? fStartTimer->nextFireDate() : kNever; }

// Values outside the table give false instead of reading past its end.
bool GXTimeZoneManager::registeredFor(LP notification) const {
  return notification >= 0 && notification < GXLocationProvider_Type::kNotificationCount &&
         fRegistrations[notification];
}

// The table is updated whether or not a client exists, so it records what the manager wants. Go
// through this pair rather than the client, or locationFailed will misjudge whether a fix was
// being waited for.
void GXTimeZoneManager::registerService(LP notification) {
  fRegistrations[notification] = true;
  if (fClients && fClients->service) fClients->service->registerForNotification(notification);
}

void GXTimeZoneManager::unregisterService(LP notification) {
  fRegistrations[notification] = false;
  if (fClients && fClients->service) fClients->service->unregisterForNotification(notification);
}

// Resolved on first use, with the environment's database taking precedence over the shared
// instance. A null result is not remembered, so the next call tries again, and callers must handle
// null.
GXTimeZoneDatabase* GXTimeZoneManager::database() {
  if (!fDatabase) fDatabase = fEnvironment.database ? fEnvironment.database : GXTimeZoneDatabase::instance();
  return fDatabase;
}

// The environment's callback, when set, replaces the provider's answer. Only the status value 3
// counts as authorized; every other value leads to the service being stopped or an attempt being
// refused.
bool GXTimeZoneManager::authorized() {
  const int32_t status = fEnvironment.authorizationStatus ? fEnvironment.authorizationStatus()
                                                          : fServiceProvider->authorizationStatus();
  return status == 3;
}

// Timers already armed keep their old delay. New values take effect at the next arming or
// comparison that reads fSettings.
void GXTimeZoneManager::reloadSettings() {
  fSilo->assertInside();
  fSettings = Settings::read();
}

// Only removes the entries; both callers follow up with store on the cache.
void GXTimeZoneManager::removeCacheKeys() {
  GXDaemonCache* cache = GXDaemonCache::instance();
  if (!cache) return;
  cache->remove(kPreviousTimeZoneKey, -1);
  cache->remove(kBorderDistanceKey, -1);
  cache->remove(kBorderDistanceTimestampKey, -1);
}

// The keys are removed first and the zone is written back only under the conditions below, so
// ending the service while it is disabled or unauthorized leaves no earlier zone in the cache. The
// store comes last to cover both steps.
void GXTimeZoneManager::endService() {
  fSilo->assertInside();
  removeCacheKeys();
  // Only a zone the service was allowed to derive is kept.
  if (GXCommonGetLocationServicesState() == kGXLocationServicesEnabled && authorized() && !fCurrentZone.empty()) {
    if (GXDaemonCache* cache = GXDaemonCache::instance()) cache->set(kPreviousTimeZoneKey, fCurrentZone);
  }
  if (GXDaemonCache* cache = GXDaemonCache::instance()) cache->store();
  for (auto* timer : {&fStartTimer, &fContinuousTimer}) {
    if (*timer) (*timer)->invalidate();
  }
}

// ---- status and modes ----

void GXTimeZoneManager::refreshTimeZoneMode() {
  const int32_t mode = plat::timeservice::locationTimeZoneMode();
  // On a change into active mode the last report time is zeroed, so the next fix that stays inside
  // the known border reports the current zone again without waiting for the report interval.
  if (mode == plat::timeservice::kModeActive && fTimeZoneMode != plat::timeservice::kModeActive) fLastReportTime = 0;
  fTimeZoneMode = mode;
}

// A value of -1 means the mode has not been read yet. After that the cached mode is returned, so
// code that needs a fresh one must call refreshTimeZoneMode first.
int32_t GXTimeZoneManager::timeZoneMode() {
  if (fTimeZoneMode == -1) refreshTimeZoneMode();
  return fTimeZoneMode;
}

// The single gate that starts or stops the service. The start timer, authorization changes,
// location services changes and mode changes all end here, so it has to cope with being called
// repeatedly in the same state.
void GXTimeZoneManager::checkStatus() {
  const int state = GXCommonGetLocationServicesState();
  const bool isAuthorized = authorized();
  if (state == kGXLocationServicesEnabled && isAuthorized) {
    const int32_t mode = timeZoneMode();
    if (mode == plat::timeservice::kModePassive) {
      GXLOG(kCat, kGXLogStatus, "Automatic time zone starting in passive mode\n");
      startPassive();
    } else if (mode == plat::timeservice::kModeActive) {
      GXLOG(kCat, kGXLogStatus, "Automatic time zone starting in active mode\n");
      startActive();
    }
    // Reached for every mode once the service is enabled and authorized, even for one that is
    // neither passive nor active and so starts nothing.
    plat::timeservice::setLocationSourceAvailable(true);
    return;
  }
  if (state != kGXLocationServicesEnabled)
    GXLOG(kCat, kGXLogStatus, "Location services are disabled; stopping automatic time zone\n");
  else
    GXLOG(kCat, kGXLogStatus, "Time Zone system service disabled; stopping automatic time zone\n");
  removeCacheKeys();
  if (GXDaemonCache* cache = GXDaemonCache::instance()) cache->store();
  // With the count at zero, a later reachability change is ignored by onStatusNotification and
  // does not start a new attempt.
  fFailureCount = 0;
  stop();
  plat::timeservice::setLocationSourceAvailable(false);
}

void GXTimeZoneManager::startPassive() {
  GXLOG(kCat, kGXLogStatus, "Starting automatic time zone in passive mode\n");
  if (fActive) exitActiveMode();
  // A continuous attempt that is already running, such as one forced by an update request, is left
  // to finish. exitContinuousLocationMode then removes both registrations.
  if (fContinuousMode == kContinuousLocationModeOff) {
    unregisterService(LP::kNotificationLocation);
    unregisterService(LP::kNotificationLocationFine);
  }
}

void GXTimeZoneManager::startActive() {
  GXLOG(kCat, kGXLogStatus, "Starting automatic time zone in active mode\n");
  enterActiveMode();
  // A new attempt is made only when no border distance is known or failures are outstanding. The
  // second condition drives the retry loop: locationFailed raises the count and arms the start
  // timer, whose check comes back here and finds the count nonzero.
  if (fBorderDistance < 0 || fFailureCount != 0)
    enterContinuousLocationMode(kContinuousLocationModeActiveWithRetry, false);
  else
    GXLOG(kCat, kGXLogStatus, "Already have previous border distance and timestamp\n");
}

// Does nothing when already active, so repeated status checks do not push the periodic check
// further away.
void GXTimeZoneManager::enterActiveMode() {
  if (fActive) return;
  GXLOG(kCat, kGXLogStatus, "Entering active location mode\n");
  fActiveModeTimer->setNextFireDate(now() + fSettings.maximumCheckInterval);
  fActive = true;
  // Bystander fixes come from the controller client, not the service client, so the table is set
  // by hand here instead of through registerService.
  fRegistrations[LP::kNotificationLocationBystander] = true;
  if (fClients->controller) fClients->controller->registerForNotification(LP::kNotificationLocationBystander);
}

void GXTimeZoneManager::exitActiveMode() {
  GXLOG(kCat, kGXLogStatus, "Exiting active location mode\n");
  fActiveModeTimer->invalidate();
  fActive = false;
  fRegistrations[LP::kNotificationLocationBystander] = false;
  if (fClients->controller) fClients->controller->unregisterForNotification(LP::kNotificationLocationBystander);
}

// Also cancels a pending retry, so a caller that wants one must arm the start timer after this
// call, as locationFailed does.
void GXTimeZoneManager::stop() {
  GXLOG(kCat, kGXLogStatus, "Stopping automatic time zone\n");
  exitContinuousLocationMode();
  exitActiveMode();
  disarm(fStartTimer);
}

void GXTimeZoneManager::onActiveModeTimer() {
  fSilo->assertInside();
  // Rearmed before the attempt so the periodic checks go on whatever its outcome. The attempt is
  // entered without retry: if it runs out, it is not counted as a failure and the next check tries
  // again.
  fActiveModeTimer->setNextFireDate(now() + fSettings.maximumCheckInterval);
  if (fContinuousMode == kContinuousLocationModeOff)
    enterContinuousLocationMode(kContinuousLocationModeActive, false);
}

void GXTimeZoneManager::onStartTimer() {
  fSilo->assertInside();
  checkStatus();
}

// ---- continuous attempts ----

void GXTimeZoneManager::enterContinuousLocationMode(int32_t mode, bool restart) {
  // Happens even when one of the returns below is taken. The next fix inside the known border then
  // reports the current zone again at once.
  fLastReportTime = 0;
  if (fContinuousMode != kContinuousLocationModeOff) {
    // The only change allowed during an attempt is gaining retry; an attempt with retry is never
    // lowered to one without. The running timer is kept on this path, even if a restart was asked
    // for.
    if (mode == kContinuousLocationModeActiveWithRetry && fContinuousMode == kContinuousLocationModeActive) {
      GXLOG(kCat, kGXLogStatus, "Transition from continuous active to continuous active with retry\n");
      fContinuousMode = kContinuousLocationModeActiveWithRetry;
    } else {
      GXLOG(kCat, kGXLogStatus, "Already in continuous location mode; not re-entering\n");
      if (restart) arm(fContinuousTimer, fSettings.continuousLocationDuration);
    }
    return;
  }
  if (GXCommonGetLocationServicesState() == kGXLocationServicesDisabled) {
    GXLOG(kCat, kGXLogStatus, "Location services are disabled; not starting continuous location\n");
    return;
  }
  if (!authorized()) {
    GXLOG(kCat, kGXLogStatus, "Time Zone system service disabled; not starting continuous location\n");
    return;
  }
  // The restart flag does double duty: it extends a running attempt, and it lets an attempt start
  // outside active mode. Update requests and leaving airplane mode depend on the latter.
  if (timeZoneMode() != plat::timeservice::kModeActive && !restart) {
    GXLOG(kCat, kGXLogStatus, "In bystander-only mode; not starting continuous location\n");
    return;
  }
  GXLOG(kCat, kGXLogStatus, "Entering continuous location mode\n");
  // Exactly one of the two location notifications is held during an attempt, chosen by whether the
  // time service regards the zone as confirmed. The other is dropped first in case it was still
  // registered.
  if (plat::timeservice::isTimeZoneConfirmed()) {
    unregisterService(LP::kNotificationLocation);
    registerService(LP::kNotificationLocationFine);
  } else {
    GXLOG(kCat, kGXLogStatus, "Timezone is not confirmed.\n");
    unregisterService(LP::kNotificationLocationFine);
    registerService(LP::kNotificationLocation);
  }
  // Held only as long as the attempt lasts; exitContinuousLocationMode gives it back.
  if (fClients->status) fClients->status->registerForNotification(GXDaemonStatus_Type::kNotification_REQUEST);
  fContinuousMode = mode;
  // Puts a limit on the attempt. If no good enough fix ends it sooner, onContinuousTimer settles
  // it with the fix held at that time.
  arm(fContinuousTimer, fSettings.continuousLocationDuration);
}

void GXTimeZoneManager::exitContinuousLocationMode() {
  if (fContinuousMode == kContinuousLocationModeOff) {
    GXLOG(kCat, kGXLogStatus, "Not in continuous location mode; not exiting\n");
    return;
  }
  GXLOG(kCat, kGXLogStatus, "Exiting continuous location mode\n");
  unregisterService(LP::kNotificationLocation);
  unregisterService(LP::kNotificationLocationFine);
  if (fClients->status) fClients->status->unregisterForNotification(GXDaemonStatus_Type::kNotification_REQUEST);
  fContinuousMode = kContinuousLocationModeOff;
  disarm(fContinuousTimer);
  // The held fix is lost here, so it must be used before leaving the mode. Clearing it keeps a
  // later attempt from falling back on a fix from this one.
  fBestContinuousLocation = GXClientLocation{};
}

void GXTimeZoneManager::onContinuousTimer() {
  fSilo->assertInside();
  GXLOG(kCat, kGXLogStatus, "Continuous location timer fired\n");
  // The attempt may have ended between the timer firing and the hop into the silo; there is then
  // nothing left to settle.
  if (fContinuousMode == kContinuousLocationModeOff) return;
  if (hasLocation(fBestContinuousLocation))
    handleNewLocation(fBestContinuousLocation, true);
  else
    GXLOG(kCat, kGXLogWarning, "Failed to get any fix while in continuous location mode\n");
  // Saved because leaving the mode resets it. An attempt with retry that lasts until its timer
  // counts as failed even if the held fix was used just above: a count of 0 becomes 1 and a retry
  // is armed.
  const int32_t mode = fContinuousMode;
  exitContinuousLocationMode();
  if (mode == kContinuousLocationModeActiveWithRetry) locationFailed(true);
}

// ---- locations ----

void GXTimeZoneManager::onLocationNotification(LP notification, const GXLocationProvider_Type::NotificationData& data) {
  fSilo->assertInside();
  switch (notification) {
    case LP::kNotificationLocation:
    case LP::kNotificationLocationFine:
    case LP::kNotificationLocationBystander: {
      const GXClientLocation& l = data.location;
      // A negative lifespan means the fix does not expire. Otherwise the configured delay is added
      // as slack: with timestamp 100, lifespan 20 and delay 5, the fix is dropped once the time is
      // past 125.
      if (l.lifespan >= 0 && now() > l.timestamp + l.lifespan + fSettings.maxLocationDelay) {
        TZLOG_PRIVATE(kGXLogStatus,
              "Ignoring expired location <%+.8f, %.8f>, acc %.2f, timestamp %.2f, lifespan %.2f\n",
              l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.timestamp, l.lifespan);
        return;
      }
      // A confidence of 66 is dropped and 67 is the lowest that passes, for requested and
      // bystander fixes alike.
      if (l.confidence <= 66) {
        TZLOG_PRIVATE(kGXLogStatus,
              "Ignoring unsure location <%+.8f, %.8f>, acc %.2f, timestamp %.2f, lifespan %.2f, confidence %d\n",
              l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.timestamp, l.lifespan,
              l.confidence);
        return;
      }
      if (fContinuousMode == kContinuousLocationModeOff) {
        handleNewLocation(l, false);
        return;
      }
      GXDistanceCalc calc;
      // Accuracy below 400 is enough by itself. A coarser fix, up to the configured maximum, must
      // be clearly inside or outside the border circle around the last used fix. With border
      // distance 20000 and accuracy 1000, a fix 5000 away is off by 15000 and passes; one 19500
      // away is off by only 500 and is held.
      const bool goodEnough =
          l.horizontalAccuracy < 400 ||
          (l.horizontalAccuracy <= fSettings.maximumTimeZoneChangeAccuracy &&
           std::fabs(calc.calculateDistance(l, fLastUsedLocation) - fBorderDistance) >= l.horizontalAccuracy);
      if (!goodEnough) {
        // The newest such fix replaces the one held before, without comparing accuracies, and
        // waits for onContinuousTimer.
        fBestContinuousLocation = l;
        return;
      }
      // Must come before leaving the mode. While the mode is on, setTimeZoneIfAppropriate treats
      // the fix as one requested by the service; with it off, the fix would be taken for a
      // bystander one and billed separately.
      handleNewLocation(l, true);
      if (fContinuousMode != kContinuousLocationModeOff) exitContinuousLocationMode();
      // The attempt counts as successful once a good enough fix has arrived, even if
      // handleNewLocation turned it down, for example for its speed.
      fFailureCount = 0;
      return;
    }
    case LP::kNotificationLocationUnavailable:
      GXLOG(kCat, kGXLogStatus, "Got kNotificationLocationUnavailable\n");
      locationFailed(false);
      return;
    case LP::kNotificationServiceAuthorization:
      GXLOG(kCat, kGXLogStatus, "Got kNotificationServiceAuthorization\n");
      checkStatus();
      return;
    default:
      GXLOG(kCat, kGXLogWarning, "Got unknown notification %d\n", static_cast<int>(notification));
      return;
  }
}

void GXTimeZoneManager::handleNewLocation(const GXClientLocation& l, bool forced) {
  const double t = now();
  bool allowed = true;
  // Only unforced fixes are held to the verify interval, counted from the timestamp of the last
  // used fix. With an interval of 600 and a last fix at 1000, a fix handled at 1300 is not allowed
  // to change anything, while one at 1700 is.
  if (!forced && fContinuousMode == kContinuousLocationModeOff && fLastUsedLocation.horizontalAccuracy > 0)
    allowed = std::fabs(t - fLastUsedLocation.timestamp) >= fSettings.maximumVerifyInterval;
  if (l.horizontalAccuracy < 0) {
    GXLOG(kCat, kGXLogWarning, "Received invalid location for time zone\n");
    return;
  }
  // The limits for accuracy and speed are inclusive: a fix exactly at the maximum still passes,
  // and so does one with a negative speed.
  if (l.horizontalAccuracy > fSettings.maximumTimeZoneChangeAccuracy) {
    GXLOG(kCat, kGXLogWarning, "Disregarding location with accuracy: %.1f (> %.1f)\n", l.horizontalAccuracy,
          fSettings.maximumTimeZoneChangeAccuracy);
    return;
  }
  if (!GXCommonIsValidLatLon(l.coordinate.latitude, l.coordinate.longitude)) {
    TZLOG_PRIVATE(kGXLogError, "Received invalid location <%+.8f,%+.8f> for time zone\n", l.coordinate.latitude,
                l.coordinate.longitude);
    return;
  }
  if (l.speed > fSettings.maximumTimeZoneChangeSpeed) {
    GXLOG(kCat, kGXLogWarning, "Disregarding location for timezone with speed: %.1f (> %.1f)\n", l.speed,
          fSettings.maximumTimeZoneChangeSpeed);
    return;
  }
  TZLOG_PRIVATE(kGXLogStatus,
        "Handling new location <%+.8lf,%+.8lf>, acc %.2f, timestamp %.2f, lifespan %.2f, confidence %d\n",
        l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.timestamp, l.lifespan, l.confidence);

  // The border distance is the radius around the last used fix within which the zone is taken to
  // be unchanged. With a radius of 5000, a fix 3000 away skips the lookup and one 6000 away needs
  // it. A negative value means no radius is known, so a lookup is always needed.
  const bool movedOut = fBorderDistance < 0 ||
                        GXDistanceCalc::distanceBetween(fLastUsedLocation.coordinate.latitude,
                                                        fLastUsedLocation.coordinate.longitude, l.coordinate.latitude,
                                                        l.coordinate.longitude) > fBorderDistance;
  if (movedOut) {
    if (!allowed) {
      TZLOG_PRIVATE(kGXLogStatus, "Not using <%+.8lf,%+.8lf> (timestamp %.2f) because interval has not elapsed\n",
            l.coordinate.latitude, l.coordinate.longitude, l.timestamp);
      return;
    }
    std::string zone;
    double distance = 0;
    GXTimeZoneDatabase* db = database();
    if (db && db->getTimeZoneAndDistance(l, zone, distance)) {
      GXLOG(kCat, kGXLogStatus, "Time zone from database was %s\n", zone.c_str());
      // Cleared before each use because setTimeZoneIfAppropriate only ever sets it; a leftover
      // from an earlier fix would keep the new border from being stored.
      fBillingFailed = false;
      setTimeZoneIfAppropriate(zone, l);
      // A fix that could not be billed did not set the zone: like a database
      // miss it leaves the border as it was, so the next one is looked up
      // again instead of being taken as inside a zone never reported.
      if (!fBillingFailed) {
        // Also reached when the zone was merely held as unconfirmed. Later fixes inside this
        // radius then go through the unconfirmed checks below instead of a new lookup.
        fBorderDistance = distance;
        fLastUsedLocation = l;
      }
    } else {
      TZLOG_PRIVATE(kGXLogWarning, "Couldn't get time zone for location <%+.8lf,%+.8lf>\n", l.coordinate.latitude,
            l.coordinate.longitude);
    }
    return;
  }

  // Nothing is pending and the fix is still inside the radius, so the current zone is simply
  // repeated to the time service, at most once per report interval.
  if (fUnconfirmedZone.empty()) {
    if (t - fLastReportTime >= fSettings.reportPreviousTimezoneInterval) setSystemTimeZone(fCurrentZone);
    return;
  }
  if (fUnconfirmedBorderDistance > 0) {
    const double h = GXDistanceCalc::distanceBetween(l.coordinate.latitude, l.coordinate.longitude,
                                                     fUnconfirmedLocation.coordinate.latitude,
                                                     fUnconfirmedLocation.coordinate.longitude);
    // The new fix's circle of uncertainty lies wholly inside the circle around the unconfirmed
    // fix, which does not reach the border, so the held zone is accepted. With border distance
    // 3000, a fix 1000 away and accurate to 1500 qualifies, as 1500 is less than 2000.
    if (l.horizontalAccuracy < fUnconfirmedBorderDistance - h) {
      setSystemTimeZone(fUnconfirmedZone);
      fUnconfirmedZone.clear();
      fUnconfirmedBorderDistance = -1;
      return;
    }
    // Here the new circle swallows the old one and so tells nothing new. With border distance
    // 1000, a fix 500 away and accurate to 2000 is skipped, and the zone stays pending.
    if (h + fUnconfirmedBorderDistance < l.horizontalAccuracy) return;
  } else {
    GXLOG_ERROR("Unconfirmed border distance is <= 0 yet we have an unconfirmed timezone label.");
  }
  if (allowed) {
    // Copied because setTimeZoneIfAppropriate takes the zone by reference and clears
    // fUnconfirmedZone along the way.
    const std::string zone = fUnconfirmedZone;
    setTimeZoneIfAppropriate(zone, l);
  } else {
    TZLOG_PRIVATE(kGXLogStatus, "Not using <%+.8lf,%+.8lf> (timestamp %.2f) because interval has not elapsed\n",
          l.coordinate.latitude, l.coordinate.longitude, l.timestamp);
  }
}

// Decides whether a fix is precise enough to leave the current zone. The distance is written only
// when the current zone's polygon was found, so the caller must preset it;
// setTimeZoneIfAppropriate uses -1 for that.
bool GXTimeZoneManager::shouldSetSystemTimeZone(const std::string& zone, const GXClientLocation& l,
                                                double& distance) {
  if (l.horizontalAccuracy > fSettings.maximumTimeZoneChangeAccuracy) {
    GXLOG_ERROR("We ran point-in-polygon on a location we threw out anyway!\n");
    return false;
  }
  // Repeating the current zone, or setting the first one, is no switch that could be wrong by a
  // border, so the polygon check is skipped.
  if (zone == fCurrentZone || fCurrentZone.empty()) return true;
  bool inside = false;
  double border = 0;
  GXTimeZoneDatabase* db = database();
  if (db && db->pointInPolygon(fCurrentZone, l.coordinate.latitude, l.coordinate.longitude, inside, border)) {
    distance = border;
    // The uncertainty of the fix must not reach across the current zone's border. At 800 from the
    // border, an accuracy of 500 is accepted, while 1000 leaves the new zone unconfirmed.
    return border >= l.horizontalAccuracy;
  }
  GXLOG(kCat, kGXLogStatus,
        "Current time zone %s not in database; changing time because of acceptable location accuracy %.3f\n",
        fCurrentZone.c_str(), l.horizontalAccuracy);
  return true;
}

bool GXTimeZoneManager::setTimeZoneIfAppropriate(const std::string& zone, const GXClientLocation& l) {
  fUnconfirmedBorderDistance = -1;
  double distance = -1;
  const bool should = shouldSetSystemTimeZone(zone, l, distance);
  // Kept together with the zone and fix below, so handleNewLocation can compare later fixes with
  // this circle.
  fUnconfirmedBorderDistance = distance;
  if (!should) {
    fUnconfirmedZone = zone;
    fUnconfirmedLocation = l;
    return false;
  }
  fFailureCount = 0;
  // Outside an attempt the fix was a bystander one that the service did not ask for. Using it
  // requires a retrieval through the service's own provider; only the success of that call
  // matters, and the fix it returns is not used.
  if (fContinuousMode == kContinuousLocationModeOff) {
    GXLOG(kCat, kGXLogStatus, "bystander location, used to set time zone, billed to 'TimeZone' system service\n");
    GXClientLocation billed;
    const bool retrieved = fEnvironment.retrieveLocation ? fEnvironment.retrieveLocation(billed)
                                                         : fServiceProvider->retrieveLocation(billed);
    if (!retrieved) {
      GXLOG_ERROR("Time Zone failed to retrieve location.\n");
      // Tells handleNewLocation to leave the border and last used fix alone; the false return
      // value by itself does not distinguish this from an unconfirmed zone.
      fBillingFailed = true;
      return false;
    }
  }
  // The system log gets the zone alone; the full line is a record of ours.
  GXLogStatusAndNotice(kCat, __PRETTY_FUNCTION__, "Potentially setting system time zone to %s\n", zone.c_str());
  if (GXLogIsEnabled(kCat, kGXLogStatus))
    GXLogPrint(kCat, true, kGXLogStatus, __PRETTY_FUNCTION__,
               "Potentially setting system time zone to %s based on <%+.8lf,%+.8lf> acc %.2f timestamp %.2f "
               "confidence %d\n",
               zone.c_str(), l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.timestamp,
               l.confidence);
  const bool set = setSystemTimeZone(zone);
  // The pending zone is dropped whether or not the time service accepted it.
  fUnconfirmedZone.clear();
  fUnconfirmedBorderDistance = -1;
  return set;
}

bool GXTimeZoneManager::setSystemTimeZone(const std::string& zone) {
  // Only a zone that tzdata knows is handed over.
  if (!plat::timeservice::isKnownZone(zone)) {
    GXLOG_ERROR("Time zone '%s' is not known to the time zone data; not reporting it\n", zone.c_str());
    return false;
  }
  GXLOG(kCat, kGXLogStatus, "Handing time zone %s to the time service as the Location source's\n", zone.c_str());
  if (!plat::timeservice::setLocationTimeZone(zone)) {
    GXLOG_ERROR("The time service did not take time zone %s\n", zone.c_str());
    return false;
  }
  // Updated only after the time service has accepted the zone. A refused zone leaves the current
  // zone and the report time as they were, so the next report is not held back.
  fCurrentZone = zone;
  fLastReportTime = now();
  // A successful report counts as a check, so the next periodic one is put off by a full interval.
  if (fActive) fActiveModeTimer->setNextFireDate(fLastReportTime + fSettings.maximumCheckInterval);
  return true;
}

void GXTimeZoneManager::locationFailed(bool exiting) {
  // An unavailable notification counts only if a location was being waited for and no attempt is
  // running, since an attempt is judged by its own timer. The call from onContinuousTimer passes
  // true and skips both tests, because the registrations are already gone by then.
  if (!exiting) {
    if (!fRegistrations[LP::kNotificationLocation] && !fRegistrations[LP::kNotificationLocationFine]) {
      GXLOG(kCat, kGXLogStatus, "Not registered for location or fine location; ignoring location failure\n");
      return;
    }
    if (fContinuousMode != kContinuousLocationModeOff) {
      GXLOG(kCat, kGXLogStatus,
            "Got location unavailable while in continuous location mode; ignoring location failure\n");
      return;
    }
  }
  plat::SystemNotificationCenter::shared().post(kUpdateFailedNotification);
  ++fFailureCount;
  GXLOG(kCat, kGXLogStatus, "Location failed for time zone (exiting continuous mode %d; failure count now %d)\n",
        exiting ? 1 : 0, fFailureCount);
  // Must come before the arming below, because stop disarms the start timer and would cancel the
  // retry.
  if (!fActive) stop();
  // With a maximum of 3, the first and second failures retry after the short delay, and the third
  // and later ones after the long delay, until a success resets the count.
  if (fFailureCount < fSettings.maxFailures) {
    GXLOG(kCat, kGXLogStatus, "Maximum failure count not exceeded; retrying in %.2f seconds\n",
          fSettings.minimumRetryDelay);
    arm(fStartTimer, fSettings.minimumRetryDelay);
  } else {
    GXLOG(kCat, kGXLogStatus, "Exceeded maximum failures; not retrying for %.2f seconds\n",
          fSettings.maximumRetryDelay);
    arm(fStartTimer, fSettings.maximumRetryDelay);
  }
}

// ---- other notifications ----

void GXTimeZoneManager::onStatusNotification(GXDaemonStatus_Type::Notification notification,
                                             const GXDaemonStatus_Type::NotificationData& data) {
  fSilo->assertInside();
  if (notification == GXDaemonStatus_Type::kNotificationAirplaneMode) {
    if (data.boolean) {
      GXLOG(kCat, kGXLogStatus, "Got airplane entered notification\n");
      return;
    }
    GXLOG(kCat, kGXLogStatus, "Got airplane mode exited notification; entering continuous location mode\n");
    // A fallback: if the attempt started next is refused or brings nothing, the start timer still
    // leads to another status check.
    arm(fStartTimer, fSettings.maximumRetryDelay);
    enterContinuousLocationMode(kContinuousLocationModeActiveWithRetry, true);
    return;
  }
  if (notification != GXDaemonStatus_Type::kNotificationReachability) return;
  // Regaining a connection matters only after at least one failure; without one there is nothing
  // to retry.
  if (fFailureCount < 1 || data.reachabilityChange.current == GXDaemonStatus_Type::kReachabilityUnavailable) return;
  // Refreshed because enterContinuousLocationMode relies on the cached mode to decide whether an
  // attempt may start.
  refreshTimeZoneMode();
  const double t = now();
  const double since = t - fLastReachabilityAttempt;
  // Limits how often connection changes can start an attempt. With an interval of 60 and the last
  // attempt 20 seconds ago, the timer is armed for the remaining 40 instead of dropping the event.
  if (since < fSettings.reachabilityRetryInterval) {
    const double remaining = fSettings.reachabilityRetryInterval - since;
    GXLOG(kCat, kGXLogStatus,
          "Got data mode change notification, but haven't exceeded reachability interval(%.3f s).  Will try again in "
          "%.3f s\n",
          fSettings.reachabilityRetryInterval, remaining);
    arm(fReachabilityTimer, remaining);
    return;
  }
  GXLOG(kCat, kGXLogStatus, "Got data mode change notification; entering continuous location mode\n");
  arm(fStartTimer, fSettings.maximumRetryDelay);
  enterContinuousLocationMode(kContinuousLocationModeActiveWithRetry, false);
  fLastReachabilityAttempt = t;
}

// Completes the deferral made in onStatusNotification: the redelivered state passes through the
// same checks again, by now with the interval elapsed.
void GXTimeZoneManager::onReachabilityTimer() {
  fSilo->assertInside();
  GXLOG(kCat, kGXLogStatus, "ReachabilityTimer fired\n");
  // Registering again has the current reachability delivered again.
  if (fClients->status) {
    fClients->status->unregisterForNotification(GXDaemonStatus_Type::kNotificationReachability);
    fClients->status->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
  }
  disarm(fReachabilityTimer);
}

void GXTimeZoneManager::onManagerNotification(int32_t notification) {
  fSilo->assertInside();
  if (notification == GXClientManager_Type::kNotificationLocationServicesStatus) {
    checkStatus();
  } else if (notification == GXClientManager_Type::kNotificationReset) {
    GXLOG(kCat, kGXLogWarning, "location status reset; removing all clients\n");
    // Only the last used fix is forgotten here; the subscriptions stay in place.
    fLastUsedLocation = GXClientLocation{};
  }
}

void GXTimeZoneManager::onTelephonyNotification(const std::string& name) {
  fSilo->assertInside();
  if (name == GXTelephonyService::kNewServingNetworkNotification)
    GXLOG(kCat, kGXLogStatus, "Ignoring new serving network notification\n");
  else
    GXLOG(kCat, kGXLogWarning, "received unknown notification %s from telephony service\n", name.c_str());
}

void GXTimeZoneManager::onTimeZoneModeChanged() {
  fSilo->assertInside();
  // Has to come before checkStatus, which would otherwise act on the cached mode from before the
  // change.
  refreshTimeZoneMode();
  GXLOG(kCat, kGXLogStatus, "Automatic time is now in mode %d\n", fTimeZoneMode);
  checkStatus();
}

void GXTimeZoneManager::onUpdateNeeded() {
  fSilo->assertInside();
  GXLOG(kCat, kGXLogStatus, "Got immediate check notification\n");
  // Passing restart lets the request work outside active mode and gives a running attempt its full
  // duration again.
  enterContinuousLocationMode(kContinuousLocationModeActiveWithRetry, true);
}
