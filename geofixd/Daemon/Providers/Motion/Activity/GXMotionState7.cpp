/*
 * Receives motion states from the coprocessor, publishes changes of activity and keeps a history
 * that clients can query by time range. A state goes through the Wi-Fi filter, then the motion
 * state filter, then the aggregator, and two timers push out what the filters hold when no new
 * state arrives to do it. Beside that path runs one decision, whether locations may be used and
 * whether Wi-Fi scanning is active, taken again on each current state, query and authorization
 * notice. The entry points take fMutex and call one another while holding it, so the mutex has to
 * admit the same thread again. Construction ends with the first decision, and teardown runs
 * shutdown() before it detaches the dispatchers.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState7.h"

#include <cmath>
#include <string>
#include <utility>

#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateUtils.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

namespace {
constexpr const char* kLastQueryKey = "LastMotionStateQuery";

// The dispatcher carries a plain function pointer and a void pointer, so the service comes back
// through `info`, which is the `this` given to the dispatcher in the constructor.
void onCurrentUpdate(const GXMotionCoprocessorInterface::MotionStateUpdate& update, void* info) {
  static_cast<GXMotionState7*>(info)->onMotionState(GXMotionCoprocessorInterface::toMotionState(update));
}

void onEarlierUpdate(const GXMotionCoprocessorInterface::MotionStateUpdate& update, void* info) {
  static_cast<GXMotionState7*>(info)->onBatchedMotionState(GXMotionCoprocessorInterface::toMotionState(update));
}
}  // namespace

// fAggregator is built from fRecorderDb, so fRecorderDb must stay declared before it in the class:
// members are initialized in declaration order, not in the order of this list.
GXMotionState7::GXMotionState7(std::shared_ptr<GXSilo> silo, GXMotionCoprocessorInterface* coprocessor,
                               QuilletVersion quilletVersion)
    : GXMotionState(std::move(silo)),
      fCoprocessor(coprocessor),
      fQuilletVersion(std::move(quilletVersion)),
      fRecorderDb(std::make_shared<GXMotionStateRecorderDb>(false)),
      fAggregator(fRecorderDb) {
  // Held for the whole constructor. The callbacks registered below enter through methods that take
  // the same mutex, so one that arrives early on another thread waits until the first decision has
  // been made.
  GXMutexGuard guard(fMutex);
  // The version is kept as a function and asked at each decision, not read once here, so a changed
  // answer takes effect at the next decision.
  if (!fQuilletVersion) fQuilletVersion = [] { return GXSensorInterfaceEvhid::instance()->quilletVersion(); };
  fFilterReleaseTimer = fSilo->newTimer();
  fWifiFlushTimer = fSilo->newTimer();
  fAuthorizationCache = GXServiceVendor::proxyForService("GXClientAuthorizationCache");

  auto settings = GXDaemonSettings::instance();
  bool disableAggregation = false;
  double speedUpRate = 1;
  settings->get("MotionStateDisableAggregation", disableAggregation, -1);
  settings->get("MotionStateSpeedUpRate", speedUpRate, -1);
  settings->get("MotionStateDetailedLogging", fDetailedLogging, -1);
  settings->get("MotionStateForceActiveWSB", fForceActiveWSB, -1);
  settings->get("MotionStateForceWifiFilter", fForceWifiFilter, -1);
  settings->get("MotionStateActiveScanValidRange", fActiveScanValidRange, -1);
  GXLOG("Generic", kGXLogStatus, "Configuration: speedUpRate %f, detailedLogging %d, aggregation disabled %d",
        speedUpRate, fDetailedLogging ? 1 : 0, disableAggregation ? 1 : 0);
  fAggregator.setLogAggregation(fDetailedLogging);
  if (!disableAggregation) {
    // Only a rate above 1 shortens the expiration: 24 gives 604800 / 24 = 25200 s, while 0.5 or 1
    // keeps 604800 s. A rate of 0 or below therefore never reaches the division.
    fAggregator.setExpirationRule(speedUpRate > 1 ? kDefaultExpiration / speedUpRate : kDefaultExpiration);
    setUpAggregateOnTimer();
  }

  fWifiFlushTimer->setHandler([this] { onWifiFlushTimer(); });
  fFilterReleaseTimer->setHandler([this] { onFilterReleaseTimer(); });

  // Without a coprocessor no dispatcher is made, and states enter only through direct calls of
  // onMotionState() and onBatchedMotionState().
  if (fCoprocessor != nullptr) {
    fCurrentDispatcher =
        std::make_unique<GXMotionNotifier::SiloDispatcher<MotionStateUpdate>>(&onCurrentUpdate, this, fSilo);
    fEarlierDispatcher =
        std::make_unique<GXMotionNotifier::SiloDispatcher<MotionStateUpdate>>(&onEarlierUpdate, this, fSilo);
    // The coprocessor is handed raw pointers while the service keeps ownership, so both
    // dispatchers have to be removed from it before they are destroyed.
    fCoprocessor->addDispatcher(0, fCurrentDispatcher.get(), -1);
    fCoprocessor->addDispatcher(1, fEarlierDispatcher.get(), -1);
  }

  fDaemonStatusClient = GXDaemonStatus_Type::Client::create(
      [this](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
             void*) { onDaemonStatusNotification(static_cast<int32_t>(n), d); },
      this, fSilo);
  fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationLockScreen);
  fDaemonStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationSleep);

  // The client is created on the provider's raw pointer, so the provider must outlive it:
  // shutdown() drops the client and the destructor drops the provider afterwards.
  fMotionCalibrationProvider = std::make_unique<GXServiceLocationProvider>("MotionCalibration", fSilo);
  fMotionCalibrationClient = GXBundleLocationProvider_Type::Client::create(
      fMotionCalibrationProvider.get(),
      [this](int32_t, const GXLocationProvider_Type::Notification& n, const GXLocationProvider_Type::NotificationData& d,
             void*) { onLocationNotification(static_cast<int32_t>(n), d); },
      this, fSilo);
  // Registered whatever the present authorization is, because this notification is what lets a
  // service that starts unauthorized turn location use on later.
  fMotionCalibrationClient->registerForNotification(GXLocationProvider_Type::kNotificationServiceAuthorization);

  double cached = 0;
  // Restores the time of the last external query, so the scanning window carries on over a
  // restart. It is assigned directly to the field, so the call below sees no difference and writes
  // nothing back to the cache.
  if (GXDaemonCache::instance()->get(kLastQueryKey, cached, -1)) fLastMotionStateQuery = cached;

  // Set explicitly because the first decision may change nothing: both flags start false, and
  // updateStateOnAuthorization() returns early on an unauthorized start without touching the
  // filter.
  fWifiFilter.setEnabled(false);
  updateStateOnAuthorization(checkAuthorization(),
                             isRecentMotionStateQuery(fLastMotionStateQuery, GXCommonGetCurrentReferenceTime()));
}

GXMotionState7::~GXMotionState7() {
  // shutdown() takes and releases the mutex itself. Its own steps may run a second time if the
  // owner has already called it, since they test or reset pointers that are then null.
  shutdown();
  GXMutexGuard guard(fMutex);
  // The handlers capture `this`, so the timers are invalidated before they are let go.
  if (fFilterReleaseTimer) fFilterReleaseTimer->invalidate();
  if (fWifiFlushTimer) fWifiFlushTimer->invalidate();
  fFilterReleaseTimer.reset();
  fWifiFlushTimer.reset();
  fAuthorizationCache.reset();
  if (fCoprocessor != nullptr) {
    fCoprocessor->removeDispatcher(0, fCurrentDispatcher.get());
    fCoprocessor->removeDispatcher(1, fEarlierDispatcher.get());
  }
  fCurrentDispatcher.reset();
  fEarlierDispatcher.reset();
  fDaemonStatusClient.reset();
  fMotionCalibrationProvider.reset();
}

void GXMotionState7::shutdown() {
  GXMotionState::shutdown();
  GXMutexGuard guard(fMutex);
  // Stopped here and not in the destructor, so no aggregation pass starts from the timer once the
  // service has been shut down. The two filter timers keep running until destruction.
  if (fAggregateTimer) {
    fAggregateTimer->invalidate();
    fAggregateTimer.reset();
  }
  fMotionCalibrationClient.reset();
  destroyFilteredLocationClient();
}

void GXMotionState7::setUpAggregateOnTimer() {
  int interval = 86400;
  // An interval of 0 or less from the settings falls back to 86400 s where the timer is armed.
  GXDaemonSettings::instance()->get("MotionStateAggregateTimerInterval", interval, -1);
  fAggregateTimer = fSilo->newTimer();
  fAggregateTimer->setHandler([this] {
    GXMutexGuard guard(fMutex);
    if (fDetailedLogging) GXLOG("Generic", kGXLogStatus, "Aggregating records due to timer!");
    fAggregator.aggregateRecords();
  });
  // At once, then every interval.
  fAggregateTimer->setNextFireTime(GXCommonGetCurrentReferenceTime(), interval > 0 ? interval : 86400);
}

// A state similar to the current activity is neither recorded nor published, so a repeated report
// costs only the decision at the end. A differing one is recorded first, then published, then
// weighed in the dominant activity.
void GXMotionState7::onMotionState(const MotionState& state) {
  GXMutexGuard guard(fMutex);
  const GXMotionActivity activity = GXMotionStateUtils::convert(state);
  if (!GXMotionActivity::isSimilar(activity, fCurrentActivity)) {
    recordMotionState(state);
    // Logged before setMotionActivity(), while fCurrentActivity still holds the previous activity.
    GXMotionStateUtils::logChange(fCurrentActivity, activity);
    setMotionActivity(activity);
    // The history takes the new state before processDominantActivity() runs, so the result already
    // counts it.
    addToDominantHistory(activity);
    processDominantActivity();
  }
  // Passes the last decision, not a new authorization check. A true value is tested again for
  // version and query age, while a false one stays false until the service authorization
  // notification brings a new check.
  updateStateOnAuthorization(fLocationAuthorized,
                             isRecentMotionStateQuery(fLastMotionStateQuery, GXCommonGetCurrentReferenceTime()));
}

// Unlike onMotionState() this makes no similarity test and leaves the current activity alone:
// these are earlier states, and publishing them would announce activities that are already over.
void GXMotionState7::onBatchedMotionState(const MotionState& state) {
  GXMutexGuard guard(fMutex);
  recordMotionState(state);
  addToDominantHistory(GXMotionStateUtils::convert(state));
}

void GXMotionState7::recordMotionState(const MotionState& state) {
  // One insertion can release none, one or several states, and what the first filter lets go is
  // inserted into the second one by one, in order. Only what leaves the second reaches the
  // aggregator.
  for (const MotionState& wifiReleased : fWifiFilter.insert(state))
    for (const MotionState& released : fMotionStateFilter.insert(wifiReleased)) fAggregator.addRecord(released);
  armFilterReleaseTimer();
}

void GXMotionState7::armFilterReleaseTimer() {
  if (!fFilterReleaseTimer) return;
  MotionState pending{};
  // Release needs an edge strictly older than 75 s: a timer at exactly 75 s
  // would release nothing and re-arm for the same instant.
  if (fMotionStateFilter.getNextPending(pending))
    fFilterReleaseTimer->setNextFireTime(pending.startTime + GXMotionStateFilter::kReleaseAge + kReleaseMargin);
  else
    fFilterReleaseTimer->setNextFireAfterDelay(0);  // never
}

void GXMotionState7::onFilterReleaseTimer() {
  GXMutexGuard guard(fMutex);
  for (const MotionState& released : fMotionStateFilter.flush(GXCommonGetCurrentReferenceTime()))
    fAggregator.addRecord(released);
  // The flush may leave younger states behind, so the timer is set again for the next of them, or
  // switched off when none is pending.
  armFilterReleaseTimer();
}

void GXMotionState7::onWifiFlushTimer() {
  GXMutexGuard guard(fMutex);
  // The lock set when the screen locked ends here, at the first flush after the unlock, and not in
  // the unlock notification. If the screen locks again within those 10 s, this never runs and the
  // filter stays locked.
  fWifiFilter.setLocked(false);
  for (const MotionState& flushed : fWifiFilter.flush(GXCommonGetMachContinuousTimeSeconds()))
    for (const MotionState& released : fMotionStateFilter.insert(flushed)) fAggregator.addRecord(released);
}

double GXMotionState7::wifiFlushTimerNextFire() const {
  return fWifiFlushTimer ? fWifiFlushTimer->nextFireTime() : GXTimer::kNever;
}

double GXMotionState7::filterReleaseTimerNextFire() const {
  return fFilterReleaseTimer ? fFilterReleaseTimer->nextFireTime() : GXTimer::kNever;
}

size_t GXMotionState7::queryMotionStates(bool isFromInternalClient, double start, double end,
                                         std::vector<GXMotionActivity>& activities) {
  GXMutexGuard guard(fMutex);
  const double now = GXCommonGetCurrentReferenceTime();
  // Runs before the range is checked, so an external query counts as recent use even if its range
  // is empty or reversed. Passing `now` as the last query gives an age of 0 and makes
  // isRecentMotionStateQuery() store the time, whereas an internal client passes the stored time
  // back and leaves it unchanged.
  updateStateOnAuthorization(fLocationAuthorized, isFromInternalClient
                                                      ? isRecentMotionStateQuery(fLastMotionStateQuery, now)
                                                      : isRecentMotionStateQuery(now, now));
  if (start > end) return 0;
  std::vector<MotionState> states;
  // Reads the recorder only. A state still held by one of the filters has not reached the
  // aggregator and is absent from the answer.
  fRecorderDb->getMotionStates(states, start, end);
  // Results are appended and `activities` is not cleared, so the returned count is the number
  // added by this call, not the size of the vector.
  for (const MotionState& s : states) activities.push_back(GXMotionStateUtils::convert(s));
  return states.size();
}

bool GXMotionState7::checkAuthorization() {
  if (GXCommonGetLocationServicesState() != 1) {
    GXLOG("Generic", kGXLogStatus, "Location services are disabled for motion classification");
    return false;
  }
  // Starts as a refusal: only 0 grants, so with no proxy the service counts as unauthorized.
  int32_t answer = 4;
  if (fAuthorizationCache)
    answer = fAuthorizationCache->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask,
                                          std::string(kMotionCalibrationKey), uint64_t{0});
  if (answer != 0) {
    GXLOG("Generic", kGXLogStatus, "Motion calibration system service is disabled.");
    return false;
  }
  return true;
}

bool GXMotionState7::isRecentMotionStateQuery(double last, double now) {
  const double age = now - last;
  // The clock may have been set back by less than a minute: an age of -30 s is still recent, -100
  // s is not. On the other side 604799 s passes and 604801 s fails with the default range. A range
  // below 60 s narrows both sides, because the absolute age is tested too.
  const bool recent = age > -60 && std::fabs(age) < fActiveScanValidRange;
  // Despite the name this also records: a `last` that differs from the field is written to the
  // cache and stored. Callers that only want the answer must pass fLastMotionStateQuery.
  if (last != fLastMotionStateQuery) {
    GXDaemonCache* cache = GXDaemonCache::instance();
    cache->set(kLastQueryKey, last);
    cache->store();
    fLastMotionStateQuery = last;
  }
  return recent;
}

void GXMotionState7::updateStateOnAuthorization(bool authorized, bool recentQuery) {
  GXMutexGuard guard(fMutex);
  bool locationUse = false;
  bool scanning = false;
  if (authorized) {
    locationUse = fForceWifiFilter || fQuilletVersion() >= 2;
    // Without location use, scanning is off. With it, a recent query turns scanning on, and
    // without a recent query only fForceActiveWSB does.
    scanning = (recentQuery || !locationUse) ? locationUse : fForceActiveWSB;
  }
  // This method runs on each current state and query, so the unchanged case must leave early;
  // otherwise the location clients would be torn down and registered again each time.
  if (locationUse == fLocationAuthorized && scanning == fActiveScanning) return;
  GXLOG("Generic", kGXLogStatus, "Authorization changed, authorized for location, %d, active scanning, %d",
        locationUse ? 1 : 0, scanning ? 1 : 0);
  destroyFilteredLocationClient();
  // The scanning mode travels in the registration info, so a change of scanning alone also needs
  // the old registration removed and a new one made. The client is null once shutdown() has run.
  if (fMotionCalibrationClient)
    fMotionCalibrationClient->unregisterForNotification(GXLocationProvider_Type::kNotificationWifiLocationBatched);
  fWifiFilter.setEnabled(locationUse);
  if (locationUse) {
    if (fMotionCalibrationClient) {
      GXLocationProvider_Type::RegInfo info;
      info.wifiBatchActive = scanning;
      fMotionCalibrationClient->registerForNotification(GXLocationProvider_Type::kNotificationWifiLocationBatched,
                                                        info);
    }
    fFilteredLocationClient = GXFilteredLocationController_Type::Client::create(
        [this](int32_t, const GXLocationProvider_Type::Notification& n,
               const GXLocationProvider_Type::NotificationData& d,
               void*) { onLocationNotification(static_cast<int32_t>(n), d); },
        this, fSilo);
    fFilteredLocationClient->registerForNotification(GXLocationProvider_Type::kNotificationLocationLeech);
  }
  fLocationAuthorized = locationUse;
  fActiveScanning = scanning;
}

void GXMotionState7::destroyFilteredLocationClient() { fFilteredLocationClient.reset(); }

void GXMotionState7::logLocation(int32_t notification, const GXClientLocation& l) {
  GXLOG("Generic", kGXLogStatus,
        "Notification, Type, Speed, SpeedUncertainty, LocationTimestamp, hAcc, Lat, Long, %d, %d, %f, %f, %f, %f, %f, %f",
        notification, l.type, l.speed, l.speedAccuracy, l.timestamp, l.horizontalAccuracy, l.coordinate.latitude,
        l.coordinate.longitude);
}

void GXMotionState7::onLocationNotification(int32_t notification, const GXLocationProvider_Type::NotificationData& d) {
  GXMutexGuard guard(fMutex);
  switch (notification) {
    case GXLocationProvider_Type::kNotificationLocation:
    case GXLocationProvider_Type::kNotificationLocationLeech:
      logLocation(notification, d.location);
      fWifiFilter.feedLocation(d.location);
      break;
    case GXLocationProvider_Type::kNotificationServiceAuthorization:
      // The present scanning flag stands in for the query age, so an authorized service keeps its
      // mode. After a refusal the flag is false, and a new grant starts without scanning unless
      // forced, until the next current state or query weighs the real age.
      updateStateOnAuthorization(checkAuthorization(), fActiveScanning);
      break;
    case GXLocationProvider_Type::kNotificationWifiLocationBatched:
      if (d.batchedLocations) {
        for (int32_t i = 0; i < d.batchedLocations->count(); ++i) {
          logLocation(notification, d.batchedLocations->locations()[i]);
          fWifiFilter.feedLocation(d.batchedLocations->locations()[i]);
        }
      }
      break;
    default:
      break;
  }
}

void GXMotionState7::onDaemonStatusNotification(int32_t notification, const GXDaemonStatus_Type::NotificationData& d) {
  GXMutexGuard guard(fMutex);
  if (!fWifiFlushTimer) return;
  if (notification == GXDaemonStatus_Type::kNotificationLockScreen) {
    // `boolean` is true for a locked screen. Locking stops the flushes and marks the filter
    // locked. Unlocking at time t sets the timer for t + 10, t + 40, t + 70 and so on.
    if (d.boolean) {
      fWifiFlushTimer->setNextFireAfterDelay(0);  // never
      fWifiFilter.setLocked(true);
    } else {
      fWifiFlushTimer->setNextFireAfterDelay(10, 30);
    }
  } else if (notification == GXDaemonStatus_Type::kNotificationSleep) {
    // Sleep stops the flushes whatever `boolean` says and leaves the filter's lock as it was.
    fWifiFlushTimer->setNextFireAfterDelay(0);
  }
}

bool GXMotionState7::registerForNotificationInternal(const Notification& notification) {
  // The caller must already hold fMutex; unlike the other entry points, this method and its
  // counterpart below do not take it.
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "Client registered for notification %d", static_cast<int32_t>(notification));
  notifyNewClient(notification);
  return GXMotionState::registerForNotificationInternal(notification);
}

bool GXMotionState7::unregisterForNotificationInternal(const Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  GXLOG("Generic", kGXLogStatus, "Client unregistered for notification %d", static_cast<int32_t>(notification));
  return GXMotionState::unregisterForNotificationInternal(notification);
}
