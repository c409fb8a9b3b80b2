// The sedentary timer over the software alarm (GXSedentaryAlarmEmulator), the
// vended fitness-tracking service and the alarm history on the real file:
// what a start accepts, who may stop, and alarms from the rule's ticks on the
// manual clock to a registered client.
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryTimerNotifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Motion/GXActivityLoggerAdapter.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXActivityAggregator.h"
#include "geofixd/Daemon/Providers/Motion/FitnessTracking/GXFitnessTrackingNotifierAdapter.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXSedentaryAlarmEmulator.h"
#include "geofixd/Daemon/Providers/Motion/SedentaryTimer/GXSedentaryAlarmRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/consent/ConsentRegistry.h"
#include "platform/keybag/Keybag.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using ::testing::HasSubstr;
using plat::testing::eventually;
using plat::testing::runMainUntil;
namespace Type = GXSedentaryTimerNotifier_Type;
using Timer = GXSedentaryTimerNotifier;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXFitnessTrackingNotifierAdapter>("GXFitnessTrackingNotifierAdapter");
}));

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

plat::ValueRef params(double start, double period, double reminder, bool reschedule = false) {
  return plat::Value::dictionary({{"MVSedentaryTimerStartTime", plat::Value::float64(start)},
                                  {"MVSedentaryTimerPeriodInterval", plat::Value::float64(period)},
                                  {"MVSedentaryTimerReminderInterval", plat::Value::float64(reminder)},
                                  {"MVSedentaryTimerAutoReschedule", plat::Value::boolean(reschedule)}});
}

uint64_t posts(const char* name) {
  auto record = plat::SystemNotificationCenter::shared().record(name);
  return record ? record->postCount : 0;
}

// The timer in a silo of its own over a software alarm, with the history
// emptied; a listener collects what is published.
class SedentaryTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
    silo = GXDispatchSilo::create("GXSedentaryTimerNotifierTestSilo");
    listenerSilo = silo;
    alarms = std::make_unique<GXSedentaryAlarmEmulator>();
    silo->sync([&] {
      timer = std::make_unique<Timer>(silo, alarms.get());
      timer->recorderDb()->deleteAllRecords();
    });
    // The fitness-tracking service answers the first registration.
    ASSERT_TRUE(eventually([&] {
      bool on = false;
      silo->sync([&] { on = timer->fitnessTrackingEnabled(); });
      return on;
    }));
  }
  void TearDown() override {
    listenerSilo->sync([&] { client.reset(); });
    silo->sync([&] { timer.reset(); });
    alarms->stopSedentaryAlarm();
    GXMotionCore::runSync([] {});
    alarms.reset();
  }

  template <typename F>
  auto inSilo(F&& f) {
    decltype(f()) out{};
    silo->sync([&] { out = f(); });
    return out;
  }
  MVError start(const std::string& key, const plat::ValueRef& p) {
    return inSilo([&] { return timer->startTimer(key, p); });
  }
  MVError stop(const std::string& key) {
    return inSilo([&] { return timer->stopTimer(key); });
  }
  bool armed() {
    return inSilo([&] { return timer->isArmed(); });
  }
  double now() const { return GXCommonGetCurrentReferenceTime(); }

  void listen() {
    // Bound to the notifier itself, so in its silo: the timer is not vended
    // here.
    listenerSilo->sync([&] {
      client = std::make_unique<Type::Client>(
          timer.get(), listenerSilo,
          [](int32_t, const Type::Notification&, const Type::NotificationData& data, void* context) {
            auto* self = static_cast<SedentaryTimerTest*>(context);
            std::lock_guard<std::mutex> guard(self->lock);
            self->published.push_back(data);
          },
          this);
      client->registerForNotification(Type::kNotificationSedentaryAlarm);
    });
    silo->sync([] {});
  }
  std::vector<int32_t> publishedTypes() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<int32_t> out;
    for (const auto& list : published)
      for (const GXSedentaryAlarmData& a : list) out.push_back(a.alarmType);
    return out;
  }
  size_t publications() {
    std::lock_guard<std::mutex> guard(lock);
    return published.size();
  }
  // Alarms stored so far have been published and their deliveries run.
  void settle() {
    GXMotionCore::runSync([] {});
    silo->sync([] {});
    silo->sync([] {});
    listenerSilo->sync([] {});
  }

  std::shared_ptr<GXSilo> silo;
  std::shared_ptr<GXSilo> listenerSilo;
  std::unique_ptr<GXSedentaryAlarmEmulator> alarms;
  std::unique_ptr<Timer> timer;
  std::unique_ptr<Type::Client> client;
  std::mutex lock;
  std::vector<Type::NotificationData> published;
};

struct StartCase {
  const char* what;
  double offset;  // s from now; NaN and infinities stand for the start time itself
  double period;
  double reminder;
  MVError code;
};

// Refusals leave the timer unarmed; what is accepted reaches the alarm as
// given, and is stopped again by the client that armed it.
TEST_F(SedentaryTimerTest, AStartIsRefusedBeforeAnythingIsConverted) {
  plat::ManualClock clock;  // the offset is taken from a clock that stands still
  const StartCase cases[] = {
      {"reminder equal to the period", 0, 3600, 3600, kMVErrorInvalidParameter},
      {"start two hours ago", -7200, 3600, 600, kMVErrorInvalidParameter},
      {"period of zero", 0, 0, 0, kMVErrorInvalidParameter},
      {"negative reminder", 0, 3600, -1, kMVErrorInvalidParameter},
      {"negative period", 0, -3600, 600, kMVErrorInvalidParameter},
      {"offset as long as the period", 300, 300, 60, kMVErrorInvalidParameter},
      {"period beyond 16 bits", 0, 40000, 600, kMVErrorInvalidParameter},
      {"reminder beyond 16 bits", 0, 3600, 70000, kMVErrorInvalidParameter},
      {"offset beyond 16 bits", 40000, 32767, 600, kMVErrorInvalidParameter},
      {"offset below 16 bits", -40000, 32767, 600, kMVErrorInvalidParameter},
      {"start time not a number", kNaN, 3600, 600, kMVErrorInvalidParameter},
      {"start time infinite", kInf, 3600, 600, kMVErrorInvalidParameter},
      {"period infinite", 0, kInf, 600, kMVErrorInvalidParameter},
      {"reminder not a number", 0, 3600, kNaN, kMVErrorInvalidParameter},
      {"now, 20 s, reminder at 10 s", 0, 20, 10, kMVErrorSuccess},
      {"fractions truncated", 100.9, 300.9, 60.9, kMVErrorSuccess},
      {"negative offset inside the period", -100, 300, 60, kMVErrorSuccess},
      {"the largest period", 0, 32767, 600, kMVErrorSuccess},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    const double startTime = std::isfinite(c.offset) ? now() + c.offset : c.offset;
    EXPECT_EQ(start("com.zarvo.test", params(startTime, c.period, c.reminder, true)), c.code);
    EXPECT_EQ(armed(), c.code == kMVErrorSuccess);
    if (c.code != kMVErrorSuccess) continue;
    const auto config = inSilo([&] { return timer->configuration(); });
    EXPECT_EQ(config.startOffset, static_cast<int16_t>(std::trunc(c.offset)));
    EXPECT_EQ(config.periodInterval, static_cast<uint16_t>(std::trunc(c.period)));
    EXPECT_EQ(config.reminderInterval, static_cast<uint16_t>(std::trunc(c.reminder)));
    EXPECT_EQ(config.autoReschedule, 1);
    EXPECT_EQ(config.activeWindow, 90);
    EXPECT_EQ(config.activeThreshold, 60);
    EXPECT_EQ(config.stepCountThreshold, 50);
    EXPECT_EQ(stop("com.zarvo.test"), kMVErrorSuccess);
  }
}

TEST_F(SedentaryTimerTest, OnlyTheArmingClientOrTheServiceStopsTheOneTimer) {
  EXPECT_EQ(stop("com.zarvo.other"), kMVErrorSuccess);  // nothing armed: nothing to guard
  ASSERT_EQ(start("com.zarvo.first", params(now(), 20, 10)), kMVErrorSuccess);
  EXPECT_EQ(start("com.zarvo.other", params(now(), 20, 10)), kMVErrorNotAllowed);
  EXPECT_EQ(start("com.zarvo.first", params(now(), 20, 10)), kMVErrorNotAllowed);
  EXPECT_EQ(stop("com.zarvo.other"), kMVErrorNotAllowed);
  EXPECT_TRUE(armed());
  EXPECT_EQ(inSilo([&] { return timer->armedBy(); }), "com.zarvo.first");
  EXPECT_EQ(stop("com.zarvo.first"), kMVErrorSuccess);
  EXPECT_FALSE(armed());
  ASSERT_EQ(start("com.zarvo.other", params(now(), 20, 10)), kMVErrorSuccess);
  EXPECT_EQ(stop(Timer::kServiceClientKey), kMVErrorSuccess);
  EXPECT_FALSE(armed());
}

// The rule ticks every 2.56 s on the manual clock: at rest past the
// reminder point a Reminder, past the period a Final (which does not
// disarm), and steps enough for a Reset; each is stored, then published,
// and the diagnostics post their system-wide names on every tick.
TEST_F(SedentaryTimerTest, RemindersFinalAndResetReachAClientOnceStored) {
  plat::ManualClock clock;
  listen();
  const uint64_t sedentaryBefore = posts(Timer::kTestSedentaryNotification);
  const uint64_t activeBefore = posts(Timer::kTestActiveNotification);
  const double armedAt = now();
  ASSERT_EQ(start("com.zarvo.test", params(armedAt, 20, 10)), kMVErrorSuccess);
  GXMotionCore::runSync([&] { alarms->onCoprocessorStepCount(0); });
  auto tick = [&] {
    clock.advance(GXSedentaryAlarmEmulator::kTickInterval);
    settle();
  };
  while (now() < armedAt + 10) tick();
  tick();
  EXPECT_THAT(publishedTypes(), ::testing::ElementsAre(kAlarmTypeReminder));
  EXPECT_GT(posts(Timer::kTestSedentaryNotification), sedentaryBefore);
  while (now() < armedAt + 20) tick();
  tick();
  EXPECT_THAT(publishedTypes(), ::testing::ElementsAre(kAlarmTypeReminder, kAlarmTypeFinal));
  EXPECT_TRUE(armed());  // a Final does not disarm
  EXPECT_EQ(start("com.zarvo.test", params(now(), 20, 10)), kMVErrorNotAllowed);

  GXMotionCore::runSync([&] { alarms->onCoprocessorStepCount(200); });
  tick();
  EXPECT_THAT(publishedTypes(), ::testing::ElementsAre(kAlarmTypeReminder, kAlarmTypeFinal, kAlarmTypeReset));
  EXPECT_GT(posts(Timer::kTestActiveNotification), activeBefore);

  // One publication per stored alarm, with absolute times; the history holds
  // the same three.
  EXPECT_EQ(publications(), 3u);
  std::vector<GXSedentaryAlarmData> stored;
  EXPECT_EQ(inSilo([&] { return timer->querySedentaryAlarmDataSince(armedAt - 60, stored); }), kMVErrorSuccess);
  // All three concern the period that began at arming (by start time, so
  // in any order among themselves).
  std::vector<int32_t> storedTypes;
  for (const GXSedentaryAlarmData& a : stored) {
    storedTypes.push_back(a.alarmType);
    EXPECT_NEAR(a.startTime, armedAt, 1.0);
    EXPECT_GE(a.firedTime, armedAt);
    EXPECT_LE(a.firedTime, now());
  }
  EXPECT_THAT(storedTypes, ::testing::UnorderedElementsAre(kAlarmTypeReminder, kAlarmTypeFinal, kAlarmTypeReset));
}

// Motion switched off for everyone: the fitness-tracking service tells the
// timer; a start answers 109, an alarm stops the timer unrecorded, and the
// diagnostics still post.
TEST_F(SedentaryTimerTest, WithFitnessTrackingOffAlarmsStopTheTimerAndAreDropped) {
  ASSERT_EQ(start("com.zarvo.test", params(now(), 20, 10)), kMVErrorSuccess);
  plat::consent::ConsentRegistry registry(plat::consent::ConsentRegistry::defaultPath());
  // As gx-consent does: change, then post; the observer runs on the main loop.
  ASSERT_TRUE(registry.setMotionEnabled(false).ok());
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(plat::consent::kAccessChangedNotification));
  ASSERT_TRUE(runMainUntil([&] { return !inSilo([&] { return timer->fitnessTrackingEnabled(); }); }));
  EXPECT_EQ(start("com.zarvo.test", params(now(), 20, 10)), kMVErrorNotAvailable);  // before the armed check
  EXPECT_TRUE(armed());

  const uint64_t activeBefore = posts(Timer::kTestActiveNotification);
  silo->sync([&] { timer->onSedentaryAlarm(now(), now(), kAlarmTypeTestActive, false); });
  EXPECT_EQ(posts(Timer::kTestActiveNotification), activeBefore + 1);
  EXPECT_TRUE(armed());
  silo->sync([&] { timer->onSedentaryAlarm(now() - 20, now(), kAlarmTypeFinal, true); });
  EXPECT_FALSE(armed());
  settle();
  std::vector<GXSedentaryAlarmData> stored;
  EXPECT_EQ(inSilo([&] { return timer->querySedentaryAlarmDataSince(now() - 3600, stored); }), kMVErrorSuccess);
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(start("com.zarvo.test", params(now(), 20, 10)), kMVErrorNotAvailable);

  ASSERT_TRUE(registry.setMotionEnabled(true).ok());
  ASSERT_TRUE(plat::SystemNotificationCenter::shared().post(plat::consent::kAccessChangedNotification));
  ASSERT_TRUE(runMainUntil([&] { return inSilo([&] { return timer->fitnessTrackingEnabled(); }); }));
  EXPECT_EQ(start("com.zarvo.test", params(now(), 20, 10)), kMVErrorSuccess);
}

// An alarm that woke the device while nobody listened wakes a client; the
// first to register then receives it, once.
TEST_F(SedentaryTimerTest, AnAlarmNobodyHeardGoesToTheFirstClient) {
  const uint64_t wakesBefore = posts(Timer::kWakeNotification);
  const double t = now();
  silo->sync([&] { timer->onSedentaryAlarm(t, t + 0.5, kAlarmTypeReminder, true); });
  ASSERT_TRUE(eventually([&] { return posts(Timer::kWakeNotification) == wakesBefore + 1; }));
  listen();
  ASSERT_TRUE(eventually([&] { return publications() == 1; }));
  EXPECT_THAT(publishedTypes(), ::testing::ElementsAre(kAlarmTypeReminder));
  EXPECT_EQ(inSilo([&] { return timer->lastNotifiedTime(); }), t + 0.5);
}

}  // namespace

// Settings are read once, at construction: each case builds its own timer.
// A stored alarm's activity-log record: stamped with the alarm's start, a
// regular entry; dropped while the daemon vends no activity logger.
TEST(GXSedentaryTimerNotifierActivityLog, AStoredAlarmBecomesOneRegularRecord) {
  const ALActivityLog log = GXSedentaryTimerNotifier::activityLogRecord(GXSedentaryAlarmData{100, 160, 2, true});
  EXPECT_EQ(log.timestamp(), std::optional<double>(100));
  ASSERT_TRUE(log.sedentaryAlarmData());
  EXPECT_EQ(log.sedentaryAlarmData()->firedTime(), 160);
  EXPECT_EQ(log.sedentaryAlarmData()->type(), 2);
  EXPECT_TRUE(log.sedentaryAlarmData()->didWake());
  EXPECT_TRUE(log.sedentaryAlarmData()->regularEntry());
  EXPECT_FALSE(GXActivityLoggerAdapter::logData(log));
}

TEST(GXSedentaryTimerNotifierSettings, LimitsAndTheAggregationRules) {
  ASSERT_TRUE(plat::Keybag::setLockState(plat::Keybag::kUnlocked));
  auto settings = GXMotionCore::getSettings();
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, double>> values;
    double expiration;  // 0: no expiration rule
    double interval;    // 0: no aggregation timer
  };
  const Case cases[] = {
      {"defaults", {}, 604800, 86400},
      {"ten times faster, interval set", {{"SedentaryTimerEmulationTimeRate", 10}, {"SedentaryTimerAggregateInterval", 86400}},
       60480, 8640},
      {"ten times faster, interval absent", {{"SedentaryTimerEmulationTimeRate", 10}}, 60480, 86400},
      {"slower changes nothing", {{"SedentaryTimerEmulationTimeRate", 0.5}}, 604800, 86400},
      {"expiration off", {{"SedentaryTimerDisableExpiration", 1}}, 0, 86400},
      {"aggregation off", {{"SedentaryTimerDisableAggregation", 1}}, 0, 0},
  };
  auto silo = GXDispatchSilo::create("GXSedentaryTimerNotifierSettingsTest");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [key, value] : c.values) {
      if (std::string(key).find("Disable") != std::string::npos) {
        settings->set(key, value != 0);
      } else if (std::string(key) == "SedentaryTimerAggregateInterval") {
        settings->set(key, static_cast<int>(value));
      } else {
        settings->set(key, value);
      }
    }
    silo->sync([&] {
      Timer timer(silo, nullptr);
      const GXAggregationRules& rules = timer.aggregator().rules();
      if (c.expiration > 0) {
        ASSERT_GE(rules.size(), 2u);
        EXPECT_DOUBLE_EQ(rules.back().timeFromCurrentS, c.expiration);
      } else {
        EXPECT_EQ(rules.size(), 1u);
      }
      EXPECT_DOUBLE_EQ(timer.aggregateInterval(), c.interval);
    });
    for (const auto& [key, value] : c.values) settings->remove(key, -1);
  }

  // The activity limits, and the step threshold's low 8 bits.
  settings->set("SedentaryTimerActiveWindow", 400);
  settings->set("SedentaryTimerActiveThreshold", 90);
  settings->set("SedentaryTimerStepCountThreshold", 300);
  std::unique_ptr<Timer> timer;
  silo->sync([&] { timer = std::make_unique<Timer>(silo, nullptr); });
  auto tracking = [&] {
    bool on = false;
    silo->sync([&] { on = timer->fitnessTrackingEnabled(); });
    return on;
  };
  ASSERT_TRUE(plat::testing::eventually(tracking));
  silo->sync([&] {
    EXPECT_EQ(timer->activeWindowSize(), 300);
    EXPECT_EQ(timer->activeThreshold(), 60);
    EXPECT_EQ(timer->stepCountThreshold(), 300);
    const double now = GXCommonGetCurrentReferenceTime();
    ASSERT_EQ(timer->startTimer("com.zarvo.test", params(now, 600, 60)), kMVErrorSuccess);
    EXPECT_EQ(timer->configuration().activeWindow, 300);
    EXPECT_EQ(timer->configuration().activeThreshold, 60);
    EXPECT_EQ(timer->configuration().stepCountThreshold, 44);
    timer.reset();
  });
  for (const char* key : {"SedentaryTimerActiveWindow", "SedentaryTimerActiveThreshold",
                          "SedentaryTimerStepCountThreshold"})
    settings->remove(key, -1);
}
