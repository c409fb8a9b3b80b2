/*
 * Turns the step reports of a GXStepCountInterface into a stored history and into notifications
 * for clients. Reports arrive on the interface's thread, hop to the silo and pass in update
 * through the distance estimator and the distance fusion to the aggregator, which works on the
 * recorder database. The database's finished-insert handler then leads to onUpdateFinished, which
 * informs clients and the activity log. fMutex guards the shared state throughout, and queued
 * callbacks hold weak references, so late ones find no service and do nothing.
 */
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier.h"

#include <atomic>
#include <cstdio>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXActivityAggregator.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXStepDistanceEstimator.h"
#include "geofixd/Daemon/Providers/Motion/GXActivityLoggerAdapter.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelOdometerNotifierSrc.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelSourceFromNotifier.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepDistanceFusion.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/GXEvhidManager.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

namespace {

namespace Type = GXStepCountNotifier_Type;
namespace Mediator = GXMotionStateMediator_Type;
using AppMonitorClient =
    GXNotifier<GXAppMonitor_Type::Notification, GXAppMonitor_Type::NotificationData, char, char>::Client;

constexpr const char* kCategory = "Generic";
constexpr const char* kAppMonitorName = "GXAppMonitor";

// The running service, for isAvailable from any thread.
std::atomic<GXStepCountNotifier*> gInstance{nullptr};

// The names are indexed by notification number, so their order matters, and the bound of 10 must
// grow with the table. Numbers outside it give "Unknown".
const char* appStateName(int32_t n) {
  static const char* const kNames[] = {"Unknown",    "Terminated",   "BackgroundTaskSuspended",
                                       "BackgroundRunning", "ForegroundRunning", "ProcessServer",
                                       "ForegroundRunningObscured", "Registered", "Unregistered",
                                       "AppSwitcherQuitApp", "ForegroundRunningForSomeTime"};
  return n >= 0 && n <= 10 ? kNames[n] : "Unknown";
}

}  // namespace

GXStepCountNotifier::GXStepCountNotifier(std::shared_ptr<GXSilo> silo, GXStepCountInterface* steps)
    : GXNotifier(Type::kServiceName, std::move(silo)), fSteps(steps) {
  // Held for the whole constructor, so callbacks that arrive early wait until the object is
  // complete. The methods called below lock fMutex again, so it must allow relocking by the same
  // thread.
  GXMutexGuard guard(fMutex);
  fRecorderDb = std::make_shared<GXStepCountRecorderDb>(false);
  fAggregator = std::make_unique<GXActivityAggregator<GXStepCountEntry>>(fRecorderDb);
  fDistanceEstimator = std::make_unique<GXStepDistanceEstimator>();
  // Created before the fusion, which is given a reference to it.
  fOdometerSource = std::make_unique<GXKestrelSourceFromNotifier<GXOdometerEntry>>("PedestrianOdometer", fSilo, false,
                                                                                    5.0, 5.0);
  fStepDistanceFusion = std::make_unique<GXStepDistanceFusion>(*fOdometerSource);
  GXLOG(kCategory, kGXLogStatus, "GXStepCountNotifier is being constructed\n");
  // Handlers are installed here only if the interface already reports step counting as on;
  // otherwise a later enableStepCounting(true) has to do it.
  if (isStepCountingAvailable()) enableStepCounting(true);

  auto settings = GXMotionCore::getSettings();
  bool aggregationDisabled = false;
  bool expirationDisabled = false;
  double speedUpRate = 1.0;
  fDetailedLogging = true;
  settings->get("StepCountingDisableAggregation", aggregationDisabled, -1);
  settings->get("StepCountingDisableExpiration", expirationDisabled, -1);
  settings->get("StepCountingEmulationTimeRate", speedUpRate, -1);
  settings->get("StepCountingDetailedLogging", fDetailedLogging, -1);
  GXLOG(kCategory, kGXLogStatus,
        "Configuration: speedUpRate %f, aggregationDisabled %d, expirationDisabled %d, detailedLogging %d\n",
        speedUpRate, aggregationDisabled ? 1 : 0, expirationDisabled ? 1 : 0, fDetailedLogging ? 1 : 0);
  fAggregator->setLogAggregation(fDetailedLogging);
  // Switching aggregation off also leaves out the expiration rule and the timer, whatever the
  // expiration setting says.
  if (!aggregationDisabled) {
    // Shortens all the rule times together for sped-up runs: a rate of 2 turns 129600 and 60 into
    // 64800 and 30, and the expiry of 604800 into 302400. Rates of 1 or less change nothing.
    const double f = speedUpRate > 1 ? 1 / speedUpRate : 1;
    fAggregator->addAggregationRule(129600 * f, 60 * f);
    fAggregator->addAggregationRule(259200 * f, 300 * f);
    if (!expirationDisabled) fAggregator->setExpirationRule(604800 * f);
    setUpAggregateOnTimer();
  }

  // Negative times mean no record yet; registerForNotificationInternal replays the entry only when
  // its timestamp is above 0.
  fLastEntry.timestamp = -1.0;
  fLastEntry.startTime = -1.0;
  setUpdateFinishedHandler();

  // Clients only of services this process vends.
  if (GXServiceVendor::isServiceEnabled(Mediator::kServiceName)) {
    fMotionStateMediatorClient = Mediator::Client::create(
        [this](int32_t client, const Mediator::Notification& n, const Mediator::NotificationData& d, void*) {
          onMotionStateMediatorNotification(client, n, d);
        },
        this, fSilo);
    fMotionStateMediatorClient->registerForNotification(Mediator::kNotificationActivityOverride);
  }
  if (GXServiceVendor::isServiceEnabled(kAppMonitorName)) {
    fAppMonitorClient = std::make_unique<AppMonitorClient>(
        kAppMonitorName, fSilo,
        [this](int32_t client, const GXAppMonitor_Type::Notification& n, const GXAppMonitor_Type::NotificationData& d,
               void*) { onAppMonitorNotification(client, n, d); },
        this);
    using A = GXAppMonitor_Type::Notification;
    for (A n : {A::kNotificationBackgroundTaskSuspended, A::kNotificationForegroundRunning,
                A::kNotificationForegroundRunningObscured, A::kNotificationBackgroundRunning,
                A::kNotificationRegistered, A::kNotificationUnregistered, A::kNotificationAppSwitcherQuitApp}) {
      fAppMonitorClient->registerForNotification(n);
    }
  }
  // Set last, so that a non-null pointer seen by isAvailable means a fully constructed service.
  gInstance.store(this, std::memory_order_release);
}

GXStepCountNotifier::~GXStepCountNotifier() {
  GXStepCountNotifier* self = this;
  // Clears the pointer only if it still names this object, so a service created in the meantime
  // stays registered.
  gInstance.compare_exchange_strong(self, nullptr);
  shutdown();
  GXLOG(kCategory, kGXLogStatus, "GXStepCountNotifier is shutting down\n");
  // Detached from the database before the members that the callback's path relies on are released.
  if (fRecorderDb) fRecorderDb->setFinishedInsertHandler(nullptr, nullptr);
  // The fusion goes before the odometer source it refers to, and the aggregator before this
  // object's share of the recorder.
  fStepDistanceFusion.reset();
  fOdometerSource.reset();
  fAggregator.reset();
  fRecorderDb.reset();
}

// Takes no lock, so any thread may ask. A running service answers at once; otherwise the hardware
// check is made once and kept, while the service's enabled state is asked again on each call that
// needs it.
bool GXStepCountNotifier::isAvailable() {
  if (gInstance.load(std::memory_order_acquire) != nullptr) return true;
  static const bool platform =
      GXPlatformInfo::instance().isHardwareGroupC() && !GXPlatformInfo::instance().isTabletClass();
  return platform || GXServiceVendor::isServiceEnabled(Type::kServiceName);
}

// Needs the pressure sensor on top of step counting; without a sensor interface the answer is
// false.
bool GXStepCountNotifier::isFloorCountingAvailable() {
  GXSensorInterfaceEvhid* sensors = GXSensorInterfaceEvhid::instance();
  return isAvailable() && sensors != nullptr && sensors->isPressureAvailable();
}

// The checks go from the cheapest to the sensor version: a watch is enough by itself, then an
// available AOP, and last a quilletVersion of 2 or more. A missing manager or sensor interface
// counts as a no for its own check.
bool GXStepCountNotifier::isPaceAndCadenceAvailable() {
  if (!isAvailable()) return false;
  if (GXPlatformInfo::instance().isWatch()) return true;
  GXEvhidManager* hid = GXEvhidManager::instance();
  if (hid != nullptr && hid->isAOPAvailable()) return true;
  GXSensorInterfaceEvhid* sensors = GXSensorInterfaceEvhid::instance();
  return sensors != nullptr && sensors->quilletVersion() > 1;
}

void GXStepCountNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(Type::kServiceName);
  if (!proxy) {
    // The block runs even without a service, so it must be ready for a null argument.
    block(nullptr);
    return;
  }
  proxy->syncget(&GXStepCountNotifierProtocol::syncgetDoSync, block);
}

// False without a step interface, which keeps the constructor from installing handlers.
bool GXStepCountNotifier::isStepCountingAvailable() {
  GXMutexGuard guard(fMutex);
  return fSteps != nullptr && fSteps->isStepCountingEnabled();
}

void GXStepCountNotifier::enableStepCounting(bool enable) {
  GXMutexGuard guard(fMutex);
  if (fSteps == nullptr) return;
  fSteps->enableStepCounting(enable ? 1 : 0);
  // Switching off leaves the installed handlers in place; switching on installs them anew.
  if (!enable) return;
  // On the interface's thread: only carried over to the silo; a report that
  // comes after the service is gone finds no one and is dropped.
  fSteps->setStepCountUpdateHandler([weak = fWeak.weak()](const GXStepCountVector& reports) {
    std::shared_ptr<GXSilo> s = weak.silo();
    if (!s || !reports) return;
    s->async([weak, reports] {
      if (GXStepCountNotifier* self = weak.get()) self->update(reports);
    });
  });
  // Takes the same way over the silo as the reports and checks again there that the service
  // exists. fRecorderDb needs no test because shutdown leaves it in place; only the destructor
  // releases it.
  fSteps->setStepCountDropHandler([weak = fWeak.weak()] {
    std::shared_ptr<GXSilo> s = weak.silo();
    if (!s) return;
    s->async([weak] {
      if (GXStepCountNotifier* self = weak.get()) {
        GXMutexGuard g(self->fMutex);
        self->fRecorderDb->forgetLastCount();
      }
    });
  });
}

// Runs after fDetailedLogging has been read, because the timer's handler captures that flag by
// value and would not see a later change.
void GXStepCountNotifier::setUpAggregateOnTimer() {
  int32_t interval = static_cast<int32_t>(kAggregateTimerInterval);
  // The default goes in as the starting value and a configured interval replaces it.
  GXMotionCore::getSettings()->get("StepCountingAggregateTimerInterval", interval, -1);
  fAggregateTimerInterval = interval;
  fAggregateTimer = fSilo->newTimer();
  fAggregateTimer->setHandler([weak = fWeak.weak(), logging = fDetailedLogging] {
    if (GXStepCountNotifier* self = weak.get()) {
      GXMutexGuard guard(self->fMutex);
      if (logging) GXLOG(kCategory, kGXLogStatus, "Aggregating records due to timer!\n");
      self->fAggregator->aggregateRecords();
    }
  });
  // The first aggregation is due without delay, the following ones after each interval.
  fAggregateTimer->setNextFireAfterDelay(0, fAggregateTimerInterval);
}

// The silo is handed over together with the callback, which holds only a weak reference; the
// destructor removes both by passing nulls.
void GXStepCountNotifier::setUpdateFinishedHandler() {
  fRecorderDb->setFinishedInsertHandler(fSilo, [weak = fWeak.weak()](const GXStepCountEntry& record) {
    if (GXStepCountNotifier* self = weak.get()) self->onUpdateFinished(record);
  });
}

GXStepDistance GXStepCountNotifier::query(double& start, double& end) {
  GXMutexGuard guard(fMutex);
  double oldest = 0;
  // Moves the caller's start up to the oldest stored record, so the caller can see which span the
  // result covers. With a history from 1000 on, a query for 400 to 1600 becomes 1000 to 1600. If
  // the oldest time cannot be read, start stays as given.
  if (fRecorderDb->getOldestStartTime(oldest) == GXActivityDB::kActivityCodeSuccess && oldest > start) start = oldest;
  const GXStepDistance d = fRecorderDb->queryStepCount(start, end);
  GXLOG(kCategory, kGXLogStatus, "Query (%f, %f): %d, %f, %f, %d, %d, %f\n", start, end, d.steps, d.distance,
        d.rawDistance, d.floorsAscended, d.floorsDescended, d.activeTime);
  return d;
}

MVError GXStepCountNotifier::queryStepCountSince(const GXStepCountEntry& known,
                                                 std::vector<GXStepCountEntry>& records) {
  GXMutexGuard guard(fMutex);
  return fRecorderDb->queryStepCountSince(known, records);
}

std::optional<std::string> GXStepCountNotifier::getDatabaseUUID() {
  GXMutexGuard guard(fMutex);
  return fRecorderDb->getDatabaseUUID();
}

void GXStepCountNotifier::reset() {
  GXMutexGuard guard(fMutex);
  fRecorderDb->requestReset();
  fRecorderDb->deleteAllRecords();
}

void GXStepCountNotifier::update(const GXStepCountVector& reports) {
  GXMutexGuard guard(fMutex);
  // Reports are dropped whole, before the estimator sees them, after shutdown and during a rowing
  // session.
  if (fShutdown || !fDistanceEstimator || fSuspendedForSession) return;
  // Each report is copied because the list is const and shared with whoever else holds it.
  for (GXStepCountEntry report : *reports) {
    const GXExtendedStepCountEntry calibrated = fDistanceEstimator->updateEntryDistanceAndPace(report);
    // One report can lead to no entry or to several, so nothing here may count on one record for
    // each report. Clients are not told at this point but after the insert, through
    // onUpdateFinished.
    for (const GXStepCountEntry& unified : fStepDistanceFusion->feedStepCountEntry(calibrated)) {
      if (fDetailedLogging) {
        GXLOG(kCategory, kGXLogStatus, "Adding Fused entry, time, %f, count, %d, raw_dist(m), %f, fused_dist(m), %f\n",
              unified.startTime, static_cast<int>(unified.count), unified.rawDistance, unified.distance);
      }
      fAggregator->addRecord(unified);
    }
  }
}

void GXStepCountNotifier::onUpdateFinished(const GXStepCountEntry& record) {
  GXMutexGuard guard(fMutex);
  if (fDetailedLogging) {
    GXLOG(kCategory, kGXLogStatus, "StepCount, %f, %d, %f, %d, %d, %d\n", record.startTime,
          static_cast<int>(record.count), record.distance, static_cast<int>(record.floorsAscended),
          static_cast<int>(record.floorsDescended), record.recordId);
  }
  notifyClientsWithData(Type::kNotificationStepCountUpdate, Type::NotificationData{record}, true, -1, false);
  // Kept for clients that register later: registerForNotificationInternal sends them this record.
  fLastEntry = record;
  GXActivityLoggerAdapter::logData(activityLogRecord(record));
}

// Carries over count, distance and floors only. The log's time is the wall-clock startTime, not
// timestamp, which follows the coprocessor's clock.
ALActivityLog GXStepCountNotifier::activityLogRecord(const GXStepCountEntry& record) {
  ALGXStepCountEntry entry;
  entry.setCount(record.count);
  entry.setDistance(record.distance);
  entry.setFloorsAscended(record.floorsAscended);
  entry.setFloorsDescended(record.floorsDescended);
  ALActivityLog log;
  log.setTimestamp(record.startTime);
  log.setStepCountData(entry);
  return log;
}

void GXStepCountNotifier::onMotionStateMediatorNotification(int32_t, const Mediator::Notification& notification,
                                                            const Mediator::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  if (notification != Mediator::kNotificationActivityOverride) return;
  const int32_t type = data.motionOverride.activity.type;
  // fOverrideActivityType still holds the previous session's type here, so it may be replaced only
  // after these branches. Coming from anything but rowing, the new type alone decides whether
  // reports are dropped; going from rowing to another type also makes the recorder forget its last
  // count.
  if (fOverrideActivityType != kTypeRowing) {
    fSuspendedForSession = type == kTypeRowing;
  } else if (type == kTypeRowing) {
    fSuspendedForSession = true;
  } else {
    GXLOG(kCategory, kGXLogStatus, "Restarting step counting after activity session %d\n", fOverrideActivityType);
    // The steps taken while rowing stay out of the history.
    fRecorderDb->forgetLastCount();
    fSuspendedForSession = false;
  }
  // An overrideAction of 0 is stored as type 0, meaning that no session is in force.
  fOverrideActivityType = data.motionOverride.overrideAction != 0 ? type : 0;
  // The fusion hears of every activity override, not just of rowing.
  fStepDistanceFusion->feedSession(data.motionOverride);
  GXLOG(kCategory, kGXLogStatus, "step counting overrideActivityType,%d,\n", fOverrideActivityType);
}

// Only writes the change of app state to the log; step counting does not depend on it.
void GXStepCountNotifier::onAppMonitorNotification(int32_t, const GXAppMonitor_Type::Notification& notification,
                                                   const GXAppMonitor_Type::NotificationData& data) {
  GXLOG(kCategory, kGXLogStatus, "AppMonitor notification, %d, %s, pid, %d, bundleId, %s\n",
        static_cast<int>(notification), appStateName(notification), data.pid, data.bundleId.c_str());
}

// Ends the input side: no more reports, timer runs or notifications from other services. The
// database and aggregator stay, so queries still work until the destructor. A second call, such as
// the destructor's after an explicit one, finds the pointers already empty and changes nothing.
void GXStepCountNotifier::shutdown() {
  GXMutexGuard guard(fMutex);
  fShutdown = true;
  fDistanceEstimator.reset();
  if (fAggregateTimer) {
    fAggregateTimer->invalidate();
    fAggregateTimer.reset();
  }
  fMotionStateMediatorClient.reset();
  fAppMonitorClient.reset();
}

std::string GXStepCountNotifier::notificationName(const Type::Notification& notification) {
  // The longest 32-bit number, sign included, takes 11 characters and the terminator, so 16 are
  // enough.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

bool GXStepCountNotifier::registerForNotificationInternal(const Type::Notification&) {
  // This method does not lock by itself; the caller must already hold fMutex, which guards
  // fLastEntry.
  GXASSERT(fMutex.isLockedByCurrentThread());
  // Sends the latest record on registration, so a new client has a count before the next step is
  // taken.
  if (fLastEntry.timestamp > 0) {
    notifyClientsWithData(Type::kNotificationStepCountUpdate, Type::NotificationData{fLastEntry}, true, -1, false);
  }
  return true;
}

const GXIntersiloProtocol& GXStepCountNotifierProtocol::protocol() {
  // Built once on first use and deliberately never freed, so the reference stays valid even while
  // static objects are destroyed at exit.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXStepCountNotifierProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXStepCountNotifierProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXStepCountNotifierProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXStepCountNotifierProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXStepCountNotifierClientProtocol::protocol() {
  // Adds no operations of its own to the adopted client protocol; built once and kept like the one
  // above.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXStepCountNotifierClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}
