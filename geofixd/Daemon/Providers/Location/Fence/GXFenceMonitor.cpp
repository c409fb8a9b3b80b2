/*
 * Decides whether the device is inside or outside monitored geographic fences and tells clients
 * when that changes. Public start and stop calls queue a FenceMonitorLowPriorityAction, and
 * onExecuteLowPriorityAction later changes the fence map inside the silo. A fix enters through
 * handleLocation, which fans it out per fence; handleLocation_nl then settles status, notification
 * and radio techniques for one fence. Triggers from cell, Wi-Fi, Bluetooth, power and timers lead
 * to scans backed by a watchdog. fMutex guards the shared state and is re-entered on the same
 * thread, while methods ending in _nl expect it to be held already.
 */
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorAdapter.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorCell_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorContinuous_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXGpsController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/MVActivityAlarm.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonGeometry.h"
#include "geofixd/Shared/GXCommonSystemSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/GXPowerAssertion.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/mapframe/LocationShifter.h"
#include "platform/runloop/RunLoopTimer.h"

// Records that carry coordinates or fence texts go to the daemon's log file,
// never to the system log.
#define FENCE_LOG(category, level, ...)                                    \
  do {                                                                     \
    if (GXLogIsEnabled((category), (level)))                               \
      GXLogPrint((category), true, (level), __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)
// FENCE_LOG evaluates its arguments inside the GXLogIsEnabled test, so with the category or level
// off nothing in a log call runs. Arguments with side effects, such as sinceLastRun or a counter
// increment, may therefore feed log text but must not feed a decision.
#define FLOG(...) FENCE_LOG("Generic", kGXLogStatus, __VA_ARGS__)
#define FLOG_FENCE(...) FENCE_LOG("FENCE", kGXLogStatus, __VA_ARGS__)
#define FLOG_WARNING(...) FENCE_LOG("Generic", kGXLogWarning, __VA_ARGS__)

namespace {

using Fence = GXFenceManager_Type::Fence;
namespace FT = GXFenceManager_Type;
namespace MT = GXFenceMonitor_Type;

// Fire date of a timer that exists but waits for nothing yet; a later setNextFireDate arms it.
constexpr double kNever = kGXPersistentTimerNever;
// The first watchdog runs 60 s after an accepted scan and the second 30 s after that. With no
// usable fix, a wait that starts at 0 asks for another scan at 60 and is given up at 90.
constexpr double kWatchdogDelay = 60.0;
// Replaces kWatchdogDelay in requestScan when the watchdog fired within the last 1.5 wake
// intervals, so a place that has just failed to give a fix is waited on for 20 s instead of 60 s.
constexpr double kRecentWatchdogDelay = 20.0;
constexpr double kSecondWatchdogDelay = 30.0;
// Used when waiting longer is pointless: scans fail repeatedly, the network is unreachable, or
// Wi-Fi is off while a fence may be near.
constexpr double kUrgentWatchdogDelay = 5.0;
// Gap the watchdog keeps between GPS sessions. A recent continuous tracking wake lets it pass this
// limit.
constexpr double kSecondsBetweenGpsSessions = 756.0;
// Holds back a scan request only while a location is already awaited; with
// fIsWaitingForLocationCount at 0, requestScan does not look at it.
constexpr double kMinScanInterval = 180.0;
// Ages at which a remembered fence distance stops counting. Past the horizon estimatedDistance
// answers 0, which callers read as being possibly at a fence, so stale data leads to more checks
// and not to fewer.
constexpr double kTriggerHorizon = 855.0;
constexpr double kTrackingHorizon = 1800.0;
constexpr double kSeedLocationAge = 300.0;
constexpr double kWifiOffWatchdogInterval = 600.0;
// Limit in metres from a fence's edge. A cell fix within it is worth confirming with a Wi-Fi scan;
// with Wi-Fi off, a cell fix beyond it ends the location wait.
constexpr double kNeedScanDistance = 25000.0;

// These groups steer the filters, event stamps and dispatch in handleLocation. A new location type
// that belongs to none of them is still handled, but stamps no event and is treated as neither
// precise nor cell.
bool isSatellite(int32_t t) {
  return t == kGXLocationTypeGPS || t == kGXLocationTypeNMEA || t == kGXLocationTypeAccessory ||
         t == kGXLocationTypeGPSCoarse;
}
bool isWifiClass(int32_t t) { return t == kGXLocationTypeWiFi || t == kGXLocationTypeSkyhook; }
bool isCell(int32_t t) { return t == kGXLocationTypeCell; }
bool isLac(int32_t t) { return t == kGXLocationTypeLAC; }
bool isIndoor(int32_t t) { return t == kGXLocationTypeCrowfoot; }
// Precise means not derived from cell, so coarse GPS counts too. A precise fix postpones the
// tracking wake, stamps lastLocCheck, and lets a fence known to be far outside be skipped. While
// Wi-Fi is on, a cell or LAC fix does none of these.
bool isPrecise(int32_t t) { return isSatellite(t) || isWifiClass(t) || isIndoor(t); }

const char* typeName(int32_t t) {
  static const char* const kNames[] = {"Unknown", "GPS", "NMEA", "Accessory", "WiFi",     "Skyhook",
                                       "Cell",    "LAC", "MCC",  "GPS-coarse", "crowfootd"};
  // The table has eleven names, indexes 0 to 10. A new location type needs a name and a higher
  // bound here together; a type outside the range prints as Unknown.
  return t >= 0 && t <= 10 ? kNames[t] : "Unknown";
}

// Names fSettledState: 1 while the settled wait runs, 2 once it is over, and 0, printed as
// unknown, while nothing is being monitored for it.
const char* settledName(int32_t s) {
  switch (s) {
    case 1: return "(No)";
    case 2: return "(Yes)";
    default: return "(Unknown)";
  }
}

std::string locationText(const GXTypeLocation& l) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "<%+.8f,%+.8f> acc %.2f type %s timestamp %.1f lifespan %.1f", l.coordinate.latitude,
                l.coordinate.longitude, l.horizontalAccuracy, typeName(l.type), l.timestamp, l.lifespan);
  return buf;
}

double now() { return GXCommonGetCurrentReferenceTime(); }

// Back to the raw coordinate, when the fix has one: <0,0> is never a raw
// position, and taking it would put the device at the null island.
void restoreRawCoordinate(GXTypeLocation& location) {
  if (location.rawCoordinate.latitude == 0 && location.rawCoordinate.longitude == 0) return;
  GXCommonRestoreRawCoordinate(location);
}

// "Time since this handler last ran": one process-wide reading per handler,
// started at its first call.
double sinceLastRun(double& last) {
  const double t = now();
  // A negative value marks a handler that has not run yet, so the first call returns 0. Calls at
  // 100 and 160 return 0 and then 60.
  if (last < 0) last = t;
  const double since = t - last;
  last = t;
  return since;
}

}  // namespace

GXFenceMonitor::GXFenceMonitor(std::shared_ptr<GXSilo> silo)
    : GXFenceMonitorNotifier("FenceMonitor", silo),
      fSilo(silo),
      fCellMonitor(silo),
      fWifiMonitor(silo),
      fContinuousMonitor(silo),
      fWeak(this, silo) {
  // Construction has to happen inside the silo, because the clients and timers made here deliver
  // their callbacks there.
  fSilo->assertInside();
  fLowPriorityQueue = plat::SerialQueue::create("com.zarvo.geofixd.FenceMonitor.LowPriority",
                                                plat::SerialQueue::Priority::kBackground);
  if (!fLowPriorityQueue) GXLOG_ERROR("Fence: Couldn't create low priority queue!\n");
  fWatchdogPowerAssertion =
      std::make_unique<GXPowerAssertion>("FenceMonitorWatchdog", reinterpret_cast<uintptr_t>(this), 90.0);

  // The callbacks hold a weak handle and test it before use, so one that arrives after the
  // destructor has invalidated fWeak does nothing.
  auto weak = fWeak.weak();
  fBluetoothClient = GXBluetoothService_Type::Client::create(
      [weak](int32_t, const GXBluetoothService_Type::Notification& n, const GXBluetoothService_Type::NotificationData& d,
             void*) {
        if (auto* self = weak.get()) self->onBluetoothNotification(n, d);
      },
      this, fSilo);
  fBluetoothClient->registerForNotification(GXBluetoothService_Type::kNotificationConnect);
  fBluetoothClient->registerForNotification(GXBluetoothService_Type::kNotificationDisconnect);
  fLocationClient = GXLocationController_Type::Client::create(
      [weak](int32_t, const GXLocationProvider_Type::Notification& n, const GXLocationProvider_Type::NotificationData& d,
             void*) {
        if (auto* self = weak.get()) self->onLocationNotification(n, d);
      },
      this, fSilo);
  fCellMonitorClient = GXFenceMonitorCell_Type::Client::create(
      &fCellMonitor,
      [weak](int32_t, const MT::Notification& n, const MT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onCellMonitorNotification(n, d);
      },
      this, fSilo);
  for (auto n : {MT::kNotificationTriggerReceived, MT::kNotificationDelayTriggerReceived,
                 MT::kNotificationMonitoringAvailable})
    fCellMonitorClient->registerForNotification(n);
  fWifiMonitorClient = GXFenceMonitorWifi_Type::Client::create(
      &fWifiMonitor,
      [weak](int32_t, const MT::Notification& n, const MT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onWifiMonitorNotification(n, d);
      },
      this, fSilo);
  for (auto n : {MT::kNotificationTriggerReceived, MT::kNotificationDelayTriggerReceived,
                 MT::kNotificationMonitoringAvailable, MT::kNotificationReCheckContinuousEngagement,
                 MT::kNotificationNoLocationAfterScan, MT::kNotificationFenceDownloadRequest})
    fWifiMonitorClient->registerForNotification(n);
  fContinuousMonitorClient = GXFenceMonitorContinuous_Type::Client::create(
      &fContinuousMonitor,
      [weak](int32_t, const MT::Notification& n, const MT::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onContinuousMonitorNotification(n, d);
      },
      this, fSilo);
  fContinuousMonitorClient->registerForNotification(MT::kNotificationTriggerReceived);

  fAdapter = GXFenceMonitorAdapter::initWithFenceMonitor(this);
  // The adapter is the delegate handed to the routine monitor, and the destructor marks it
  // invalid. proxy() may return null; the settled timer alone then ends the settled wait.
  fRoutineMonitor = GXRoutineMonitor::proxy();
  if (fRoutineMonitor) fRoutineMonitor->setDelegate(fAdapter, fSilo);

  fWifiClient = GXWifiService_Type::Client::create(
      [weak](int32_t, const GXWifiService_Type::Notification& n, const GXWifiService_Type::NotificationData& d, void*) {
        if (auto* self = weak.get()) self->onWifiNotification(n, d);
      },
      this, fSilo);
  fWifiClient->registerForNotification(GXWifiService_Type::kNotificationScan);
  fWifiClient->registerForNotification(GXWifiService_Type::kNotificationScanError);
  fWifiClient->registerForNotification(GXWifiService_Type::kNotificationPower);
  fStatusClient = GXDaemonStatus_Type::Client::create(
      [weak](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
             void*) {
        if (auto* self = weak.get()) self->onStatusNotification(n, d);
      },
      this, fSilo);
  fStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationBattery);
  fStatusClient->registerForNotification(GXDaemonStatus_Type::kNotificationAirplaneMode);

  // Settings come first because the consolidated timer below is created only when
  // fIsConsolidateTriggersEnabled is set.
  readSettings();
  makeTimers();

  if (fIsConsolidateTriggersEnabled) {
    // This timer fires on the run loop, outside the silo, so its handler enters the silo itself
    // before touching the monitor. It captures its own reference to the silo, which keeps that
    // valid even when the monitor is gone.
    fConsolidatedTrigger = GXCommonCreateIntervalRunLoopTimer(
        43200.0, this, [weak, silo = fSilo](plat::RunLoopTimer& timer, void*) {
          silo->assertOutside();
          silo->sync([&] {
            if (auto* self = weak.get()) self->onConsolidatedTrigger(&timer);
          });
        });
    if (fConsolidatedTrigger && GXCommonHasRunLoop()) {
      // Pushed to never before it joins the run loop, so the 43200 s interval does not fire by
      // itself; triggerReceived sets the real date.
      GXCommonSetTimerNever(fConsolidatedTrigger);
      GXCommonGetRunLoop()->addTimer(fConsolidatedTrigger);
    } else {
      // Without a run loop the timer could not fire, so it is dropped and the pointer stays null.
      // Later code tests the pointer.
      fConsolidatedTrigger.reset();
      GXLOG_ERROR("Fence: failed to allocate, fConsolidatedTrigger\n");
    }
  }

  // The status client reports changes, so the starting value has to be asked for once. No answer
  // counts as airplane mode off, which leaves monitoring enabled.
  bool answered = false;
  bool airplane = false;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) { answered = status && status->getAirplaneMode(airplane); });
  if (!answered) {
    GXLOG_ERROR("Fence: can't check airplane mode\n");
    airplane = false;
  }
  fIsAirplaneMode = airplane;
  // The Wi-Fi monitor keeps its own copy of the flag and has to be told here and again in
  // onStatusNotification.
  fWifiMonitor.setAirplaneMode(fIsAirplaneMode);

  fLocationShifter = std::make_unique<plat::mapframe::LocationShifter>();
}

void GXFenceMonitor::readSettings() {
  auto settings = GXDaemonSettings::instance();
  // Index -1 asks for the setting as a whole, while an index of 0 or more, as used for the map
  // region, picks one element. The lookup's result says whether the setting was there, so a
  // warning appears just for real overrides.
  auto overrideBool = [&](const char* key, bool& member, const char* text) {
    if (settings->get(key, member, -1)) FLOG_WARNING(text, member);
  };
  overrideBool("FenceUseCellPositioning", fUseCellPositioning, "Fence: Overriding cell positioning usage to %d\n");
  overrideBool("FenceUseWifiPositioning", fUseWifiPositioning, "Fence: Overriding WiFi positioning usage to %d\n");
  overrideBool("FenceUseGpsPositioning", fUseGpsPositioning, "Fence: Overriding GPS positioning usage to %d\n");
  overrideBool("FenceUseCrowfootPositioning", fUseCrowfootPositioning,
               "Fence: Overriding Crowfoot positioning usage to %d\n");
  overrideBool("FenceUseContinuousPositioning", fUseContinuousPositioning,
               "Fence: Overriding continuous positioning usage to %d\n");
  overrideBool("FenceIssueDelayedTriggers", fIssueDelayedTriggers, "Fence: Overriding FenceIssueDelayedTriggers to %d\n");
  settings->get("FenceContinousTrackingInterval", fWakeIntervalSeconds, -1);
  FLOG("Fence: fWakeIntervalSeconds, %.1lf\n", fWakeIntervalSeconds);
  settings->get("FenceMonitorDelayedTriggerCountMax", fDelayedTriggerCountMax, -1);
  FLOG("Fence: fDelayedTriggerCountMax, %d\n", fDelayedTriggerCountMax);
  settings->get("FenceMonitorDelayedTriggerIntervalSeconds", fDelayedTriggerIntervalSeconds, -1);
  FLOG("Fence: fDelayedTriggerIntervalSeconds, %.1lf\n", fDelayedTriggerIntervalSeconds);
  settings->get("FenceMonitorNormalScan", fNormalScan, -1);
  FLOG("Fence: fNormalScan, %d\n", fNormalScan);
  settings->get("FenceMonitorLowPriorityScan", fLowPriorityScan, -1);
  FLOG("Fence: fLowPriorityScan, %d\n", fLowPriorityScan);
  settings->get("FenceMonitorIsConsolidateTriggersEnabled", fIsConsolidateTriggersEnabled, -1);
  FLOG("Fence: fIsConsolidateTriggersEnabled, %d\n", fIsConsolidateTriggersEnabled);
  settings->get("FenceMonitorConsolidatedTriggersTimeInterval", fConsolidatedTriggersTimeInterval, -1);
  FLOG("Fence: fConsolidatedTriggersTimeInterval, %.1lf\n", fConsolidatedTriggersTimeInterval);
  settings->get("FenceMonitorIsScheduleContTrackingWakes", fIsScheduleContTrackingWakes, -1);
  FLOG("Fence: fIsScheduleContTrackingWakes, %d\n", fIsScheduleContTrackingWakes);
  settings->get("FenceMonitorIsTriggerOnTether", fIsTriggerOnTether, -1);
  FLOG("Fence: fIsTriggerOnTether, %d\n", fIsTriggerOnTether);
  const bool alarmAvailable = MVActivityAlarm::activityAlarmAvailable();
  // The platform's answer is the default, set before the lookup so that a setting can switch the
  // alarm off.
  fIsUseActivityAlarm = alarmAvailable;
  settings->get("FenceMonitorUseActivityAlarm", fIsUseActivityAlarm, -1);
  // Without the platform's alarms the setting cannot turn them on.
  fIsUseActivityAlarm = fIsUseActivityAlarm && alarmAvailable;
  FLOG("Fence: fIsUseActivityAlarm, %d, activityAlarmAvailable, %d\n", fIsUseActivityAlarm, alarmAvailable);

  // The map-frame shifter's region, for tests and people trying a shifted
  // frame: [south, west, north, east, latitude offset, longitude offset].
  plat::ValueRef present;
  // An absent setting returns here and leaves the shifter's configuration untouched. A setting
  // that is present but bad is cleared further down.
  if (!settings->get("FenceMapFrameShiftRegion", present, -1)) return;
  double v[6] = {};
  bool numbers = true;
  // Stops at the first element that is not a number, so five valid numbers and one text are
  // refused as a whole and no partial region is configured.
  for (int i = 0; i < 6 && numbers; ++i) numbers = settings->get("FenceMapFrameShiftRegion", v[i], i);
  plat::Status s = numbers ? plat::mapframe::LocationShifter::configure({v[0], v[1], v[2], v[3], v[4], v[5]})
                           : plat::invalidArgumentError("map frame region is not six numbers");
  if (!s.ok()) {
    // Clearing makes sure a refused region leaves no earlier configuration in force.
    plat::mapframe::LocationShifter::clear();
    GXLOG_ERROR("Fence: map frame shift region refused, %s\n", s.toString().c_str());
  }
}

// Builds the five persistent timers from one template: dormant at first, bound to the silo, and
// calling a member function through the weak handle. They are armed later by the schedule methods.
void GXFenceMonitor::makeTimers() {
  auto weak = fWeak.weak();
  auto make = [&](const char* name, void (GXFenceMonitor::*handler)(GXPersistentTimer&)) {
    return std::make_unique<GXPersistentTimer>(
        name,
        [weak, handler](GXPersistentTimer& timer, void*) {
          if (auto* self = weak.get()) {
            self->fSilo->assertInside();
            (self->*handler)(timer);
          }
        },
        this, fSilo, true, kNever, kNever, 0.9);
  };
  fTriggerTimer = make("FenceTrigger", &GXFenceMonitor::onDelayedTriggerTimer);
  fDeAssTriggerTimer = make("FenceTriggerDeAss", &GXFenceMonitor::onDeAssTriggerTimer);
  fContTrackTimer = make("FenceContTrack", &GXFenceMonitor::onContinousTrackingTimer);
  fLocWatchdogTimer = make("FenceLocWatchdog", &GXFenceMonitor::onLocationWatchdogExpired);
  fSettledTimer = make("FenceSettledTimer", &GXFenceMonitor::onSettledTimerExpired);
}

GXFenceMonitor::~GXFenceMonitor() {
  // Teardown stops the sources of callbacks first and invalidates fWeak last, so whatever is still
  // queued finds a null handle and returns.
  releaseActivityAlarm("~GXFenceMonitor");
  if (fConsolidatedTrigger) {
    fConsolidatedTrigger->invalidate();
    fConsolidatedTrigger.reset();
  }
  // Each timer is invalidated before its pointer is dropped. The schedule and cancel methods test
  // these pointers and treat null as shutdown.
  for (auto* timer : {&fTriggerTimer, &fContTrackTimer, &fDeAssTriggerTimer, &fLocWatchdogTimer}) {
    if (*timer) (*timer)->invalidate();
    timer->reset();
  }
  fRoutineMonitor.reset();
  if (fSettledTimer) fSettledTimer->invalidate();
  fSettledTimer.reset();
  // The adapter may be referenced elsewhere as a delegate, so it is marked invalid and not merely
  // dropped.
  if (fAdapter) fAdapter->setValid(false);
  fLocationShifter.reset();
  fGpsClient.reset();
  // The assertion is held only between a first watchdog expiry and its cancellation, hence the
  // count test before the release.
  if (fWatchdogPowerAssertion && fWatchdogPowerAssertion->refCount() > 0) fWatchdogPowerAssertion->releasePowerAssertion();
  fWeak.invalidate();
}

// ---------------------------------------------------------------------------
// Helpers

bool GXFenceMonitor::locationServicesEnabled() const {
  return GXCommonGetLocationServicesState() == kGXLocationServicesEnabled;
}

bool GXFenceMonitor::isWifiPowered() {
  // Starts as false, so a missing service or a failed query reads as Wi-Fi being off and no scan
  // is based on it.
  bool powered = false;
  GXWifiService::doSync([&](GXWifiService* wifi) {
    bool p = false;
    if (wifi && wifi->getPower(p)) powered = p;
  });
  return powered;
}

bool GXFenceMonitor::isWifiTrackingAvailable() {
  bool available = false;
  GXWifiService::doSync([&](GXWifiService* wifi) { available = wifi && wifi->isWifiTrackingAvailable(); });
  return available;
}

// Lower bound on the present distance to the nearest fence: the remembered distance less what
// could have been travelled since. For 10000 m remembered and 2000 m of possible travel it gives
// 8000. A result below zero, or a reading as old as the horizon, gives 0. The age is absolute, so
// an event time earlier than the reading works too.
double GXFenceMonitor::estimatedDistance(double t, double horizon) const {
  const double age = std::fabs(t - fMinDistanceToFenceTimestamp);
  const double est = age < horizon ? fMinDistanceToFence - kTravelSpeed * age : 0.0;
  return est < 0 ? 0.0 : est;
}

// Defers an action to the background queue, which then enters the silo to run it. Callers may be
// holding fMutex or iterating over fMonitoredFences; since nothing runs before they return,
// neither the lock nor their iterators are disturbed.
void GXFenceMonitor::submit(FenceMonitorLowPriorityAction action) {
  action.pThis = this;
  // Without a queue the action is dropped, so no start, stop or per-fence location check would
  // take place.
  if (!fLowPriorityQueue) return;
  fLowPriorityQueue->async([weak = fWeak.weak(), action = std::move(action)] {
    // The silo is fetched through the weak handle because the monitor may have been destroyed
    // while the action waited. The handle is tested again inside the silo, and only then is pThis
    // used.
    auto silo = weak.silo();
    if (!silo) return;
    silo->assertOutside();
    silo->sync([&] {
      if (weak.get()) action.pThis->onExecuteLowPriorityAction(&action);
    });
  });
}

void GXFenceMonitor::submitAction(int32_t requiredAction) {
  FenceMonitorLowPriorityAction action;
  action.requiredAction = requiredAction;
  submit(std::move(action));
}

// ---------------------------------------------------------------------------
// Start and stop

void GXFenceMonitor::onExecuteLowPriorityAction(const FenceMonitorLowPriorityAction* action) {
  // Runs one queued action under the lock and then compares the number of fences before and after
  // it. The location subscription hangs on that comparison, so code that adds or removes fences
  // has to come through here to keep it correct.
  if (!action) {
    GXLOG_ERROR("Fence: Where is _pLowPriorityAction?\n");
    return;
  }
  if (!action->pThis) {
    GXLOG_ERROR("Fence: Where is pLowPriorityAction->pThis, delete pLowPriorityAction?\n");
    return;
  }
  GXMutexGuard guard(fMutex);
  const size_t before = fMonitoredFences.size();
  switch (action->requiredAction) {
    case kRequiredActionStartMonitorNow:
      FLOG("Fence: onExecuteLowPriorityAction, kRequiredActionStartMonitorNow, fence, %s, status, %s\n",
           action->fence.description().c_str(), action->status.description().c_str());
      // The status carried by the action is used just when the fence is new to the map; a known
      // fence keeps its record.
      startMonitoringNow_nl(action->fence, action->status);
      break;
    case kRequiredActionHanldeLocation:
      FLOG("Fence: onExecuteLowPriorityAction, kRequiredActionHanldeLocation\n");
      handleLocation(action->location, action->fence);
      break;
    case kRequiredActionHandleNoApsArea:
      FLOG("Fence: onExecuteLowPriorityAction, kRequiredActionHandleNoApsArea\n");
      handleNoWifiApsArea(*action);
      break;
    case kRequiredActionCheckContinousEngagement:
      FLOG("Fence: onExecuteLowPriorityAction, kRequiredActionCheckContinousEngagement\n");
      engageContinuousTrackingIfNeeded();
      break;
    case kRequiredActionStopMonitoring:
      FLOG("Fence: onExecuteLowPriorityAction, kRequiredActionStopMonitoring\n");
      stopMonitoringAFenceNow_nl(*action);
      break;
    case kRequiredActionNone:
      FLOG("Fence: onExecuteLowPriorityAction, kRequiredActionNone\n");
      break;
    default:
      GXLOG_ERROR("Fence: onExecuteLowPriorityAction, Invalid pLowPriorityAction->requiredAction, %d\n",
                  action->requiredAction);
      break;
  }
  const size_t after = fMonitoredFences.size();
  if (!fLocationClient) return;
  const GXLocationProvider_Type::Notification notifications[] = {
      GXLocationProvider_Type::kNotificationLocationBystander, GXLocationProvider_Type::kNotificationLocationSpectator,
      GXLocationProvider_Type::kNotificationLocationUnavailable};
  // Location notifications are taken on the change from no fences to some, and given up on the
  // change back. Going from 0 to 1 registers, 1 to 2 does nothing, and 1 to 0 unregisters, so the
  // subscription is not doubled.
  if (before == 0 && after > 0) {
    FLOG("Fence: registerForNotification, location, numOfFencesOld, %lu, numOfFenceNew, %lu\n",
         static_cast<unsigned long>(before), static_cast<unsigned long>(after));
    for (auto n : notifications) fLocationClient->registerForNotification(n);
    fLocationSubscribed = true;
  } else if (before > 0 && after == 0) {
    FLOG("Fence: unregisterForNotification, location, numOfFencesOld, %lu, numOfFenceNew, %lu\n",
         static_cast<unsigned long>(before), static_cast<unsigned long>(after));
    for (auto n : notifications) fLocationClient->unregisterForNotification(n);
    fLocationSubscribed = false;
  }
}

void GXFenceMonitor::startMonitoringFences(const FencesVector& fences) {
  GXMutexGuard guard(fMutex);
  FLOG("Fence: startMonitoringFences, fences, %lu, status, %s\n", static_cast<unsigned long>(fences.size()),
       FenceMonitoringStatus().description().c_str());
  for (const Fence& fence : fences) startMonitoring(fence, FenceMonitoringStatus());
}

// Queues the start and returns. The fence is not in fMonitoredFences yet, so a
// getCurrentFenceState call made right after this can still answer invalid.
void GXFenceMonitor::startMonitoring(const Fence& fence, const FenceMonitoringStatus& status) {
  FLOG("Fence: startMonitoring, fence, %s\n", fence.description().c_str());
  FenceMonitorLowPriorityAction action;
  action.requiredAction = kRequiredActionStartMonitorNow;
  action.fence = fence;
  action.status = status;
  submit(std::move(action));
}

void GXFenceMonitor::restartMonitoringForAllFences_nl() {
  GXASSERT(fMutex.isLockedByCurrentThread());
  FLOG("Fence: restartMonitoringForAllFences\n");
  // Queues a start for fences that are already in the map. Those that could not start earlier, for
  // instance because location services were off, start now; for the others startMonitoringNow_nl
  // just resets the technique check, so the next fix chooses techniques again.
  for (const auto& [fence, status] : fMonitoredFences) startMonitoring(fence, status);
}

void GXFenceMonitor::startMonitoringNow_nl(const Fence& fence, const FenceMonitoringStatus& status) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  FLOG("Fence: startMonitoringNow, fence, %s, status, %s\n", fence.description().c_str(), status.description().c_str());
  // The fence map and the combined list change together: a fence enters both here and leaves both
  // in stopMonitoringAFenceNow_nl. Adding a known fence to the combined list again would enter it
  // twice.
  if (fMonitoredFences.find(fence) == fMonitoredFences.end()) {
    fMonitoredFences.emplace(fence, status);
    GXWifiFenceCalculator::addFenceToCombinedList(fCombinedFences, fence, false);
  } else {
    FLOG("Fence: startMonitoringNow, fence, %s, is already in fMonitoredFences\n", fence.description().c_str());
  }
  auto it = fMonitoredFences.find(fence);
  if (it == fMonitoredFences.end()) {
    GXLOG_ERROR("Fence: crirital mae error!\n");
    return;
  }
  // The fence stays in the map with started false. A later restart of the fences picks it up once
  // location services are on.
  if (!locationServicesEnabled()) {
    FLOG("Fence: Location services is disabled; not starting monitoring for %s/%s\n",
         GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
    return;
  }
  FenceMonitoringStatus& record = it->second;
  // A negative time forces the next handleLocation_nl to choose techniques afresh, however little
  // the distance has changed.
  record.lastTechCheckTime = -1;
  record.lastTechCheckDis = 50000;
  if (record.started) {
    FLOG("Fence: fence is already monitored, %s\n", fence.label().c_str());
    return;
  }
  record.started = true;
  // A start forgets the earlier verdict. With the status unknown, the next fix is dispatched even
  // when it is not a significant change, and the first result can count as an entry or exit.
  record.lastStatus = FT::kFenceStatusUnknown;
  record.settledInsideStatus = 0;
  FLOG("Fence: startMonitoringNow, %s\n", fence.label().c_str());
  FLOG("Fence: startMonitoringNow, %s\n", record.description().c_str());

  GXTypeLocation last;
  bool found = false;
  GXLocationController::doSync([&](GXLocationController* controller) {
    found = controller != nullptr && controller->getLastLocation(last);
  });
  // When the controller has no fix, fLastLocation keeps what handleLocation stored earlier; the
  // age test below decides whether that is still usable.
  if (found) {
    fLastLocation = last;
    restoreRawCoordinate(fLastLocation);
  }
  const double t = now();
  // The age is absolute, so a timestamp more than 300 s in the future is rejected as well as one
  // that is too old.
  const bool fresh = std::fabs(t - fLastLocation.timestamp) <= kSeedLocationAge;
  if (fresh && fLastLocation.horizontalAccuracy >= 0) {
    FLOG("Fence: filtered fLastLocation, %s\n", locationText(fLastLocation).c_str());
    // Techniques are chosen before the seed is evaluated, and handleLocation_nl then chooses them
    // again because lastTechCheckTime is still negative.
    adjustTechLevel_nl(it, getRequiredTechLevel(it, fLastLocation), false);
    FLOG("Fence: Seeding fence %s/%s with location <%+.8f,%+.8f> acc %.2f timestamp %.2f lifespan %.1lf\n",
         GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str(), fLastLocation.coordinate.latitude,
         fLastLocation.coordinate.longitude, fLastLocation.horizontalAccuracy, fLastLocation.timestamp,
         fLastLocation.lifespan);
    // Evaluates the seed at once, without the queue, since this already runs as a queued action
    // with the lock held. A client may therefore be notified during the start.
    handleLocation_nl(fLastLocation, it);
  }
  // A seed from cell or LAC gives a first status but is too coarse to rely on, so a scan is
  // requested in that case too.
  if (fLastLocation.horizontalAccuracy < 0 || !fresh || isCell(fLastLocation.type) || isLac(fLastLocation.type)) {
    FLOG("Fence: request scan, current location, %s\n", locationText(fLastLocation).c_str());
    requestScan();
  }
  FLOG("Fence: Started monitoring fence, %s\n", fence.description().c_str());
  FLOG("Fence: Started monitoring monitoringStatus, %s\n", it->second.description().c_str());
  FLOG("Fence: Started monitoring fence %s/%s (<%+.8f,%+.8f>, radius %.3f, eff radius %.3f, accuracy %.3f, eff "
       "accuracy %.3f, active tech %d)\n",
       GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str(), fence.latitude, fence.longitude,
       fence.distance, fence.effectiveDistance, fence.desiredAccuracy, fence.effectiveDesiredAccuracy,
       it->second.activeTech);
}

void GXFenceMonitor::stopMonitoringFences(const FencesVector& fences) {
  GXMutexGuard guard(fMutex);
  FLOG("Fence: stopMonitoringFences, fences, %lu\n", static_cast<unsigned long>(fences.size()));
  for (const Fence& fence : fences) {
    // A fence that has not been started, or whose start is still queued, is not found here and is
    // passed over.
    auto it = fMonitoredFences.find(fence);
    if (it != fMonitoredFences.end()) stopMonitoringAFence_nl(it);
  }
  // Queued after the stops, so tracking is judged once the fences have left the map. Judged at
  // once it would still count them.
  if (!fences.empty()) submitAction(kRequiredActionCheckContinousEngagement);
}

void GXFenceMonitor::stopMonitoringAllFences() {
  GXMutexGuard guard(fMutex);
  // The iteration is not disturbed by the stops, because stopMonitoringAFence_nl queues the
  // removal and leaves the map as it is.
  for (auto it = fMonitoredFences.begin(); it != fMonitoredFences.end(); ++it) stopMonitoringAFence_nl(it);
  submitAction(kRequiredActionCheckContinousEngagement);
}

void GXFenceMonitor::stopMonitoringAFence_nl(MonitoredFencesIter it) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  FLOG("Fence: stopMonitoring, %s\n", it->first.label().c_str());
  FenceMonitorLowPriorityAction action;
  action.requiredAction = kRequiredActionStopMonitoring;
  action.fence = it->first;
  submit(std::move(action));
}

void GXFenceMonitor::stopMonitoringAFenceNow_nl(const FenceMonitorLowPriorityAction& action) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  FLOG("Fence: stopMonitoringNow, fence, %s\n", action.fence.label().c_str());
  // The fence may have gone while the action waited, for example when stop was called twice, so it
  // is looked up again by value.
  auto it = fMonitoredFences.find(action.fence);
  if (it == fMonitoredFences.end()) {
    FLOG("Fence: stopMonitoringNow, no such fence, %s\n", action.fence.label().c_str());
    return;
  }
  // Asking for no techniques stops the active ones, even with location services off. This has to
  // come before the erase, because stopSettled looks the fence up in the map to clear its flag.
  adjustTechLevel_nl(it, 0, false);
  it->second.started = false;
  it->second.monitoringSettled = false;
  // Reads the names through the iterator, so it has to precede the erase that ends the iterator's
  // life.
  GXWifiFenceCalculator::removeFenceFromCombinedList(fCombinedFences, it->first.bundleId, it->first.name);
  fMonitoredFences.erase(it);
}

// ---------------------------------------------------------------------------
// Queries

GXFenceManager_Type::FenceStatus GXFenceMonitor::getCurrentFenceState(const Fence& fence) {
  // Answers with the status stored by the last evaluation and does not start a new one. A fence
  // that is not in the map gives kFenceStatusInvalid, which differs from unknown, meaning
  // monitored but not decided yet.
  FLOG("Fence: requestRegionState, %s/%s\n", GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
  auto it = fMonitoredFences.find(fence);
  int32_t state = FT::kFenceStatusInvalid;
  if (it == fMonitoredFences.end()) {
    GXLOG_ERROR("Fence: requestRegionState, %s/%s, NOT FOUND\n", GXLogBounded(fence.bundleId).c_str(),
                GXLogBounded(fence.name).c_str());
  } else {
    state = it->second.lastStatus;
  }
  FLOG("Fence: requestRegionState, %s/%s, currentState, %d, %s\n", GXLogBounded(fence.bundleId).c_str(),
       GXLogBounded(fence.name).c_str(), state, FT::statusName(state));
  return static_cast<GXFenceManager_Type::FenceStatus>(state);
}

// False means the radius is too large, and suggested then holds the same fence cut to
// kMaxFenceRadius. True may also come with a suggestion, when the fence is finer than
// kFineFenceRadius and not in reference frame 2. Otherwise suggested is left as the caller passed
// it.
bool GXFenceMonitor::canPerformMonitoringForFence(const Fence& fence, Fence& suggested) {
  GXMutexGuard guard(fMutex);
  if (fence.distance > kMaxFenceRadius) {
    suggested = fence;
    suggested.distance = kMaxFenceRadius;
    GXLOG_ERROR("Fence: Cannot monitor %s/%s because the radius is too large, suggesting, %.1lf\n",
                GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str(), kMaxFenceRadius);
    return false;
  }
  if (fence.effectiveDistance <= GXFenceMonitorLogic::kFineFenceRadius && fence.referenceFrame != 2) {
    suggested = fence;
    suggested.distance = GXFenceMonitorLogic::kFineFenceRadius;
  }
  return true;
}

void GXFenceMonitor::getMonitoredGeoRegions(GXFenceManager_Type::CombinedFencesList& out,
                                            const GXTypeLocation& location) {
  // Returns one region per combined group, not one per fence. With a usable location the nearest
  // come first; without one the distances are -1 and the order of fCombinedFences is kept.
  out.clear();
  const bool known = location.horizontalAccuracy >= 0;
  for (const auto& group : fCombinedFences) {
    FT::CombinedFence region;
    region.latitude = group.latitude;
    region.longitude = group.longitude;
    region.distance = group.distance;
    region.effectiveDistance = group.effectiveDistance;
    region.name = group.effectiveDistance <= GXFenceMonitorLogic::kFineFenceRadius ? "fregion" : "cregion";
    region.distanceFromCurrentLocation =
        known ? region.distanceTo(location.coordinate.latitude, location.coordinate.longitude) : -1.0;
    FLOG("Fence: adding region, %lu, %s, distanceFromCurrentLocaiton, %.1lf, combindeFences, %lu\n",
         static_cast<unsigned long>(out.size()), region.description().c_str(), region.distanceFromCurrentLocation,
         static_cast<unsigned long>(group.fences.size()));
    out.push_back(region);
  }
  if (known) {
    FLOG("Fence: sort regions, start\n");
    // std::list::sort is a stable merge sort.
    out.sort([](const FT::CombinedFence& a, const FT::CombinedFence& b) {
      if (a.distanceFromCurrentLocation >= 0 && b.distanceFromCurrentLocation >= 0)
        return a.distanceFromCurrentLocation + a.effectiveDistance < b.distanceFromCurrentLocation + b.effectiveDistance;
      return a.effectiveDistance < b.effectiveDistance;
    });
    FLOG("Fence: sort regions, done\n");
  }
  unsigned long i = 0;
  for (const auto& region : out)
    FLOG("Fence: adding region, %lu, distanceFromCurrentLocaiton, %.1lf, fence, %s\n", i++,
         region.distanceFromCurrentLocation, region.description().c_str());
}

void GXFenceMonitor::handleMonitoringDataChanged(const Fence& fence) {
  GXMutexGuard guard(fMutex);
  FLOG_FENCE("Fence: Got monitoring data changed for %s/%s\n", GXLogBounded(fence.bundleId).c_str(),
             GXLogBounded(fence.name).c_str());
  // Both monitors are told, whichever technique the fence is using at present.
  fCellMonitor.handleMonitoringDataChanged(fence);
  fWifiMonitor.handleMonitoringDataChanged(fence);
}

void GXFenceMonitor::shutdown() {
  GXMutexGuard guard(fMutex);
  FLOG("Fence: GXFenceMonitor, shutdown\n");
  // The GPS client goes before the notifier shuts down, so no further GPS work is tied to a
  // monitor that can no longer notify.
  fGpsClient.reset();
  GXFenceMonitorNotifier::shutdown();
}

// ---------------------------------------------------------------------------
// Locations

void GXFenceMonitor::onLocationNotification(const GXLocationProvider_Type::Notification& notification,
                                            const GXLocationProvider_Type::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // Relies on the order of the enum values: notifications above Bystander are not handled here, so
  // a new one placed below it would be taken as carrying a location.
  if (notification > GXLocationProvider_Type::kNotificationLocationBystander) {
    FLOG_WARNING("Fence: Got unknown location notification %d\n", static_cast<int>(notification));
    return;
  }
  const GXTypeLocation& l = data.location;
  // A negative lifespan means the fix does not expire. With timestamp 1000 and lifespan 10, the
  // fix is accepted up to 1010 and dropped after that.
  if (l.lifespan >= 0 && l.timestamp + l.lifespan < now()) {
    FLOG("Fence: Ignoring expired location <%+.8f, %.8f>, acc %.2f, timestamp %.2f, lifespan %.2f\n",
         l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.timestamp, l.lifespan);
    return;
  }
  handleLocation(l);
}

// Judges an incoming fix once for the whole monitor: it updates the shared state, queues a check
// for the fences that need one, and decides whether a cell fix calls for a scan. The inside or
// outside decision is left to handleLocation_nl.
void GXFenceMonitor::handleLocation(const GXTypeLocation& incoming) {
  GXMutexGuard guard(fMutex);
  GXTypeLocation location = incoming;
  // From here on the fix is in raw coordinates, and the shift to reference frame 2 is made per
  // fence on a copy. A fix left in a shifted frame would be compared wrongly with ordinary fences.
  restoreRawCoordinate(location);
  const double t = now();
  const bool services = locationServicesEnabled();
  FLOG("Fence: handleLocation, location, %s, services, %d, airplane, %d\n", locationText(location).c_str(), services,
       fIsAirplaneMode);
  // With location off or in airplane mode no answer is expected, so the pending watchdog, GPS
  // client and power assertion are released together.
  if (!services || fIsAirplaneMode) {
    cancelLocationWatchdog();
    return;
  }
  // Stored before the positioning filters below, so a fix of a type that is switched off can still
  // seed a newly started fence. Negative accuracy marks an invalid fix and is not stored.
  if (location.horizontalAccuracy >= 0) fLastLocation = location;
  const int32_t type = location.type;
  if (!fUseCellPositioning && (isCell(type) || isLac(type))) {
    FLOG_WARNING("Fence: handleLocation, Ignoring cell or LAC position as per defaults\n");
    return;
  }
  if (!fUseWifiPositioning && isWifiClass(type)) {
    FLOG_WARNING("Fence: handleLocation, Ignoring WiFi position as per defaults\n");
    return;
  }
  if (!fUseGpsPositioning && (type == kGXLocationTypeGPS || type == kGXLocationTypeGPSCoarse)) {
    FLOG_WARNING("Fence: handleLocation, Ignoring GPS position as per defaults\n");
    return;
  }
  if (!fUseCrowfootPositioning && isIndoor(type)) {
    FLOG_WARNING("Fence: handleLocation, Ignoring Crowfoot position as per defaults\n");
    return;
  }
  const bool cellish = isCell(type) || isLac(type);
  // A fix that is not from cell or LAC ends the wait begun by requestScan. A cell or LAC fix does
  // not, since the scan was asked for to get something better than that.
  if (fMonitoredFences.empty() || !cellish) {
    FLOG("Fence: cancelLocationWatchdog, num fences, %lu, location type, %s\n",
         static_cast<unsigned long>(fMonitoredFences.size()), typeName(type));
    cancelLocationWatchdog();
    fIsWaitingForLocationCount = 0;
    fScanRetryCounter = 0;
  }
  FLOG("Fence: Handling location, %+.8f, %+.8f, acc, %.2f, timestamp, %.1lf\n", location.coordinate.latitude,
       location.coordinate.longitude, location.horizontalAccuracy, location.timestamp);
  if (cellish)
    fEventTimes[kEventCellFix] = t;
  else if (isWifiClass(type))
    fEventTimes[kEventWifiFix] = t;
  else if (isSatellite(type) || isIndoor(type))
    fEventTimes[kEventPreciseFix] = t;

  // Measured before the loop, because the first dispatch overwrites fLastHandledLocation and the
  // later fences would otherwise be compared with the new fix itself.
  const double moved = fDistanceCalc.calculateDistance(fLastHandledLocation, location);
  // A new fix matters after a move of 25 m, when the last handled fix is 10 s or more from now, or
  // when accuracy improves past 50 m. A move of 5 m after 3 s with accuracy going from 80 to 20
  // counts; the same move with accuracy staying at 20 does not.
  const bool significant = moved >= 25.0 || std::fabs(fLastHandledLocation.timestamp - t) >= 10.0 ||
                           (fLastHandledLocation.horizontalAccuracy >= 50.0 && location.horizontalAccuracy < 50.0);
  // Large start values stand for no fence seen. If every started fence is already inside,
  // minEdgeNotInside keeps this value and reads as far away.
  double minEdge = 5000000.0;
  double minEdgeNotInside = 5000000.0;
  int dispatched = 0;
  int needScan = 0;
  for (auto it = fMonitoredFences.begin(); it != fMonitoredFences.end(); ++it) {
    const Fence& fence = it->first;
    FenceMonitoringStatus& record = it->second;
    FLOG("Fence: dispatch, handleLocation, fence, %s, monitoringStarted, %d, slc, %d, "
         "distanceFromPrevHandledLocaiton, %.1lf\n",
         fence.label().c_str(), record.started, significant, moved);
    if (!record.started) continue;
    GXTypeLocation copy = location;
    // A failed shift leaves the copy unchanged, so the distance here is then an estimate in the
    // raw frame. That is enough for choosing what to dispatch; handleLocation_nl repeats the shift
    // and acts on its result.
    if (fence.referenceFrame == 2) (void)shiftLocationForFence(fence, copy);
    // Distance from the fence's edge with the fix's error counted against it. At 1000 m from the
    // centre, with radius 200 and accuracy 50, the edge is 750 m away. A negative value means the
    // fix may lie inside.
    const double edge = fDistanceCalc.calculateHorizontalDistance(fence.latitude, fence.longitude,
                                                                  copy.coordinate.latitude, copy.coordinate.longitude, 0) -
                        fence.effectiveDistance - copy.horizontalAccuracy;
    minEdge = std::min(minEdge, edge);
    if (record.lastStatus != FT::kFenceStatusInside) minEdgeNotInside = std::min(minEdgeNotInside, edge);
    // A precise fix that leaves an outside fence beyond this limit cannot change its status, so no
    // check is queued. Its edge has already gone into the minimum, so the wake schedule still
    // takes the fence into account.
    if (record.lastStatus == FT::kFenceStatusOutside && isPrecise(type) && edge >= kFenceMonitorFarFarAway) {
      FLOG("Fence: ignore location update, kFenceMonitorFarFarAway, %lf\n", kFenceMonitorFarFarAway);
      continue;
    }
    // An undecided fence is checked regardless of movement. Small satellite or indoor updates are
    // dropped when the previous handled fix was precise as well, which keeps a stream of close
    // fixes from filling the queue.
    const bool dispatch = record.lastStatus == FT::kFenceStatusUnknown || !isPrecise(fLastHandledLocation.type) ||
                          significant || !(isSatellite(type) || isIndoor(type)) || fIsWaitingForLocationCount != 0;
    if (dispatch) {
      fLastHandledLocation = location;
      FenceMonitorLowPriorityAction action;
      action.requiredAction = kRequiredActionHanldeLocation;
      action.fence = fence;
      action.status = record;
      // The raw fix is queued, not the shifted copy, because handleLocation_nl applies the shift
      // itself.
      action.location = location;
      submit(std::move(action));
      ++dispatched;
      if (edge <= kNeedScanDistance || record.lastStatus == FT::kFenceStatusUnknown) ++needScan;
    } else {
      FLOG("Fence: ignore location update, locationChangedSignificantly, %d\n", significant);
    }
  }

  bool askScan = false;
  if (isWifiClass(type)) {
    // A Wi-Fi fix shows that scans work here again, so the next requestScan goes back to the long
    // watchdog delay.
    fLastWatchdogFired = 0;
  } else if (cellish && !fMonitoredFences.empty()) {
    // A cell fix is coarse. With Wi-Fi on, a scan can confirm it; with Wi-Fi off, the remaining
    // choices are to stop waiting when no fence is near, or to let the watchdog try GPS.
    if (isWifiPowered()) {
      FLOG("Fence: request a scan to comfirm cell location, fences, %lu\n",
           static_cast<unsigned long>(fMonitoredFences.size()));
      askScan = true;
    } else if (minEdgeNotInside > kNeedScanDistance) {
      FLOG("Fence: cancelLocationWatchdog, wifi off, minDistance, %lf\n", minEdgeNotInside);
      cancelLocationWatchdog();
      fIsWaitingForLocationCount = 0;
      fScanRetryCounter = 0;
    } else if (!fGpsClient && std::fabs(t - fLastWifiOffWatchdogTime) > kWifiOffWatchdogInterval) {
      // At most one such attempt per 600 s, or repeated cell fixes with Wi-Fi off would keep
      // starting the GPS step. Count 1 selects the first stage in onLocationWatchdogExpired, and a
      // retry counter of 3 is past the values for which onWifiNotification repeats a scan.
      fLastWifiOffWatchdogTime = t;
      fIsWaitingForLocationCount = 1;
      fScanRetryCounter = 3;
      scheduleLocationWatchdog(kUrgentWatchdogDelay);
    }
    if (askScan) {
      if (needScan != 0) {
        FLOG("Fence: requesting a scan, numOfFencesNeedScan, %d, minDistanceToFence, %.1lf\n", needScan, minEdge);
        // Passes false, so this scan by itself arms no watchdog; one is still armed if an earlier
        // trigger asked for it and has not been served.
        triggerReceived("handleLocation.cell2wifi", false);
      } else {
        FLOG("Fence: avoid a scan, numOfFencesNeedScan, %d, minDistanceToFence, %.1lf\n", needScan, minEdge);
      }
    }
  }
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("fenceUpdate", static_cast<int>(fMonitoredFences.size()));
    event.set("horizontalAccuracy", location.horizontalAccuracy);
    event.set("numOfDispatchedChecks", dispatched);
    event.set("minDistanceToFence", minEdge);
    GXPowerEventLogRegisteredEvent(event, "geofixd");
  }
  if (fIsContinuousTrackingEngaged || dispatched > 0) {
    // Basis for estimatedDistance and so for the wake schedule. An edge of 750 m with accuracy 50
    // is stored as 700, and a value below zero becomes 0. The fix's own time is stored, not the
    // time of handling, so a late delivery counts as older.
    fMinDistanceToFence = std::max(0.0, minEdge - location.horizontalAccuracy);
    fMinDistanceToFenceTimestamp = location.timestamp;
    submitAction(kRequiredActionCheckContinousEngagement);
    GXDaemonCache::instance()->set("LastFenceActivityTimestamp", t);
  }
  // Nothing was queued although a location is awaited, so no handleLocation_nl call will reach the
  // recalculation at its end; it is requested here.
  if (dispatched == 0 && fIsWaitingForLocationCount != 0) fWifiMonitor.recalculateIfNeeded();
}

void GXFenceMonitor::handleLocation(const GXTypeLocation& location, const Fence& fence) {
  GXMutexGuard guard(fMutex);
  // The fence may have been removed between dispatch and execution, so the lookup is by value and
  // a miss is just logged.
  auto it = fMonitoredFences.find(fence);
  if (it == fMonitoredFences.end()) {
    FENCE_LOG("Generic", kGXLogWarning,
              "Fence: Attempt to handle location <%+.8f,%+.8f> acc %.2f for non-present fence %s/%s\n",
              location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
              GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
    return;
  }
  handleLocation_nl(location, it);
}

void GXFenceMonitor::handleLocation_nl(const GXTypeLocation& location, MonitoredFencesIter it) {
  // Decides the status of one fence for one fix, then in this order stores it, notifies clients,
  // and adapts the techniques. The starting values are copied first because the record changes
  // along the way and the later tests compare old with new.
  GXASSERT(fMutex.isLockedByCurrentThread());
  const Fence& fence = it->first;
  FenceMonitoringStatus& record = it->second;
  const int32_t last = record.lastStatus;
  const int32_t settledInside = record.settledInsideStatus;
  const int32_t settled = fSettledState;

  GXTypeLocation copy = location;
  const double t = now();
  const bool powered = isWifiPowered();
  bool cantShift = false;
  // The fence is defined in the shifted frame, so an unshifted fix cannot be compared with it.
  if (fence.referenceFrame == 2) cantShift = !shiftLocationForFence(fence, copy);
  const double d = fDistanceCalc.calculateHorizontalDistance(fence.latitude, fence.longitude, copy.coordinate.latitude,
                                                             copy.coordinate.longitude, 0);
  const double lastLocCheck = record.lastLocCheck;
  // A precise fix has just done the work of a tracking wake, so the wake is moved further out.
  checkPostponeContinuousTracking(copy.type, false);

  int32_t s = fLogic.getStatusFromLocation(copy, it, d, powered);
  // Without a shift the computed status means nothing. A fence that was inside becomes outside,
  // since the device is no longer where the frame can be applied; any other state stays, and the
  // record is left untouched.
  if (cantShift) {
    if (last != FT::kFenceStatusInside) return;
    s = FT::kFenceStatusOutside;
  }

  const bool wantsEntry = (fence.monitorFlags & FT::kMonitorFlagNotifyOnEntry) != 0;
  const bool wantsExit = (fence.monitorFlags & FT::kMonitorFlagNotifyOnExit) != 0;
  // Conservative entry delays the entry notice until the device has settled. The flag has no
  // effect unless entry notices are wanted as well.
  const bool conservative = wantsEntry && (fence.monitorFlags & FT::kMonitorFlagConservativeEntry) != 0;
  const std::string label = fence.label();
  bool notify = false;
  if (s == last || s == FT::kFenceStatusUnknown) {
    // The delayed entry notice. On outside to inside with fSettledState 1 the notice is withheld
    // and settledInsideStatus becomes 1. handleSettled then sets the state to 2 and replays the
    // fix: the status is unchanged, this test holds, and the entry is reported.
    if (settled == 2 && settledInside == 1 && s == FT::kFenceStatusInside && last == FT::kFenceStatusInside) {
      if (conservative)
        notify = true;
      else
        FLOG("Fence: %s, filtering unwanted, %s, nofitication, not interested in conservative entry\n", label.c_str(),
             FT::statusName(s));
    }
  } else if (s == FT::kFenceStatusInside) {
    notify = wantsEntry;
    if (!notify)
      FLOG("Fence: %s, filtering unwanted, %s, nofitication, not interested in entry\n", label.c_str(),
           FT::statusName(s));
    // Withholds the entry for now; the branch for unchanged status above reports it once the
    // settled state is reached.
    if (notify && conservative && settled != 2) {
      FLOG("Fence: %s, filtering unwanted, %s, nofitication, has not achieved settled state yet\n", label.c_str(),
           FT::statusName(s));
      notify = false;
    }
  } else if (s == FT::kFenceStatusOutside) {
    notify = wantsExit;
    if (!notify)
      FLOG("Fence: %s, filtering unwanted, %s, nofitication, not interested in exit\n", label.c_str(),
           FT::statusName(s));
    // An exit is reported only after the fence reached settled inside. Otherwise clients would
    // hear of leaving a fence they were not told about entering, as when driving through it.
    if (notify && conservative && settledInside != 2) {
      FLOG("Fence: %s, filtering unwanted, %s, nofitication, never achieved settled state for entry notification\n",
           label.c_str(), FT::statusName(s));
      notify = false;
    }
  }

  const uint32_t events = getRecentEvents();
  FLOG("Fence: fenceUpdate, %s, bundle, %s, type, %-16s, loc, %12.7lf, %12.7lf, acc, %4.0lf, distance, %9.0lf, tech, "
       "%4s%s, change, %d, cont, %d, fence, %12.8lf, %12.8lf, %.1lf, %.1lf, sCount, %d, %d, trig, %d, %d, "
       "sinceLastLoc, %.1lf, events, 0x%08x, status, %-10s => %-10s, settled state, %s ==> %s, cantShiftButNeedTo, "
       "%d\n",
       GXLogBounded(fence.name).c_str(), GXLogBounded(fence.bundleId).c_str(), typeName(copy.type),
       copy.coordinate.latitude, copy.coordinate.longitude, copy.horizontalAccuracy, d,
       GXFenceMonitorLogic::techOptionsToString(record.activeTech).c_str(), powered ? "+" : "-", notify,
       fIsContinuousTrackingEngaged, fence.latitude, fence.longitude, fence.distance, fence.effectiveDistance,
       fIsWaitingForLocationCount, fScanRetryCounter, fDelayedTriggerCount, fDelayedTriggerCountMax,
       lastLocCheck < 0 ? -1.0 : t - lastLocCheck, events, FT::statusName(last), FT::statusName(s),
       settledName(settled), settledName(fSettledState), cantShift);

  if (s != FT::kFenceStatusUnknown) {
    // Stored before adjustTechLevel_nl runs, because that passes the status on when it starts
    // Wi-Fi monitoring. An unknown result keeps the last known status.
    record.lastStatus = s;
    // Progress of a stay: 1 after crossing in from outside, 2 once inside while settled. A fence
    // first found inside, coming from unknown, stays at 0 until settled and then goes to 2, so the
    // replayed fix brings no delayed entry notice.
    if (last == FT::kFenceStatusOutside && s == FT::kFenceStatusInside)
      record.settledInsideStatus = 1;
    else if (settled == 2 && settledInside != 2 && s == FT::kFenceStatusInside)
      record.settledInsideStatus = 2;
  }

  if (notify) {
    MT::NotificationData data;
    // The notified copy carries the status before the change, and as changeTime the time of the
    // previous check: the crossing happened somewhere between that check and this one. The
    // location sent is the one compared, so it is shifted for a fence in reference frame 2.
    data.fence = fence;
    data.fence.lastStatus = last;
    data.fence.changeTime = lastLocCheck;
    data.fence.events = static_cast<int32_t>(events);
    data.status = s;
    data.location = copy;
    notifyClientsWithData(MT::kNotificationFenceStatusChange, data, false, -1, false);
  }

  // Choosing techniques is skipped while little has changed. With the last choice made at 1000 m,
  // a fix at 1050 m keeps the techniques and one at 1100 m chooses again; a status or settled
  // change, or a negative time, forces it.
  if (record.lastTechCheckTime < 0 || s != last || std::fabs(record.lastTechCheckDis - d) >= 100.0 ||
      record.settledInsideStatus != settledInside) {
    FLOG_FENCE("Fence: Adjusting technologies based on, %+.8f,%+.8f, acc, %.2f, distance, %.1lf\n",
               copy.coordinate.latitude, copy.coordinate.longitude, copy.horizontalAccuracy, d);
    adjustTechLevel_nl(it, getRequiredTechLevel(it, copy), s != last);
    record.lastTechCheckDis = d;
    record.lastTechCheckTime = t;
  }
  record.lastDistance = d;
  // A coarse fix with Wi-Fi off counts as a check too, stamped now: a stamp
  // ahead of now made the next change time lie after its event.
  if (isPrecise(copy.type) || !powered) record.lastLocCheck = t;
  // Runs after the technique change, so the Wi-Fi monitor works with the final set for this fence.
  fWifiMonitor.recalculateIfNeeded();
}

int32_t GXFenceMonitor::getAvailableTech_nl() {
  // Builds the mask of techniques usable now. Opportunistic and settled need no radio support and
  // are present whenever location services are on; with them off the mask is 0, which makes
  // adjustTechLevel_nl stop everything active.
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (!locationServicesEnabled()) {
    FLOG("Fence: location services is disabled, no tech available\n");
    return 0;
  }
  int32_t available = GXFenceMonitorLogic::kFenceMonitoringOpportunistic;
  const uint32_t providers = GXPlatformInfo::instance().getProviders();
  if (providers & GXPlatformInfo::kProviderCell) {
    bool supported = false;
    GXTelephonyService::doSync([&](GXTelephonyService* t) { supported = t && GXTelephonyService::isCellTrackingSupported(); });
    // LAC and cell come as a pair because both depend on cell tracking support.
    if (supported) available |= GXFenceMonitorLogic::kFenceMonitoringLac | GXFenceMonitorLogic::kFenceMonitoringCell;
  }
  if ((providers & GXPlatformInfo::kProviderWifi) && isWifiTrackingAvailable())
    available |= GXFenceMonitorLogic::kFenceMonitoringWifi;
  available |= GXFenceMonitorLogic::kFenceMonitoringSettled;
  return available;
}

// The decision lies in fLogic; the callbacks let it ask the cell and Wi-Fi monitors whether their
// coverage of this fence suffices for the given location.
int32_t GXFenceMonitor::getRequiredTechLevel(MonitoredFencesIter it, const GXTypeLocation& location) {
  const int32_t available = getAvailableTech_nl();
  const int32_t required = fLogic.getRequiredTechLevel(
      it, location, available,
      [this](const Fence& f, const GXTypeLocation& l) { return fCellMonitor.lacMonitoringSufficient(f, l); },
      [this](const Fence& f, const GXTypeLocation& l) { return fCellMonitor.cellMonitoringSufficient(f, l); },
      [this](const Fence& f, const GXTypeLocation& l) { return fWifiMonitor.wifiMonitoringSufficient(f, l); });
  FLOG("Fence: fence, %s, requiredTech, %s, fine, %d, large, %d\n", it->first.label().c_str(),
       GXFenceMonitorLogic::techOptionsToString(required).c_str(), GXFenceMonitorLogic::isFine(it->first),
       GXFenceMonitorLogic::isLarge(it->first));
  return required;
}

void GXFenceMonitor::adjustTechLevel_nl(MonitoredFencesIter it, int32_t options, bool statusChanged) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  using L = GXFenceMonitorLogic;
  const Fence& fence = it->first;
  FenceMonitoringStatus& record = it->second;
  const int32_t available = getAvailableTech_nl();
  // A technique that is wanted but unavailable is masked out here, so it is stopped if active and
  // not recorded as running. A later check can start it when it becomes available.
  const int32_t next = options & available;
  FLOG("Fence: adjustTechLevel, fence, %s, newOptions, %s, availableTech, %s, statusChanged, %d\n",
       fence.label().c_str(), L::techOptionsToString(next).c_str(), L::techOptionsToString(available).c_str(),
       statusChanged);
  // Works out the differences in both directions. With cell and Wi-Fi active and Wi-Fi and settled
  // wanted, cell is stopped, settled is started and Wi-Fi is left alone.
  const int32_t stop = record.activeTech & ~next;
  if (stop != 0) {
    FLOG("Fence: stopOptions, %s\n", L::techOptionsToString(stop).c_str());
    FLOG_FENCE("Fence: Stopping tech 0x%x (active is 0x%x) for %s/%s\n", stop, record.activeTech,
               GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
    if (stop & L::kFenceMonitoringWifi) fWifiMonitor.stopMonitoring(fence);
    // Cell and LAC share one monitor and one registration per fence. Stops come before starts, so
    // a swap between the two does not cancel what was just started.
    if (stop & (L::kFenceMonitoringCell | L::kFenceMonitoringLac)) fCellMonitor.stopMonitoring(fence);
    if (stop & L::kFenceMonitoringSettled) stopSettled(fence);
  }
  int32_t start = next & ~record.activeTech;
  // Wi-Fi is started again on a status change even when active, because its start takes a flag
  // saying whether the fence is currently not inside.
  if ((available & L::kFenceMonitoringWifi) && (next & L::kFenceMonitoringWifi) && statusChanged)
    start |= L::kFenceMonitoringWifi;
  if (start != 0) {
    FLOG("Fence: startOptions, %s\n", L::techOptionsToString(start).c_str());
    FLOG_FENCE("Fence: Starting tech 0x%x (active is 0x%x) for %s/%s\n", start, record.activeTech,
               GXLogBounded(fence.bundleId).c_str(), GXLogBounded(fence.name).c_str());
    if (start & (L::kFenceMonitoringLac | L::kFenceMonitoringCell)) fCellMonitor.startMonitoring(fence);
    if (start & L::kFenceMonitoringWifi)
      fWifiMonitor.startMonitoring(fence, record.lastStatus != FT::kFenceStatusInside);
    if (start & L::kFenceMonitoringSettled) startSettled(fence);
  }
  FLOG("Fence: fence, %s, newTech, %s, status, %s\n", fence.label().c_str(), L::techOptionsToString(next).c_str(),
       FT::statusName(record.lastStatus));
  // Written last, since the differences and log lines above still need the old mask.
  record.activeTech = next;
  FLOG_FENCE("Fence: Tech level for, %s, adjusted to, 0x%x, %s\n", fence.label().c_str(), next,
             L::techOptionsToString(next).c_str());
}

void GXFenceMonitor::startSettled(const Fence& fence) {
  auto it = fMonitoredFences.find(fence);
  if (it == fMonitoredFences.end()) return;
  // The settled monitor is shared by the fences. Turning it on when it is already on does nothing,
  // so a second fence joins the running wait and does not restart it.
  monitorSettled(true);
  it->second.monitoringSettled = true;
}

void GXFenceMonitor::stopSettled(const Fence& fence) {
  auto it = fMonitoredFences.find(fence);
  if (it != fMonitoredFences.end()) it->second.monitoringSettled = false;
  // The shared monitor is switched off only when no fence has its flag set, so the calling fence's
  // flag has to be cleared before this scan.
  bool any = false;
  for (const auto& entry : fMonitoredFences) any = any || entry.second.monitoringSettled;
  monitorSettled(any);
}

// Converts a fix into the frame of the fence. True means the fix can be compared, either converted
// or because the fence needs no conversion; false leaves the location exactly as it was.
bool GXFenceMonitor::shiftLocationForFence(const Fence& fence, GXTypeLocation& location) {
  if (fence.referenceFrame != 2) return true;
  if (!plat::mapframe::LocationShifter::isLocationShiftRequiredForCoordinate(location.coordinate.latitude,
                                                                             location.coordinate.longitude))
    return false;
  // Just a raw fix is converted. One already marked as frame 2 is reported as not converted, so it
  // is not shifted twice.
  if (location.referenceFrame == 2) return false;
  if (!fLocationShifter) return false;
  plat::mapframe::ShiftedCoordinate shifted;
  if (!fLocationShifter
           ->shiftCoordinate(location.coordinate.latitude, location.coordinate.longitude, location.horizontalAccuracy,
                             shifted)
           .ok())
    return false;
  // Written only after the shift succeeded, and the frame mark is set along with the coordinate so
  // that a second call sees it.
  location.coordinate = {shifted.latitude, shifted.longitude};
  location.horizontalAccuracy = shifted.accuracy;
  location.referenceFrame = 2;
  return true;
}

// ---------------------------------------------------------------------------
// Triggers, scans and the location watchdog

void GXFenceMonitor::triggerReceived(const char* reason, bool needWatchdog) {
  GXMutexGuard guard(fMutex);
  // The request for a watchdog is sticky: once a trigger asks for it, it lasts until requestScan
  // gets a scan accepted. Triggers merged into one keep the strongest wish.
  fIsLocationWatchdogNeeded = fIsLocationWatchdogNeeded || needWatchdog;
  // Set for merged triggers too. The timer handlers compare against it and skip their own trigger
  // within 20 s.
  fLastTriggerTime = now();
  if (fIsConsolidateTriggersEnabled) {
    FLOG("Fence: triggerReceived, reason, %s, schedule a consolidated trigger, %p, fIsConsolidatedTriggerPending, %d, "
         "fConsolidatedTriggersTimeInterval, %.2lf, isLocationWatchdogNeeded, %d, %d\n",
         reason, static_cast<void*>(fConsolidatedTrigger.get()), fIsConsolidatedTriggerPending,
         fConsolidatedTriggersTimeInterval, needWatchdog, fIsLocationWatchdogNeeded);
    // The first trigger arms the timer and later ones ride along without moving it, so a steady
    // stream of triggers cannot postpone the scan indefinitely. With an interval of 2 s, triggers
    // at 0, 1 and 1.5 lead to one run at 2.
    if (fConsolidatedTrigger && !fIsConsolidatedTriggerPending) {
      GXCommonSetTimerNowPlusDelay(fConsolidatedTrigger, fConsolidatedTriggersTimeInterval);
      fIsConsolidatedTriggerPending = true;
    }
    return;
  }
  triggerReceivedNow();
}

void GXFenceMonitor::onConsolidatedTrigger(plat::RunLoopTimer* timer) {
  if (!timer) {
    GXLOG_ERROR("Fence: where is my timer?\n");
    return;
  }
  GXMutexGuard guard(fMutex);
  if (!fConsolidatedTrigger) {
    FLOG("Fence: ignore, onConsolidatedTrigger, shutdown?");
    return;
  }
  FLOG("Fence: onConsolidatedTrigger, calling triggerReceivedNow\n");
  // The timer repeats by nature, so it is pushed back to never after each run and armed again by
  // the next trigger.
  GXCommonSetTimerNever(fConsolidatedTrigger);
  triggerReceivedNow();
}

void GXFenceMonitor::triggerReceivedNow() {
  GXMutexGuard guard(fMutex);
  const bool powered = isWifiPowered();
  const bool services = locationServicesEnabled();
  const size_t n = fMonitoredFences.size();
  // The scan is made only if a fence could be reached before the next wake. A remembered distance
  // that is too old counts as 0, so it leads to a scan and not to a skipped one.
  const double est = estimatedDistance(now(), kTriggerHorizon);
  const double next = est - kTravelSpeed * fWakeIntervalSeconds;
  FLOG("Fence: triggerReceivedNow, isWifiPowered, %d, isLocationEnabled, %d, numOfFences, %lu, airplane, %d, "
       "fIsLocationWatchdogNeeded, %d, fMinDistanceToFence, %.1lf, %.1lf, minDistanceToFencesOnNextWake, %.1lf\n",
       powered, services, static_cast<unsigned long>(n), fIsAirplaneMode, fIsLocationWatchdogNeeded,
       fMinDistanceToFence, est, next);
  if (powered && next <= 0 && services && n > 0 && !fIsAirplaneMode) {
    FLOG("Fence: Trigger received; performing WiFi scan, minDistanceToFence, %.1lf\n", est);
    requestScan();
  } else {
    FLOG("Fence: ignoring trigger event, isWifiPowered, %d, locationServicesEnabled, %d, airplane, %d, numOfFences, "
         "%zu, fMinDistanceToFence, %.1lf, %.1lf\n",
         powered, services, fIsAirplaneMode, n, fMinDistanceToFence, est);
    // No scan will bring new results here, so the Wi-Fi monitor is asked to bring its state up to
    // date from what it has.
    fWifiMonitor.recalculateIfNeeded();
  }
  // Cleared whether or not a scan was made, or triggerReceived would not arm the timer again.
  fIsConsolidatedTriggerPending = false;
}

void GXFenceMonitor::requestScan() {
  GXMutexGuard guard(fMutex);
  const bool powered = isWifiPowered();
  const double t = now();
  const double since = t - fLastScanRequestTime;
  const bool allowed = !fMonitoredFences.empty() && !fIsAirplaneMode;
  double delay = kWatchdogDelay;
  // The shorter delay depends on how recently the watchdog fired. With a wake interval of 600 s, a
  // firing up to 900 s ago gives 20 s; an older one gives 60 s.
  if (t - fLastWatchdogFired <= 1.5 * fWakeIntervalSeconds) {
    delay = kRecentWatchdogDelay;
    FLOG("Fence: last watchdog fired, %.1lf, ago, watchdogInterval, %1lf\n", t - fLastWatchdogFired, delay);
  }
  GXLogStatusAndNotice("Generic", __PRETTY_FUNCTION__,
                       "need a scan, count, %d, %d, lwatchdog, %.1lf, interval, %.1lf, needWatchdog, %d\n",
                       fIsWaitingForLocationCount, fScanRetryCounter, fLastWatchdogFired, delay,
                       fIsLocationWatchdogNeeded);
  FLOG("Fence: startScan, type, %d, requesting a scan, %.1lf, %.1lf, since last scan, watchdog armed in, %.1lf, at, "
       "%.1lf, numOfFences, %lu, fIsWaitingForLocationCount, %d, isWifiPowered, %d, fScanRetryCounter, %d, "
       "airplane, %d\n",
       fLowPriorityScan, since, kMinScanInterval, delay, t + delay, static_cast<unsigned long>(fMonitoredFences.size()),
       fIsWaitingForLocationCount, powered, fScanRetryCounter, fIsAirplaneMode);
  // While a location is awaited, further scans have to be 180 s apart; with no wait running, the
  // request goes out at once. Wi-Fi has to be on, airplane mode off, and at least one fence
  // present.
  if (powered && allowed && (since >= kMinScanInterval || fIsWaitingForLocationCount <= 0)) {
    if (requestWifiLocationUpdate("requestScan")) {
      fLastScanRequestTime = t;
      // An accepted scan starts the wait: the watchdog is armed, the count goes to 1 and the
      // retries start again from 0. The request for a watchdog is used up by this; a rejected scan
      // keeps it for the next trigger.
      if (fIsLocationWatchdogNeeded) {
        scheduleLocationWatchdog(delay);
        fIsWaitingForLocationCount = 1;
        fScanRetryCounter = 0;
      }
      fIsLocationWatchdogNeeded = false;
    } else {
      FLOG_WARNING("Fence: startScan, type, %d, requesting a scan, %.1lf, %.1lf, since last scan, watchdog armed in, "
                   "%.1lf, at, %.1lf, numOfFences, %lu, fIsWaitingForLocationCount, %d, isWifiPowered, %d, "
                   "fScanRetryCounter, %d, airplane, %d, scan rejected ! \n",
                   fLowPriorityScan, since, kMinScanInterval, delay, t + delay,
                   static_cast<unsigned long>(fMonitoredFences.size()), fIsWaitingForLocationCount, powered,
                   fScanRetryCounter, fIsAirplaneMode);
      fWifiMonitor.recalculateIfNeeded();
    }
  } else if (allowed && since >= 10.0 && fIsWaitingForLocationCount >= 1 && fScanRetryCounter >= 2) {
    FLOG("Fence: startScan, requesting a receovery scan\n");
    // Recovery path during a wait whose retries have been used up: a scan is allowed after just 10
    // s. The result is ignored and the watchdog keeps its date, so this cannot prolong the wait.
    fLastScanRequestTime = t;
    requestWifiLocationUpdate("requestScan.recovery");
  }
}

bool GXFenceMonitor::requestWifiLocationUpdate(const char* reason) {
  FLOG("Fence: requestWifiLocationUpdate, reason, %s\n", reason);
  GXWifiLocationUpdateRequest request(GXWifiLocationUpdateRequest::kTypeRegular, true, now());
  // Stays false when no provider is available, so callers treat that like a rejected request. True
  // means the request was taken, not that a location has arrived; that comes later through
  // handleLocation.
  bool accepted = false;
  GXWifiLocationProvider::doSync([&](GXWifiLocationProvider* provider) {
    accepted = provider != nullptr && provider->requestLocationUpdate(request);
  });
  return accepted;
}

void GXFenceMonitor::scheduleLocationWatchdog(double delay) {
  GXMutexGuard guard(fMutex);
  if (!fLocWatchdogTimer) {
    FLOG("Fence: scheduleLocationWatchdog, ignore, shutdown?");
    return;
  }
  // There is one watchdog timer, so a new call moves its date. This is how onWifiNotification
  // shortens a running wait to 5 s.
  const double at = now() + delay;
  FLOG("Fence: scheduleLocationWatchdog, at %.1lf, in, %.1lf, seconds\n", at, delay);
  fLocWatchdogTimer->setNextFireDate(at);
}

void GXFenceMonitor::cancelLocationWatchdog() {
  // Ends the wait's resources together: the timer date, the GPS client and the power assertion.
  // The two counters are left alone, so callers that end the wait reset them as well. The timer
  // object survives and can be armed again.
  GXMutexGuard guard(fMutex);
  if (fLocWatchdogTimer) {
    if (fIsWaitingForLocationCount != 0)
      GXLogStatusAndNotice("Generic", __PRETTY_FUNCTION__, "Fence: loc watchdog cancel, count, %d, %d, client, %p\n",
                           fIsWaitingForLocationCount, fScanRetryCounter, static_cast<void*>(fGpsClient.get()));
    FLOG("Fence: cancelLocationWatchdog\n");
    fLocWatchdogTimer->invalidate();
  } else {
    FLOG("Fence: cancelLocationWatchdog, ignore, shutdown?");
  }
  if (fGpsClient) {
    FLOG("Fence: unregister gps client, %p\n", static_cast<void*>(fGpsClient.get()));
    fGpsClient.reset();
  }
  // Tested first because this is also called when no watchdog ever expired and the assertion was
  // not taken.
  if (fWatchdogPowerAssertion && fWatchdogPowerAssertion->refCount() > 0) fWatchdogPowerAssertion->releasePowerAssertion();
}

void GXFenceMonitor::onLocationWatchdogExpired(GXPersistentTimer&) {
  // Handles both stages of a wait without a usable fix. With fIsWaitingForLocationCount at 1 it
  // asks for another scan, perhaps GPS, and arms itself again; at 2 it gives up and has the place
  // treated as one without Wi-Fi access points.
  GXMutexGuard guard(fMutex);
  static double lastRun = -1;
  const double t = now();
  fEventTimes[kEventLocationWatchdog] = t;
  const double sinceGps = t - fLastGpsSessionStart;
  const double sinceCont = t - fEventTimes[kEventContinuousTrackingTimer];
  const bool services = locationServicesEnabled();
  GXLogStatusAndNotice("Generic", __PRETTY_FUNCTION__, "loc watchdog expired, count, %d, %d\n",
                       fIsWaitingForLocationCount, fScanRetryCounter);
  FLOG("Fence: onLocationWatchdogExpired, since last, %.1lf, isLocationEnabled, %d, last scan, %.1lf, "
       "fIsWaitingForLocationCount, %d, sinceLastGpsSession, %.1lf, %.1lf, sinceLastContTimer, %.1lf, %.1lf, "
       "fScanRetryCounter, %d\n",
       sinceLastRun(lastRun), services, t - fLastScanRequestTime, fIsWaitingForLocationCount, sinceGps,
       kSecondsBetweenGpsSessions, sinceCont, fRecentContTimerGpsWindow, fScanRetryCounter);
  if (GXPowerEventLogIsEnabled()) {
    GXNameValuePair event;
    event.set("onLocationWatchdogExpired", fIsWaitingForLocationCount);
    event.set("sinceLastGpsSession", sinceGps);
    event.set("kSecondsBetweenGPSSessions", kSecondsBetweenGpsSessions);
    event.set("sinceLastContTimer", sinceCont);
    GXPowerEventLogRegisteredEvent(event, "geofixd");
  }
  if (services && fIsWaitingForLocationCount == 1) {
    fLastWatchdogFired = t;
    FLOG("Fence: startScan, fIsWaitingForLocationCount, %d, request one more scan, next date, %.1lf, "
         "watchDogInterval, %.1lf\n",
         fIsWaitingForLocationCount, t + kSecondWatchdogDelay, kSecondWatchdogDelay);
    scheduleLocationWatchdog(kSecondWatchdogDelay);
    requestWifiLocationUpdate("onLocationWatchdogExpired");
    // GPS is tried when the last session lies 756 s or more back, or when the continuous tracking
    // timer ran within its window. A wait begun by a tracking wake may therefore use GPS sooner.
    if (!fGpsClient && (sinceGps >= kSecondsBetweenGpsSessions || sinceCont <= fRecentContTimerGpsWindow)) {
      // Taken once per wait and released by cancelLocationWatchdog, either when a fix arrives or
      // at the second expiry.
      if (fWatchdogPowerAssertion->refCount() == 0) fWatchdogPowerAssertion->takePowerAssertion("onLocationWatchdogExpire");
      // No GPS controller is vended on this platform: doSync runs nothing and
      // the GPS step ends silently.
      bool present = false;
      GXGpsController::doSync([&](GXGpsController* gps) { present = gps != nullptr; });
      if (present) {
        FLOG("Fence: onLocationWatchdogExpired, start gps\n");
        // Stamped only when a controller is there, so an attempt that did nothing does not block
        // the next one for 756 s.
        fLastGpsSessionStart = t;
        fEventTimes[kEventWatchdogGps] = t;
      }
    } else {
      FLOG("Fence: onLocationWatchdogExpired, not starting GPS, sinceLastGpsSession, %.1lf, %.1lf\n", sinceGps,
           kSecondsBetweenGpsSessions);
    }
  } else {
    cancelLocationWatchdog();
  }
  // Advances the stage at the end, because the code above tests the count for 1. The else keeps
  // one expiry from passing through both stages.
  if (fIsWaitingForLocationCount == 1) {
    fIsWaitingForLocationCount = 2;
    fScanRetryCounter = 0;
    FLOG("Fence: onLocationWatchdogExpired, increment fIsWaitingForLocationCount, %d\n", fIsWaitingForLocationCount);
  } else if (services && fIsWaitingForLocationCount == 2) {
    fIsWaitingForLocationCount = 0;
    fScanRetryCounter = 0;
    // Queued like other fence work, after the count is back at 0, so a trigger that comes in
    // between can begin a new wait.
    submitAction(kRequiredActionHandleNoApsArea);
  }
}

void GXFenceMonitor::handleNoWifiApsArea(const FenceMonitorLowPriorityAction&) {
  GXMutexGuard guard(fMutex);
  // Recalculates before the distance is cleared, and logs the old values with the result.
  const bool r = fWifiMonitor.recalculateIfNeeded();
  FLOG("Fence: handleNoWifiApsArea, recalculated, %d, fMinDistanceToFence, %.1lf, fMinDistanceToFenceTimestamp, "
       "%.1lf\n",
       r, fMinDistanceToFence, fMinDistanceToFenceTimestamp);
  // No position could be found, so the remembered distance is discarded. Zero means a fence may be
  // right here, which lets the following triggers scan and gives the shortest tracking interval.
  fMinDistanceToFence = 0;
  fMinDistanceToFenceTimestamp = 0;
  engageContinuousTrackingIfNeeded();
}

void GXFenceMonitor::scheduleNextTriggerWake(const char* reason, bool resetCount, double eventTime) {
  // Arms the next delayed trigger unless the fences are too far off for it to matter. resetCount
  // starts a new series, as on a fresh event; the timer handler passes false to continue the
  // running one.
  GXMutexGuard guard(fMutex);
  if (!fIssueDelayedTriggers) {
    FLOG("Fence: avoid scheduleNextTriggerWake, reason, %s\n", reason);
    return;
  }
  const double est = estimatedDistance(eventTime, kTriggerHorizon);
  // Positive when the nearest fence is more than 13500 m away by the estimate, in which case no
  // delayed trigger is set up. At 20000 the result is 6500 and the wake is skipped; at 10000 it is
  // negative and the wake is armed.
  const double onNext = est - 13500.0;
  const bool services = locationServicesEnabled();
  if (onNext > 0 || fMonitoredFences.empty() || fIsAirplaneMode || !services) {
    FLOG("Fence: ignore delayed trigger, numOfFences, %zu, airplane, %d, location services, %d, minDistanceToFence, "
         "%.1lf\n",
         fMonitoredFences.size(), fIsAirplaneMode, services, est);
    return;
  }
  if (!fTriggerTimer) return;
  if (resetCount) fDelayedTriggerCount = 0;
  FLOG("Fence: scheduleNextTriggerWake in, %.1lf, reason, %s, count, %d, %d, minDistanceToFence, %.1lf, "
       "minDistanceToFencesOnNextWake, %.1lf\n",
       fDelayedTriggerIntervalSeconds, reason, fDelayedTriggerCount, fDelayedTriggerCountMax, est, onNext);
  // Limits a series. With a maximum of 2, a reset arms the first wake at count 0, its handler goes
  // to 1 and arms the second, and that one goes to 2 and ends the series.
  if (fDelayedTriggerCount < fDelayedTriggerCountMax)
    fTriggerTimer->setNextFireDate(now() + fDelayedTriggerIntervalSeconds);
  else
    FLOG("Fence: scheduleNextTriggerWake, no more delayed triggers\n");
}

void GXFenceMonitor::cancelTriggerWake() {
  GXMutexGuard guard(fMutex);
  FLOG("Fence: cancelTriggerWake\n");
  if (fTriggerTimer) fTriggerTimer->invalidate();
}

void GXFenceMonitor::onDelayedTriggerTimer(GXPersistentTimer&) {
  GXMutexGuard guard(fMutex);
  static double lastRun = -1;
  const bool services = locationServicesEnabled();
  // Returning here arms no further wake, so a series ends when location services are found off;
  // the next event that calls scheduleNextTriggerWake begins a new one.
  if (!services) return;
  const double since = now() - fLastTriggerTime;
  FLOG("Fence: onDelayedTriggerTimer, sleep period, %.1lf, isLocationEnabled, %d, count, %d, %d, sinceLastTrigger, "
       "%.1lf\n",
       sinceLastRun(lastRun), services, fDelayedTriggerCount, fDelayedTriggerCountMax, since);
  // Another source may have caused a trigger shortly before, and a second one within 20 s would
  // add nothing. The wake still counts towards the series.
  if (since >= 20.0)
    triggerReceived("onDelayedTriggerTimer", true);
  else
    FLOG("Fence: onDelayedTriggerTimer, trigger already processed, sinceLastTrigger, %.1lf\n", since);
  // Counted before the next wake is scheduled, because that call compares the count with the
  // maximum.
  fDelayedTriggerCount += 1;
  scheduleNextTriggerWake("onDelayedTriggerTimer", false, now());
}

void GXFenceMonitor::scheduleNextDeassociationDelayedTrigger(double eventTime) {
  // Arms a single trigger after the Wi-Fi monitor reported a delayed one, and is cancelled if the
  // monitor later withdraws it. It has its own timer, so cancelling it leaves a running series of
  // delayed triggers alone.
  GXMutexGuard guard(fMutex);
  if (!fIssueDelayedTriggers) {
    FLOG("Fence: avoid scheduleNextDeassociationDelayedTrigger\n");
    return;
  }
  const double est = estimatedDistance(eventTime, kTriggerHorizon);
  const bool services = locationServicesEnabled();
  if (est - 13500.0 > 0 || fMonitoredFences.empty() || fIsAirplaneMode || !services) {
    FLOG("Fence: ignore de association trigger, numOfFences, %zu, airplane, %d, location services, %d, "
         "minDistanceToFence, %.1lf\n",
         fMonitoredFences.size(), fIsAirplaneMode, services, est);
    return;
  }
  if (!fDeAssTriggerTimer) return;
  FLOG("Fence: scheduleNextDeassociationDelayedTrigger in, %.1lf, count, %d, %d, airplane, %d\n",
       fDelayedTriggerIntervalSeconds, fDelayedTriggerCount, fDelayedTriggerCountMax, fIsAirplaneMode);
  // Counted from the event and not from now, so time lost before this call does not lengthen the
  // delay.
  if (!fIsAirplaneMode) fDeAssTriggerTimer->setNextFireDate(eventTime + fDelayedTriggerIntervalSeconds);
}

void GXFenceMonitor::cancelDeassociationDelayedTrigger() {
  GXMutexGuard guard(fMutex);
  FLOG("Fence: cancelDeassociationDelayedTrigger\n");
  if (fDeAssTriggerTimer) fDeAssTriggerTimer->invalidate();
}

void GXFenceMonitor::onDeAssTriggerTimer(GXPersistentTimer&) {
  GXMutexGuard guard(fMutex);
  static double lastRun = -1;
  const bool services = locationServicesEnabled();
  if (!services) return;
  const double since = now() - fLastTriggerTime;
  FLOG("Fence: onDeAssTriggerTimer, sleep period, %.1lf, isLocationEnabled, %d, count, %d, %d, sinceLastTrigger, "
       "%.1lf\n",
       sinceLastRun(lastRun), services, fDelayedTriggerCount, fDelayedTriggerCountMax, since);
  if (since >= 20.0)
    triggerReceived("onDeAssTriggerTimer", true);
  else
    FLOG("Fence: onDeAssTriggerTimer, trigger already processed, sinceLastTrigger, %.1lf\n", since);
  // Starts a new series, with this firing as its first member. The increment has to follow the
  // call, since the reset inside would wipe it out; with a maximum of 2 just one more wake
  // follows.
  scheduleNextTriggerWake("onDeAssTriggerTimer", true, now());
  fDelayedTriggerCount += 1;
}

uint32_t GXFenceMonitor::getRecentEvents() {
  // Covers a whole series of delayed triggers plus one interval: with 100 s and a maximum of 4,
  // events from the last 500 s are reported.
  const double window = fDelayedTriggerIntervalSeconds * (fDelayedTriggerCountMax + 1);
  const double t = now();
  uint32_t mask = 0;
  {
    // The lock covers just the read of the event times and is gone again before the Wi-Fi monitor
    // is asked for its own bits.
    GXMutexGuard guard(fMutex);
    // Each event is the bit with its own number in the mask, so kEvent values must stay below 32
    // and must not collide with the bits the Wi-Fi monitor adds. A time of 0 means the event has
    // not occurred.
    for (int bit : {kEventCarBluetooth, kEventContinuousTrackingTimer, kEventLocationWatchdog, kEventWatchdogGps,
                    kEventTether, kEventCellFix, kEventWifiFix, kEventPreciseFix})
      if (fEventTimes[bit] != 0 && std::fabs(t - fEventTimes[bit]) <= window) mask |= 1u << bit;
  }
  return mask | fWifiMonitor.getRecentEvents(t, window);
}

void GXFenceMonitor::onCellMonitorNotification(const MT::Notification& notification, const MT::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  // With cell positioning switched off, its triggers are ignored too, since the fixes they would
  // lead to could be filtered out in handleLocation.
  if (!fUseCellPositioning) {
    FLOG_WARNING("Fence: Cell monitoring is disabled; ignoring cell monitor notification %d\n",
                 static_cast<int>(notification));
    return;
  }
  switch (notification) {
    case MT::kNotificationMonitoringAvailable:
      FLOG("Fence: Got cell kNotificationMonitoringAvailable, available, %d\n", data.available);
      // Availability has changed, so the fences are started again and choose their techniques
      // anew; the trigger then fetches a fix for them to be judged by.
      restartMonitoringForAllFences_nl();
      triggerReceived("cell.kNotificationMonitoringAvailable", true);
      break;
    case MT::kNotificationDelayTriggerReceived:
      FLOG("Fence: Got kNotificationDelayTriggerReceived from cell\n");
      // A delayed trigger begins a fresh series of wakes and causes no scan right now.
      scheduleNextTriggerWake("kNotificationDelayTriggerReceived", true, now());
      break;
    case MT::kNotificationTriggerReceived:
      FLOG("Fence: Got kNotificationTriggerReceived from cell\n");
      triggerReceived("cell.kNotificationTriggerReceived", true);
      break;
    default:
      FLOG_WARNING("Got unknown cell monitor notification %d\n", static_cast<int>(notification));
      break;
  }
}

void GXFenceMonitor::onWifiMonitorNotification(const MT::Notification& notification, const MT::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (!fUseWifiPositioning) return;
  switch (notification) {
    case MT::kNotificationTriggerReceived:
      FLOG("Fence: Got kNotificationTriggerReceived from WIFI, cancelDelayedDeAssociationTrigger, %d\n",
           data.cancelDelayedDeAssociationTrigger);
      // Cancelled before the trigger is handled, so the pending one does not cause a second scan
      // for the same event.
      if (data.cancelDelayedDeAssociationTrigger) cancelDeassociationDelayedTrigger();
      triggerReceived("wifi.kNotificationTriggerReceived", true);
      break;
    case MT::kNotificationDelayTriggerReceived:
      FLOG("Fence: Got kNotificationDelayTriggerReceived from WIFI\n");
      scheduleNextDeassociationDelayedTrigger(now());
      break;
    case MT::kNotificationMonitoringAvailable:
      FLOG("Fence: Got WiFi kNotificationMonitoringAvailable, available, %d\n", data.available);
      restartMonitoringForAllFences_nl();
      triggerReceived("wifi.kNotificationMonitoringAvailable", true);
      break;
    case MT::kNotificationReCheckContinuousEngagement:
      FLOG("Fence: Got kNotificationReCheckContinuousEngagement\n");
      engageContinuousTrackingIfNeeded();
      break;
    case MT::kNotificationNoLocationAfterScan:
      FLOG("Fence: Got kNotificationNoLocationAfterScan\n");
      // Takes the same path as a wait that the watchdog has given up, without waiting for the
      // watchdog.
      submitAction(kRequiredActionHandleNoApsArea);
      break;
    case MT::kNotificationFenceDownloadRequest:
      FLOG("Fence: Got kNotificationFenceDownloadRequest\n");
      // Passed on unchanged, so this monitor's clients can listen here without knowing the Wi-Fi
      // monitor.
      notifyClientsWithData(MT::kNotificationFenceDownloadRequest, data, false, -1, false);
      break;
    default:
      FLOG_WARNING("Fence: Got unknown WiFi monitor notification %d\n", static_cast<int>(notification));
      break;
  }
}

void GXFenceMonitor::onContinuousMonitorNotification(const MT::Notification& notification,
                                                     const MT::NotificationData&) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (!fUseContinuousPositioning) {
    FLOG_WARNING("Fence: Continuous monitoring is disabled; ignoring continuous monitor notification %d\n",
                 static_cast<int>(notification));
    return;
  }
  if (notification == MT::kNotificationTriggerReceived) {
    FLOG("Fence: Got kNotificationTriggerReceived from Continuous\n");
    triggerReceived("kNotificationTriggerReceived", true);
  }
}

void GXFenceMonitor::onBluetoothNotification(const GXBluetoothService_Type::Notification& notification,
                                             const GXBluetoothService_Type::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (notification != GXBluetoothService_Type::kNotificationConnect &&
      notification != GXBluetoothService_Type::kNotificationDisconnect)
    return;
  FLOG("Fence: Got bluetooth notification, %d\n", static_cast<int>(notification));
  const uint32_t type = data.device.deviceType;
  // These two device types are treated as car equipment. Connecting and disconnecting both count,
  // as either may mark the start or end of a drive, and they lead to delayed wakes and not to an
  // immediate scan.
  if (type == 17 || type == 22) {
    fEventTimes[kEventCarBluetooth] = now();
    FLOG("Fence: Got kNotificationTriggerReceived from Bluetooth\n");
    scheduleNextTriggerWake("kNotificationConnect / kNotificationDisconnect", true, now());
  } else {
    FLOG("not a car bluetooth device (%d)\n", static_cast<int>(type));
  }
}

void GXFenceMonitor::onStatusNotification(const GXDaemonStatus_Type::Notification& notification,
                                          const GXDaemonStatus_Type::NotificationData& data) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (notification == GXDaemonStatus_Type::kNotificationBattery) {
    const auto& b = data.battery;
    FLOG("Fence: Got kNotificationBattery, level, %lf, charged, %d, connected, %d, wasConnected, %d\n", b.level,
         b.charged, b.connected, b.wasConnected);
    // Battery reports also come for changes of level; a trigger follows just when the connection
    // state differs from the one before, that is on plugging in or unplugging.
    if (!fIsTriggerOnTether) {
      FLOG("Fence: tether triggers are disabled\n");
    } else if (b.connected != b.wasConnected) {
      fEventTimes[kEventTether] = now();
      triggerReceived("kNotificationBattery", true);
      scheduleNextTriggerWake("kNotificationBattery", true, now());
    }
  } else if (notification == GXDaemonStatus_Type::kNotificationAirplaneMode) {
    bool fresh = false;
    bool answered = false;
    GXDaemonStatus::doSync([&](GXDaemonStatus* status) { answered = status && status->getAirplaneMode(fresh); });
    FLOG("Fence: Got kNotificationAirplaneMode, airplaneMode, %d, %d, %d\n", data.boolean, fresh, answered);
    // The value delivered with the notification is what counts; the freshly queried one is for the
    // log. It has to be stored before the calls below, which read it.
    fIsAirplaneMode = data.boolean;
    fWifiMonitor.setAirplaneMode(fIsAirplaneMode);
    engageContinuousTrackingIfNeeded();
    if (fIsAirplaneMode) {
      FLOG("Fence: invalidate location watchdog\n");
      // Nothing can be located in airplane mode, so the pending wakes are all cancelled, or they
      // would wake the device for nothing. Leaving the mode sends a trigger, which sets the work
      // going again.
      cancelLocationWatchdog();
      cancelTrackingWake();
      cancelTriggerWake();
      cancelDeassociationDelayedTrigger();
      cancelSettledTimer();
    } else {
      triggerReceived("kNotificationAirplaneMode", true);
    }
  } else {
    FLOG_WARNING("Fence: unknown notification, %d\n", static_cast<int>(notification));
  }
}

void GXFenceMonitor::onWifiNotification(const GXWifiService_Type::Notification& notification,
                                        const GXWifiService_Type::NotificationData&) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  const bool powered = isWifiPowered();
  // Without an answer the network counts as unreachable, which leads to the faster fallback below.
  int32_t reachability = GXDaemonStatus_Type::kReachabilityUnavailable;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) {
    if (status) reachability = status->getReachability();
  });
  const bool reachable = reachability != GXDaemonStatus_Type::kReachabilityUnavailable;
  const bool services = locationServicesEnabled();
  FLOG("Fence: isWifiPowered, %d, isLocationEnabled, %d, numOfFences, %lu, notificaiton, %d, "
       "fIsWaitingForLocationCount, %d, fScanRetryCounter, %d, reachability, %d\n",
       powered, services, static_cast<unsigned long>(fMonitoredFences.size()), static_cast<int>(notification),
       fIsWaitingForLocationCount, fScanRetryCounter, reachability);
  if (!services || fMonitoredFences.empty()) return;
  bool retry = false;
  switch (notification) {
    case GXWifiService_Type::kNotificationPower:
      FLOG("Fence: Got kNotificationPower, isWifiPowered, %d\n", powered);
      if (!powered) {
        // With Wi-Fi off no scan result will come, so the wait ends. Switching Wi-Fi on needs
        // nothing here.
        fIsWaitingForLocationCount = 0;
        fScanRetryCounter = 0;
        cancelLocationWatchdog();
      }
      return;
    case GXWifiService_Type::kNotificationScan: {
      GXWifiService_Type::AccessPointVector aps;
      double scanTime = 0;
      GXWifiService::doSync([&](GXWifiService* wifi) {
        if (wifi) wifi->getScanResults(aps, scanTime);
      });
      const double age = now() - scanTime;
      FLOG("Fence: monitor, got kNotificationScan, scanResultVector, %lu, scanTimestamp, %.1lf, age, %.1lf\n",
           static_cast<unsigned long>(aps.size()), scanTime, age);
      // A finished scan counts as failed if it found no access points or its results are 30 s old
      // or older, but this matters only while a location is awaited. If the service is missing,
      // the list stays empty and so counts as failed.
      retry = powered && fIsWaitingForLocationCount > 0 && (aps.empty() || age >= 30.0);
      break;
    }
    case GXWifiService_Type::kNotificationScanError:
      GXLogStatusAndNotice("Generic", __PRETTY_FUNCTION__, "scan result, count, wait, %d, retry, %d, error\n",
                           fIsWaitingForLocationCount, fScanRetryCounter);
      FLOG_WARNING("Fence: monitor, got kNotificationScanError\n");
      if (!powered) return;
      retry = fIsWaitingForLocationCount > 0;
      break;
    default:
      FLOG_WARNING("Fence: monitor, got unhandled, %d\n", static_cast<int>(notification));
      return;
  }
  if (!retry) return;
  if (!reachable) {
    // Scans without a network are unlikely to give a location, so the repeats are skipped: the
    // watchdog is brought forward to 5 s, unless a GPS client is already at work. The counter ends
    // at 3, past the repeat steps below.
    FLOG("Fence: no reachability, expedite watchdog, %.1lf\n", kUrgentWatchdogDelay);
    fScanRetryCounter = 2;
    if (fGpsClient)
      FLOG("Fence: no urgent watchdog, GPS client, %p, urgentWatchdogActivation, %.1lf\n",
           static_cast<void*>(fGpsClient.get()), kUrgentWatchdogDelay);
    else
      scheduleLocationWatchdog(kUrgentWatchdogDelay);
    fScanRetryCounter += 1;
  } else if (powered) {
    // Failed scans step the counter through a fixed series: at 0 and 1 the scan is repeated, at 2
    // the watchdog is brought forward to 5 s, and from 3 on nothing more is done until the wait
    // ends.
    if (fScanRetryCounter <= 1) {
      FLOG("Fence: startScan, requesting a scan due to an error / empty scan, fScanRetryCounter, %d\n",
           fScanRetryCounter);
      requestWifiLocationUpdate("onWifiNotification");
      fScanRetryCounter += 1;
    } else if (fScanRetryCounter == 2) {
      FLOG("Fence: expedite location watchdog due to empty / error scan , %d, %d, urgentWatchdogActivation, %.1lf\n",
           fIsWaitingForLocationCount, fScanRetryCounter, kUrgentWatchdogDelay);
      scheduleLocationWatchdog(kUrgentWatchdogDelay);
      fScanRetryCounter += 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Continuous tracking and settled monitoring

void GXFenceMonitor::engageContinuousTrackingIfNeeded() {
  // Decides whether periodic wakes are needed and brings the tracking timer and activity alarm
  // into line. It may be called after any change, since it leaves a date alone that is still good.
  GXMutexGuard guard(fMutex);
  const bool powered = isWifiPowered();
  const bool wifiTracking = isWifiTrackingAvailable();
  const bool wifiNeeds = fWifiMonitor.needsTracking();
  const bool services = locationServicesEnabled();
  // Clients registered for notification 6, logged as wanting location changes, keep tracking on
  // even when no fence is monitored.
  const GXFenceMonitor_Type::Notification slcNotification = static_cast<GXFenceMonitor_Type::Notification>(6);
  const int slc = countClientsForNotifications(&slcNotification, 1);
  FLOG("Fence: engageContinuousTrackingIfNeeded, now, %d, FenceMonitoWifi, %d, kNotoficationLocationChanged, %d, "
       "wifiTracking, %d, isLocationEnabled, %d, isWifiPowered , %d\n",
       fIsContinuousTrackingEngaged, wifiNeeds, slc, wifiTracking, services, powered);
  if (!services || fIsAirplaneMode) {
    FLOG("Fence: location services disabled, no continous tracking, %d, isAirplaneMode, %d\n", services,
         fIsAirplaneMode);
    // Cleared before the wake is cancelled, so a scheduleNextTrackingWake call from elsewhere does
    // not arm the timer again.
    fIsContinuousTrackingEngaged = false;
    cancelTrackingWake();
    return;
  }
  bool engage = false;
  if (wifiNeeds) {
    FLOG("Fence: FenceMonitorWifi needs tracking\n");
    engage = true;
  } else if (slc > 0) {
    FLOG("Fence: SLC wants to track the current location\n");
    engage = true;
  } else if (!fMonitoredFences.empty()) {
    FLOG("Fence: numOfMonitoredFences, %d, simple, enable cont tracking\n", static_cast<int>(fMonitoredFences.size()));
    engage = true;
  }
  FLOG("Fence: engageContinuousTrackingIfNeeded, isEngageContinousTracking, %d, numOfMonitoredFences, %d\n", engage,
       static_cast<int>(fMonitoredFences.size()));
  fIsContinuousTrackingEngaged = engage;
  if (engage) {
    const double t = fNextTrackingWake - now();
    FLOG("Fence: engageContinuousTrackingIfNeeded, timeToNextTimer, %lf\n", t);
    // The timer is set again only if its date is past or unreasonably far off. With an interval of
    // 900 s, a date 500 s ahead stays and one 1080 s ahead is replaced. A cancelled wake has date
    // 0 and so always counts as past.
    if (t <= 0 || t >= 1.2 * fWakeIntervalSeconds) scheduleNextTrackingWake();
    createActivityAlarm("engageContinuousTrackingIfNeeded");
  } else {
    cancelTrackingWake();
    releaseActivityAlarm("engageContinuousTrackingIfNeeded");
  }
}

void GXFenceMonitor::scheduleNextTrackingWake() {
  GXMutexGuard guard(fMutex);
  if (!fContTrackTimer) {
    FLOG("Fence: ignoring, scheduleNextTrackingWake, shutdown?\n");
    return;
  }
  // With the setting off neither this method nor cancelTrackingWake touches the timer, so it stays
  // at never.
  if (!fIsScheduleContTrackingWakes) {
    FLOG("Fence: scheduleNextTrackingWake - disabled\n");
    return;
  }
  if (!locationServicesEnabled() || fIsAirplaneMode) {
    cancelTrackingWake();
    FLOG("Fence: scheduleNextTrackingWake, location services not enabled, airplane, %d\n", fIsAirplaneMode);
    return;
  }
  if (!fIsContinuousTrackingEngaged) {
    cancelTrackingWake();
    FLOG("Fence: scheduleNextTrackingWake, continous tracking is disabled\n");
    return;
  }
  const double t = now();
  const double est = estimatedDistance(t, kTrackingHorizon);
  // Wakes halfway through the time needed to reach the nearest fence, between the wake interval
  // and one hour. With an interval of 900 s, a travel time of 3000 s gives 1500, one of 1000 s
  // gives 900, and one of 10000 s gives 3600.
  const double wake = std::min(std::max(est / kTravelSpeed * 0.5, fWakeIntervalSeconds), 3600.0);
  FLOG("Fence: scheduleNextTrackingWake, next wake in, %.1lf, seconds, fMinDistanceToFence, %.1lf, "
       "minDistanceToFence, %.1lf\n",
       wake, fMinDistanceToFence, est);
  // A shift of less than 30 s is not worth setting the timer for. Precise fixes arrive often and
  // reach this point through checkPostponeContinuousTracking.
  if (std::fabs(t + wake - fNextTrackingWake) >= 30.0) {
    fContTrackTimer->setNextFireDate(t + wake);
    fNextTrackingWake = t + wake;
  } else {
    FLOG("Fence: scheduleNextTrackingWake, intervalSinceLastDate is too low, %.1lf\n",
         std::fabs(t + wake - fNextTrackingWake));
  }
}

void GXFenceMonitor::cancelTrackingWake() {
  GXMutexGuard guard(fMutex);
  if (!fContTrackTimer) {
    FLOG("Fence: ignoring, cancelTrackingWake, shutdown?\n");
    return;
  }
  if (!fIsScheduleContTrackingWakes) {
    FLOG("Fence: cancelTrackingWake - disabled\n");
    return;
  }
  FLOG("Fence: cancelTrackingWake\n");
  fContTrackTimer->invalidate();
  // Zero marks that no wake is planned, so engageContinuousTrackingIfNeeded sets a new one as soon
  // as tracking is wanted again.
  fNextTrackingWake = 0;
}

void GXFenceMonitor::onContinousTrackingTimer(GXPersistentTimer&) {
  GXMutexGuard guard(fMutex);
  static double lastRun = -1;
  const double t = now();
  // Stamped before the location services check and read by onLocationWatchdogExpired, which
  // permits GPS for a wait that follows a recent tracking wake.
  fEventTimes[kEventContinuousTrackingTimer] = t;
  const bool services = locationServicesEnabled();
  const double since = t - fLastTriggerTime;
  FLOG("Fence: onContinousTrackingTimer, sleep period, %.1lf, isLocationEnabled, %d, sinceLastTrigger, %.1lf\n",
       sinceLastRun(lastRun), services, since);
  if (!services) return;
  // A trigger within the last 20 s has already done what this wake is for. The next wake is
  // scheduled either way, or tracking would stop here.
  if (since >= 20.0)
    triggerReceived("onContinousTrackingTimer", true);
  else
    FLOG("Fence: onContinousTrackingTimer, trigger already processed, sinceLastTrigger, %.1lf\n", since);
  scheduleNextTrackingWake();
}

void GXFenceMonitor::checkPostponeContinuousTracking(int32_t type, bool acceptCell) {
  // Coarse fixes do not postpone the wake, because they do not settle whether a fence was crossed.
  // Cell counts only if the caller asks for it; LAC does not count even then.
  if (isPrecise(type) || (acceptCell && isCell(type))) {
    FLOG_FENCE("Fence: postpone tracking timer\n");
    scheduleNextTrackingWake();
  }
}

void GXFenceMonitor::createActivityAlarm(const char* reason) {
  FLOG("Fence: createActivityAlarm, %s, %p, fIsUseActivityAlarm, %d\n", reason,
       static_cast<void*>(fActivityAlarm.get()), fIsUseActivityAlarm);
  // One alarm at a time. The engage method calls this on each run, so an existing alarm is kept
  // and its measuring period is not restarted.
  if (!fIsUseActivityAlarm || fActivityAlarm) return;
  fActivityAlarm = MVActivityAlarm::create(
      kActivityAlarmTrigger, kActivityAlarmDuration, fSilo,
      [weak = fWeak.weak()](MVActivityAlarm& alarm, const char* error) {
        if (auto* self = weak.get()) self->onActivityAlarm(alarm, error);
      });
  FLOG("Fence: createActivityAlarm, %s, created, %p, trigger, %d\n", reason,
       static_cast<void*>(fActivityAlarm.get()), static_cast<int>(kActivityAlarmTrigger));
}

void GXFenceMonitor::onActivityAlarm(MVActivityAlarm& alarm, const char* error) {
  fSilo->assertInside();
  // The trigger goes out whether the alarm fired or failed; the error text is just logged.
  FLOG("Fence: activityAlarmHandler, %p, %s, trigger, %d\n", static_cast<void*>(&alarm), error ? error : "ok",
       static_cast<int>(alarm.trigger()));
  triggerReceived("activityAlarmHandler", true);
  // Passes false, so the alarm continues a running series of delayed wakes and does not grant it a
  // fresh count.
  scheduleNextTriggerWake("kNotificationDelayTriggerReceived", false, now());
  // Comes last because the alarm passed in may be the one released here. The next
  // engageContinuousTrackingIfNeeded that wants tracking creates a new one.
  releaseActivityAlarm("createActivityAlarm-cleanup");
}

void GXFenceMonitor::releaseActivityAlarm(const char* reason) {
  FLOG("Fence: releaseActivityAlarm, %s, %p\n", reason, static_cast<void*>(fActivityAlarm.get()));
  if (!fActivityAlarm) return;
  // Invalidated before the pointer is dropped, so the alarm does not call back after its release.
  fActivityAlarm->invalidate();
  fActivityAlarm.reset();
}

void GXFenceMonitor::monitorSettled(bool on) {
  // Acts on a change only. Calling it again while on would set fSettledState back to 1 and restart
  // the wait for fences that are already settled.
  if (fIsMonitoringSettled == on) return;
  fIsMonitoringSettled = on;
  if (on) {
    FLOG("Fence: start monitoring scenario trigger settled\n");
    if (fRoutineMonitor)
      fRoutineMonitor->startMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                                            GXRoutineMonitor::kDaemonClientIdentifier);
    // The timer backs up the routine monitor: whichever reports first ends the wait, and with no
    // routine monitor the timer is the sole way to reach the settled state.
    scheduleSettledTimer();
    fSettledState = 1;
  } else {
    FLOG("Fence: stop monitoring scenario trigger settled\n");
    if (fRoutineMonitor)
      fRoutineMonitor->stopMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                                           GXRoutineMonitor::kDaemonClientIdentifier);
    cancelSettledTimer();
    // Back to 0, so a later start does not take over an old settled result.
    fSettledState = 0;
  }
}

void GXFenceMonitor::scheduleSettledTimer() {
  FLOG("Fence: scheduleNextSettledTimer in, %.1lf\n", kSettledTimerInterval);
  if (fSettledTimer) fSettledTimer->setNextFireDate(now() + kSettledTimerInterval);
}

void GXFenceMonitor::cancelSettledTimer() {
  FLOG("Fence: cancelSettledTimer\n");
  if (fSettledTimer) fSettledTimer->invalidate();
}

void GXFenceMonitor::onSettledTimerExpired(GXPersistentTimer&) {
  FLOG("Fence: settled timer expired\n");
  // Time alone counts as settled here; the fix replayed by handleSettled shows whether the device
  // is inside.
  handleSettled();
}

void GXFenceMonitor::onScenarioTrigger(const GXRoutineMonitor::ScenarioTrigger& trigger) {
  fSilo->assertInside();
  FLOG("Fence: received scenario trigger, %s\n", trigger.description().c_str());
  // Other scenario triggers may arrive through the same delegate and are logged without effect.
  if (trigger.isSettled()) handleSettled();
}

void GXFenceMonitor::handleSettled() {
  // Set before the replays are queued, since handleLocation_nl reads it to release a withheld
  // entry notice.
  fSettledState = 2;
  for (const auto& [fence, record] : fMonitoredFences) {
    // Fences that did not ask for settled monitoring have nothing waiting for this and are passed
    // over.
    if (!record.monitoringSettled) continue;
    FLOG("Fence: dispatch, handleSettled, fence, %s, monitoringStarted, %d, monitoringSettled, %d\n",
         fence.label().c_str(), record.started, record.monitoringSettled);
    FenceMonitorLowPriorityAction action;
    action.requiredAction = kRequiredActionHanldeLocation;
    action.fence = fence;
    action.status = record;
    // Replays the last handled fix, because a device at rest may not produce a new one. The status
    // normally comes out the same, and handleLocation_nl then finds the fence inside and settled
    // and moves settledInsideStatus to 2.
    action.location = fLastHandledLocation;
    submit(std::move(action));
  }
}
