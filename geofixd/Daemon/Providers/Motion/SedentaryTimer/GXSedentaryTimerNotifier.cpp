/*
 * Runs the one sedentary timer: it checks a start request, hands the configuration to the alarm
 * interface, and records and publishes the alarms that come back. An alarm hops from the
 * interface's thread into the silo, through onSedentaryAlarm to the aggregator, and once its row
 * has landed through onFinishedInsert to onSedentaryAlarmRecorded. That last step notifies clients
 * or, with none registered, may post a wake notification. fLastNotifiedTime ties this path to
 * registration, where alarms stored in the meantime are sent. The fitness tracking flag gates both
 * starting and recording.
 */
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryTimerNotifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXActivityAggregator.h"
#include "geofixd/Daemon/Providers/Motion/GXActivityLoggerAdapter.h"
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/sound/Sound.h"

namespace {

namespace Type = GXSedentaryTimerNotifier_Type;
namespace Fitness = GXFitnessTrackingNotifier_Type;

constexpr const char* kCategory = "Generic";

// A number (or a date, or a boolean as 0 and 1) under `key`; 0 when absent.
double readNumber(const plat::ValueRef& parameters, const char* key) {
  plat::ValueRef v = parameters ? parameters->entry(key) : nullptr;
  if (!v) return 0;
  if (v->is(plat::Kind::Boolean)) return v->boolValue() ? 1 : 0;
  if (v->is(plat::Kind::Date)) return v->dateValue();
  double out = 0;
  if (v->is(plat::Kind::Number)) v->numberAs(out);
  return out;
}

// Whether the seconds, once truncated, fit the configuration's signed 16 bits.
bool fitsInt16(double seconds) {
  // Truncation goes toward zero, as in the later cast: 32767.9 passes and becomes 32767, 32768
  // does not pass. Converting a floating value outside the target's range is undefined, so this
  // must come before the casts.
  return std::isfinite(seconds) && std::trunc(seconds) >= INT16_MIN && std::trunc(seconds) <= INT16_MAX;
}

void postSystemWide(const char* name) {
  if (!plat::SystemNotificationCenter::shared().post(name)) GXLOG_ERROR("Could not post %s\n", name);
}

}  // namespace

GXSedentaryTimerNotifier::GXSedentaryTimerNotifier(std::shared_ptr<GXSilo> silo, GXSedentaryAlarmInterface* alarms)
    : GXNotifier(Type::kServiceName, std::move(silo)), fAlarms(alarms) {
  GXMutexGuard guard(fMutex);
  fRecorderDb = std::make_shared<GXSedentaryAlarmRecorderDb>(false);
  fAggregator = std::make_unique<GXActivityAggregator<GXSedentaryAlarmData>>(fRecorderDb);
  // Starting from now keeps alarms stored in earlier runs from being sent to the first client that
  // registers.
  fLastNotifiedTime = GXCommonGetCurrentReferenceTime();
  GXLOG(kCategory, kGXLogStatus, "GXSedentaryTimerNotifier is being constructed\n");

  auto settings = GXMotionCore::getSettings();
  settings->get("SedentaryTimerActiveWindow", fActiveWindowSize, -1);
  settings->get("SedentaryTimerActiveThreshold", fActiveThreshold, -1);
  settings->get("SedentaryTimerStepCountThreshold", fStepCountThreshold, -1);
  settings->get("SedentaryTimerHapticFeedback", fEnableHapticFeedback, -1);
  // Caps on the configured values: a window of 600 becomes 300, a threshold of 90 becomes 60.
  fActiveWindowSize = std::min(fActiveWindowSize, 300);
  fActiveThreshold = std::min(fActiveThreshold, 60);
  GXLOG(kCategory, kGXLogStatus,
        "fActiveWindowSize, %ds, fActiveThreshold, %ds, fStepCountThreshold, %ds, fEnableHapticFeedback, %d\n",
        fActiveWindowSize, fActiveThreshold, fStepCountThreshold, fEnableHapticFeedback ? 1 : 0);

  fFitnessTrackingClient = Fitness::Client::create(
      [this](int32_t client, const Fitness::Notification& n, const Fitness::NotificationData& d, void*) {
        onFitnessTrackingNotification(client, n, d);
      },
      this, fSilo);
  // The tracking flag starts out false, so startTimer answers kMVErrorNotAvailable until one of
  // these notifications reports tracking enabled and paired.
  fFitnessTrackingClient->registerForNotification(Fitness::kNotificationFitnessTrackingEnabled);
  fFitnessTrackingClient->registerForNotification(Fitness::kNotificationFitnessTrackingDisabled);

  if (fAlarms != nullptr) {
    // On the interface's thread: only carried over to the silo.
    fAlarms->setSedentaryAlarmHandler([weak = fWeak.weak()](int32_t type, bool didWake, double start, double fired) {
      std::shared_ptr<GXSilo> s = weak.silo();
      if (!s) return;
      s->async([weak, type, didWake, start, fired] {
        // The interface passes type and didWake first, this method takes the times first. The
        // types convert into each other silently, so a mixed-up order would still compile.
        if (GXSedentaryTimerNotifier* self = weak.get()) self->onSedentaryAlarm(start, fired, type, didWake);
      });
    });
  }

  setupAggregation();

  fRecorderDb->setFinishedInsertHandler(fSilo, [weak = fWeak.weak()](const GXSedentaryAlarmData& record) {
    if (GXSedentaryTimerNotifier* self = weak.get()) self->onFinishedInsert(record);
  });
}

GXSedentaryTimerNotifier::~GXSedentaryTimerNotifier() {
  GXLOG(kCategory, kGXLogStatus, "GXSedentaryTimerNotifier is shutting down\n");
  // Sets the flag first, so that alarm tasks which still reach the object return early. The
  // sources of callbacks are then cut off before the things they use: the timer is invalidated
  // before the aggregator it calls is released. The recorder is shared and may outlive this object
  // through another holder, so its handler is cleared explicitly rather than left to its
  // destructor.
  shutdown();
  if (fAlarms != nullptr) fAlarms->setSedentaryAlarmHandler(nullptr);
  if (fAggregateTimer) {
    fAggregateTimer->invalidate();
    fAggregateTimer.reset();
  }
  if (fRecorderDb) fRecorderDb->setFinishedInsertHandler(nullptr, nullptr);
  fAggregator.reset();
  fRecorderDb.reset();
  fFitnessTrackingClient.reset();
}

bool GXSedentaryTimerNotifier::isAvailable() {
  static const bool available =
      GXServiceVendor::isServiceEnabled(Type::kServiceName) || GXPlatformInfo::instance().isHardwareGroupB();
  return available;
}

void GXSedentaryTimerNotifier::doSync(const Block& block) {
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(Type::kServiceName);
  if (!proxy) {
    // The block still runs, on the caller's own thread, and has to test its argument for null.
    block(nullptr);
    return;
  }
  proxy->syncget(&GXSedentaryTimerNotifierProtocol::syncgetDoSync, block);
}

// Reads the aggregation settings and starts the periodic pass. At an emulation rate of 7 the
// factor is 1/7: rows expire after 86400 s instead of 604800, and a configured interval of 7000 s
// becomes 1000 s. A rate of 1 or less leaves the factor at 1, so time is not slowed down.
void GXSedentaryTimerNotifier::setupAggregation() {
  auto settings = GXMotionCore::getSettings();
  bool aggregationDisabled = false;
  bool expirationDisabled = false;
  double speedUpRate = 1.0;
  fDetailedLogging = true;
  settings->get("SedentaryTimerDisableAggregation", aggregationDisabled, -1);
  settings->get("SedentaryTimerDisableExpiration", expirationDisabled, -1);
  settings->get("SedentaryTimerEmulationTimeRate", speedUpRate, -1);
  settings->get("SedentaryTimerDetailedLogging", fDetailedLogging, -1);
  GXLOG(kCategory, kGXLogStatus,
        "Configuration: speedUpRate %f, aggregationDisabled %d, expirationDisabled %d, detailedLogging %d\n",
        speedUpRate, aggregationDisabled ? 1 : 0, expirationDisabled ? 1 : 0, fDetailedLogging ? 1 : 0);
  fAggregator->setLogAggregation(fDetailedLogging);
  // Leaves without a timer or an expiration rule, and with fAggregateInterval still 0, which is
  // how aggregateInterval() reports that aggregation is off.
  if (aggregationDisabled) return;
  const double factor = speedUpRate > 1 ? 1 / speedUpRate : 1;
  if (!expirationDisabled) fAggregator->setExpirationRule(kExpiration * factor);
  // The interval is scaled only when it was set: the default stays a day.
  int32_t interval = 0;
  fAggregateInterval =
      settings->get("SedentaryTimerAggregateInterval", interval, -1) ? interval * factor : kAggregateInterval;
  fAggregateTimer = fSilo->newTimer();
  fAggregateTimer->setHandler([weak = fWeak.weak()] {
    if (GXSedentaryTimerNotifier* self = weak.get()) {
      // The handler is entered from the timer, not from a method that already holds the lock, so
      // it takes the lock itself.
      GXMutexGuard guard(self->fMutex);
      self->fAggregator->aggregateRecords();
    }
  });
  fAggregateTimer->setNextFireAfterDelay(0, fAggregateInterval);
}

// Each check comes before the first change of state, so a refused start leaves the armed timer,
// its owner and the stored configuration as they were. Tracking is tested before the armed flag:
// with tracking off and a timer armed, the answer is kMVErrorNotAvailable.
MVError GXSedentaryTimerNotifier::startTimer(const std::string& clientKey, const plat::ValueRef& parameters) {
  GXMutexGuard guard(fMutex);
  if (!fFitnessTrackingEnabled) {
    GXLOG_ERROR("Error starting sedentary timer for %s,fFitnessTrackingEnabled,%d\n", clientKey.c_str(), 0);
    return kMVErrorNotAvailable;
  }
  if (fArmed) {
    GXLOG_ERROR("Error starting sedentary timer for %s,fArmed,%d\n", clientKey.c_str(), 1);
    return kMVErrorNotAllowed;
  }
  const double startTime = readNumber(parameters, "MVSedentaryTimerStartTime");
  const double period = readNumber(parameters, "MVSedentaryTimerPeriodInterval");
  const double reminder = readNumber(parameters, "MVSedentaryTimerReminderInterval");
  const bool autoReschedule = readNumber(parameters, "MVSedentaryTimerAutoReschedule") != 0;
  // Negative when the requested start already lies in the past, which is allowed within one
  // period.
  const double offsetSeconds = startTime - GXCommonGetCurrentReferenceTime();
  // Checked before anything is converted: a value the 16-bit fields cannot
  // carry would arm another timer than the one asked for.
  if (!std::isfinite(startTime) || !fitsInt16(offsetSeconds) || !fitsInt16(period) || !fitsInt16(reminder)) {
    GXLOG_ERROR("Error starting sedentary timer for %s,startTime,%lf,period,%lf,reminder,%lf\n", clientKey.c_str(),
                startTime, period, reminder);
    return kMVErrorInvalidParameter;
  }
  // The casts drop the fraction toward zero, so an offset of -12.7 s becomes -12.
  const auto offset = static_cast<int16_t>(offsetSeconds);
  const auto period16 = static_cast<int16_t>(period);
  const auto reminder16 = static_cast<int16_t>(reminder);
  GXLOG(kCategory, kGXLogStatus, "client,%s,startTime,%lf,offset,%ds,period,%ds,reminder,%ds,autoReschedule,%d\n",
        clientKey.c_str(), startTime, offset, period16, reminder16, autoReschedule ? 1 : 0);
  // The reminder against the period as unsigned numbers (a negative
  // reminder is refused), the offset's magnitude against the period as
  // signed ones (a period of zero or less is refused).
  const auto periodU = static_cast<uint32_t>(static_cast<int32_t>(period16));
  const auto reminderU = static_cast<uint32_t>(static_cast<int32_t>(reminder16));
  // With a period of 3600, a reminder of 600 passes, while -1 turns into 4294967295 and is
  // refused. An offset of -3599 passes, -3600 does not. A period of -10 becomes 4294967286 and
  // lets a reminder of 5 through the first test, but no magnitude is below -10, so the second
  // refuses it.
  if (reminderU >= periodU || std::abs(static_cast<int32_t>(offset)) >= static_cast<int32_t>(period16)) {
    return kMVErrorInvalidParameter;
  }
  GXSedentaryAlarmInterface::Parameters config;
  config.startOffset = offset;
  // The checks above leave a positive period and a reminder from 0 up to just below it, so going
  // to unsigned changes neither value.
  config.periodInterval = static_cast<uint16_t>(period16);
  config.reminderInterval = static_cast<uint16_t>(reminder16);
  config.autoReschedule = autoReschedule ? 1 : 0;
  config.activeWindow = static_cast<uint16_t>(fActiveWindowSize);
  config.activeThreshold = static_cast<uint16_t>(fActiveThreshold);
  // Kept as the coprocessor takes it: the low 8 bits.
  config.stepCountThreshold = static_cast<uint8_t>(fStepCountThreshold);
  fConfiguration = config;
  // Without an alarm interface the start still succeeds and the timer counts as armed; there is
  // just nothing to raise alarms.
  if (fAlarms != nullptr) fAlarms->startSedentaryAlarm(config);
  fArmed = true;
  fArmedBy = clientKey;
  return kMVErrorSuccess;
}

// With no timer armed, a stop from any client succeeds and is still passed to the interface.
// onSedentaryAlarm calls this with the lock already held, which works because the lock is
// recursive.
MVError GXSedentaryTimerNotifier::stopTimer(const std::string& clientKey) {
  GXMutexGuard guard(fMutex);
  // One timer for the whole system: only who armed it, or the service
  // itself, may stop it.
  if (fArmed && clientKey != fArmedBy && clientKey != kServiceClientKey) {
    GXLOG(kCategory, kGXLogWarning, "stopTimer refused for %s, the timer was started by %s\n", clientKey.c_str(),
          fArmedBy.c_str());
    return kMVErrorNotAllowed;
  }
  GXLOG(kCategory, kGXLogStatus, "stopTimer\n");
  if (fAlarms != nullptr) fAlarms->stopSedentaryAlarm();
  fArmed = false;
  fArmedBy.clear();
  return kMVErrorSuccess;
}

MVError GXSedentaryTimerNotifier::querySedentaryAlarmDataSince(double since,
                                                               std::vector<GXSedentaryAlarmData>& records) {
  GXMutexGuard guard(fMutex);
  return fRecorderDb->querySedentaryAlarmDataSince(since, records);
}

void GXSedentaryTimerNotifier::onSedentaryAlarm(double startTime, double firedTime, int32_t alarmType, bool didWake) {
  fSilo->assertInside();
  GXMutexGuard guard(fMutex);
  if (fShutdown) return;
  // The test alarms come before the tracking check, so they are posted even while tracking is off,
  // and they are not stored.
  if (alarmType == kAlarmTypeTestActive) {
    postSystemWide(kTestActiveNotification);
    return;
  }
  if (alarmType == kAlarmTypeTestSedentary) {
    postSystemWide(kTestSedentaryNotification);
    return;
  }
  if (!fFitnessTrackingEnabled) {
    // The service's own key passes the ownership test in stopTimer whichever client armed the
    // timer. The alarm itself is dropped.
    stopTimer(kServiceClientKey);
    GXLOG(kCategory, kGXLogWarning, "Stopping timer,fFitnessTrackingEanbled,%d\n", 0);
    return;
  }
  fAggregator->addRecord(GXSedentaryAlarmData{startTime, firedTime, alarmType, didWake});
  if (alarmType == kAlarmTypeReset && fEnableHapticFeedback) {
    // Played when the alarm arrives, without waiting for its row to be stored, and handed to the
    // main silo instead of running under this lock.
    GXSilo::main()->async([] { plat::sound::playSystemSound(kResetSound); });
  }
}

void GXSedentaryTimerNotifier::onFinishedInsert(const GXSedentaryAlarmData& record) {
  // This already runs in the silo. Publishing is queued as a further task with its own copy of the
  // record, so the activity log entry below is written first.
  fSilo->async([weak = fWeak.weak(), record] {
    if (GXSedentaryTimerNotifier* self = weak.get()) self->onSedentaryAlarmRecorded(record);
  });
  GXMutexGuard guard(fMutex);
  GXActivityLoggerAdapter::logData(activityLogRecord(record));
}

// The start time becomes the timestamp of the outer log entry, while the fired time, type and wake
// flag go into the nested alarm.
ALActivityLog GXSedentaryTimerNotifier::activityLogRecord(const GXSedentaryAlarmData& record) {
  ALGXSedentaryAlarmData alarm;
  alarm.setFiredTime(record.firedTime);
  alarm.setType(record.alarmType);
  alarm.setDidWake(record.didWake);
  alarm.setRegularEntry(true);
  ALActivityLog log;
  log.setTimestamp(record.startTime);
  log.setSedentaryAlarmData(alarm);
  return log;
}

bool GXSedentaryTimerNotifier::hasClients() {
  const Type::Notification n = Type::kNotificationSedentaryAlarm;
  return countClientsForNotifications(&n, 1) > 0;
}

void GXSedentaryTimerNotifier::onSedentaryAlarmRecorded(const GXSedentaryAlarmData& record) {
  GXMutexGuard guard(fMutex);
  // The task may have been queued before shutdown and run after it.
  if (fShutdown) return;
  if (hasClients()) {
    notifyClientsWithData(Type::kNotificationSedentaryAlarm, Type::NotificationData{record}, false, -1, false);
    // Moved only when clients were notified. Otherwise it stays behind, and the next registration
    // finds this alarm in the history, whether or not it set didWake.
    fLastNotifiedTime = record.firedTime;
  } else if (record.didWake) {
    // Nobody listens: wake a client so that it registers and receives it.
    postSystemWide(kWakeNotification);
  }
}

// Expects the lock to be held. When the query fails or finds nothing, fLastNotifiedTime is left
// alone, so a later registration looks again from the same point.
void GXSedentaryTimerNotifier::sendAlarmsSinceLastNotification() {
  std::vector<GXSedentaryAlarmData> records;
  if (fRecorderDb->querySedentaryAlarmDataSince(fLastNotifiedTime, records) != kMVErrorSuccess || records.empty())
    return;
  // The rows are ordered by start time, so this is the fired time of the alarm that started last.
  // The next query selects by start time: after an alarm with start 100 and fired time 105 it asks
  // from 105 and does not return that alarm again.
  const double last = records.back().firedTime;
  notifyClientsWithData(Type::kNotificationSedentaryAlarm, records, false, -1, false);
  fLastNotifiedTime = last;
}

void GXSedentaryTimerNotifier::onFitnessTrackingNotification(int32_t, const Fitness::Notification& notification,
                                                             const Fitness::NotificationData& data) {
  GXMutexGuard guard(fMutex);
  if (notification == Fitness::kNotificationFitnessTrackingEnabled ||
      notification == Fitness::kNotificationFitnessTrackingDisabled) {
    // The state comes from the data, not from which notification arrived: an enabled notification
    // for an unpaired device still turns the flag off. An armed timer is not stopped here but when
    // its next alarm arrives.
    fFitnessTrackingEnabled = data.enabled && data.paired;
    return;
  }
  GXLOG(kCategory, kGXLogWarning, "Un-handled notification,%d\n", static_cast<int>(notification));
}

// Only raises the flag that onSedentaryAlarm and onSedentaryAlarmRecorded test; the timer stays
// armed and the handlers stay set until the destructor.
void GXSedentaryTimerNotifier::shutdown() {
  GXMutexGuard guard(fMutex);
  fShutdown = true;
}

std::string GXSedentaryTimerNotifier::notificationName(const Type::Notification& notification) {
  // Room for the longest 32-bit value, -2147483648, which takes 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(notification));
  return text;
}

bool GXSedentaryTimerNotifier::registerForNotificationInternal(const Type::Notification& notification) {
  GXASSERT(fMutex.isLockedByCurrentThread());
  if (notification != Type::kNotificationSedentaryAlarm) {
    GXLOG_ERROR("Un-handled notification,%d\n", static_cast<int>(notification));
    return false;
  }
  GXLOG(kCategory, kGXLogStatus, "Client Registered\n");
  // A failed query does not refuse the registration; the client is accepted either way.
  sendAlarmsSinceLastNotification();
  return true;
}

const GXIntersiloProtocol& GXSedentaryTimerNotifierProtocol::protocol() {
  // Built once on first use and deliberately not deleted, so the reference stays valid while other
  // static objects are destroyed at exit. The listed operations include syncgetDoSync, which
  // doSync calls through the proxy.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXSedentaryTimerNotifierProtocol")
                                   .adopts(GXNotifierServiceProtocol::protocol())
                                   .GX_INTERSILO_OP(GXSedentaryTimerNotifierProtocol, doAsync)
                                   .GX_INTERSILO_OP(GXSedentaryTimerNotifierProtocol, doAsyncWithReply)
                                   .GX_INTERSILO_OP(GXSedentaryTimerNotifierProtocol, syncgetDoSync)
                                   .build());
  return p;
}

const GXIntersiloProtocol& GXSedentaryTimerNotifierClientProtocol::protocol() {
  // Held for the life of the process in the same way, but it adds no operation of its own to the
  // adopted protocol.
  static const GXIntersiloProtocol& p =
      *new GXIntersiloProtocol(GXIntersiloProtocol::Builder("GXSedentaryTimerNotifierClientProtocol")
                                   .adopts(GXNotifierServiceClientProtocol::protocol())
                                   .build());
  return p;
}
