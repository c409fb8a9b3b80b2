/*
 * Drives the emulator through its public calls and checks what its handler receives, what it logs
 * and whether it is subscribed. The fixture creates, calls and destroys the emulator on the motion
 * thread through runSync, while the test thread moves a manual clock between the calls. The
 * handler records each report under a lock, because it runs on the motion thread and the tests
 * read the reports from their own.
 */
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletAlarmEmulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Evaluated during static initialisation, before the tests run; nothing reads the pointer
// afterwards.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

TEST(GXQuilletAlarmEmulator, ConstructionLeavesNothingArmedAndTheActivityUnknown) {
  GXQuilletAlarmEmulator emulator;
  EXPECT_EQ(emulator.owner(), nullptr);
  EXPECT_EQ(emulator.alarmInterface(), &emulator);
  EXPECT_FALSE(emulator.hasActivityAlarmHandler());
  // The literal is the largest finite double, which the emulator stores both for an unarmed
  // trigger and for a condition that does not hold.
  for (double d : emulator.durations()) EXPECT_EQ(d, 1.7976931348623157e308);
  for (double s : emulator.startTimes()) EXPECT_EQ(s, 1.7976931348623157e308);

  const GXMotionActivity& a = emulator.activity();
  EXPECT_EQ(a.type, GXMotionActivity::kTypeUnknown);
  EXPECT_EQ(a.confidence, 0);
  EXPECT_EQ(a.mountedState, 0);
  EXPECT_FALSE(a.isStanding);
  EXPECT_FALSE(a.isVehicleConnected);
  EXPECT_EQ(a.timestamp, -1.0);
  EXPECT_EQ(a.estExitTime, -1.0);
  EXPECT_EQ(a.startTime, -1.0);

  char expected[96];
  // The name ends in the object's address in hexadecimal, so two emulators alive together have
  // different assertion names.
  std::snprintf(expected, sizeof expected, "com.zarvo.geofixd.GXQuilletAlarmEmulator.%" PRIxPTR,
                reinterpret_cast<uintptr_t>(&emulator));
  EXPECT_EQ(emulator.powerAssertion().name(), expected);
  EXPECT_EQ(emulator.powerAssertion().refCount(), 0);
}

TEST(GXQuilletAlarmEmulator, HandlerIsReplaced) {
  GXQuilletAlarmEmulator emulator;
  emulator.setActivityAlarmHandler([](uint32_t, bool, double) { return 5.0; });
  EXPECT_TRUE(emulator.hasActivityAlarmHandler());
  emulator.setActivityAlarmHandler(nullptr);
  EXPECT_FALSE(emulator.hasActivityAlarmHandler());
}

}  // namespace

namespace {

using ::testing::HasSubstr;

struct Report {
  uint32_t trigger;
  bool wake;
  double elapsed;
};

// Starts from getInit, so the updates a test feeds differ in their type alone.
GXMotionActivity activityOf(int32_t type) {
  GXMotionActivity a = GXMotionActivity::getInit();
  a.type = type;
  return a;
}

// The emulator as its owner runs it, on the motion thread, with the
// activities fed directly and the manual clock moved between them.
class AlarmEmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXMotionCore::runSync([&] {
      emulator = std::make_unique<GXQuilletAlarmEmulator>();
      emulator->setActivityAlarmHandler([this](uint32_t trigger, bool wake, double elapsed) {
        std::lock_guard<std::mutex> guard(lock);
        reports.push_back({trigger, wake, elapsed});
        // Read at each report, so a test sets next before an alarm can fire.
        return next;
      });
    });
  }
  void TearDown() override {
    // Destroyed on the motion thread, where the emulator can take its timer off the run loop, and
    // before the fixture's members go, since the handler refers to lock and reports.
    GXMotionCore::runSync([&] { emulator.reset(); });
  }
  // runSync returns after the update and the check at its end, so a report caused by this update
  // is visible to the caller's next line.
  void feed(int32_t type) {
    GXMotionCore::runSync([&] { emulator->onActivityUpdate(activityOf(type)); });
  }
  void arm(uint32_t trigger, double duration) {
    GXMotionCore::runSync([&] { emulator->setActivityAlarm(trigger, duration); });
  }
  // Returns a copy, so a test can inspect it without the lock while the timer may still be adding
  // reports.
  std::vector<Report> reported() {
    std::lock_guard<std::mutex> guard(lock);
    return reports;
  }

  plat::ManualClock clock;
  std::unique_ptr<GXQuilletAlarmEmulator> emulator;
  std::mutex lock;
  std::vector<Report> reports;
  // A negative answer leaves a fired alarm disarmed.
  double next = -1;  // what the handler answers
};

TEST_F(AlarmEmulatorTest, AConditionHeldSinceSubscriptionFiresAtTheNextCheck) {
  arm(GXQuilletAlarmEmulator::kTriggerStatic, 1000);  // subscribes
  feed(GXMotionActivity::kTypeStatic);
  clock.advance(90);
  GXLogCapture log;
  // Replaces the 1000 s duration, which 90 s had not reached. Arming checks at once and 90 is past
  // 60, so the report exists when this returns.
  arm(GXQuilletAlarmEmulator::kTriggerStatic, 60);
  const auto r = reported();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].trigger, 0u);
  EXPECT_FALSE(r[0].wake);
  EXPECT_NEAR(r[0].elapsed, 90, 1e-6);
  EXPECT_THAT(log.text(), HasSubstr("Alarm Triggered,trigger,0,duration,90"));
  // Fired and not re-armed (the handler answered -1): nothing armed, so
  // unsubscribed.
  GXMotionCore::runSync([&] {
    EXPECT_EQ(emulator->durations()[0], 1.7976931348623157e308);
    EXPECT_FALSE(emulator->subscribed());
  });
}

TEST_F(AlarmEmulatorTest, TheOnceASecondTimerFiresAReachedAlarm) {
  arm(GXQuilletAlarmEmulator::kTriggerWalking, 5);
  feed(GXMotionActivity::kTypeWalking);
  EXPECT_TRUE(reported().empty());
  clock.advance(6);
  // The timer runs on the motion thread, not inside advance, so the report has to be waited for.
  // It stays at one because the answer -1 leaves the alarm disarmed.
  ASSERT_TRUE(plat::testing::eventually([&] { return reported().size() == 1; }));
  EXPECT_EQ(reported()[0].trigger, 2u);
  EXPECT_GE(reported()[0].elapsed, 5);
}

TEST_F(AlarmEmulatorTest, MovingAfterARestFiresAtTheUpdateMovingBeginsAndNotAgain) {
  next = 900;  // the handler asks for the trigger again
  arm(GXQuilletAlarmEmulator::kTriggerMovingAfterStatic, 900);
  feed(GXMotionActivity::kTypeStatic);
  // Exactly the armed duration: the check skips only an elapsed time below it, so 900 against 900
  // fires.
  clock.advance(900);
  feed(GXMotionActivity::kTypeWalking);
  ASSERT_EQ(reported().size(), 1u);
  EXPECT_EQ(reported()[0].trigger, 6u);
  EXPECT_NEAR(reported()[0].elapsed, 900, 1e-6);
  // Re-armed with a duration already reached, it waits for the next check
  // instead of firing again at once; the next update while moving ends the
  // condition.
  feed(GXMotionActivity::kTypeWalking);
  EXPECT_EQ(reported().size(), 1u);
  // Another 3000 s of walking, over three times the re-armed 900, would bring a second report if
  // trigger 6 still had a start time.
  for (int i = 0; i < 5; ++i) {
    clock.advance(600);
    feed(GXMotionActivity::kTypeWalking);
    GXMotionCore::runSync([&] { emulator->triggerAlarms(); });
  }
  EXPECT_EQ(reported().size(), 1u);
  GXMotionCore::runSync([&] { EXPECT_EQ(emulator->durations()[6], 900); });  // re-armed, waiting
}

TEST_F(AlarmEmulatorTest, ClearingTheLastTriggerUnsubscribesAndArmingAgainSubscribes) {
  GXLogCapture log;
  arm(1, 100);
  arm(3, 100);
  // Reads the three values in one visit to the motion thread, so they describe the same moment.
  const auto state = [&](bool& subscribed, int32_t& held, bool& timer) {
    GXMotionCore::runSync([&] {
      subscribed = emulator->subscribed();
      held = emulator->powerAssertion().refCount();
      timer = emulator->timer() != nullptr;
    });
  };
  bool subscribed = false, timer = false;
  // Begins at a value none of the checks expects, so a count that was not read cannot pass for 0
  // or 1.
  int32_t held = -1;
  state(subscribed, held, timer);
  EXPECT_TRUE(subscribed && timer);
  EXPECT_EQ(held, 1);
  GXMotionCore::runSync([&] { emulator->clearActivityAlarm(1); });
  state(subscribed, held, timer);
  EXPECT_TRUE(subscribed);  // 3 still armed
  GXMotionCore::runSync([&] { emulator->clearActivityAlarm(3); });
  state(subscribed, held, timer);
  EXPECT_FALSE(subscribed || timer);
  EXPECT_EQ(held, 0);
  GXMotionCore::runSync([&] {
    // Unsubscribing has to forget the start times, or the next subscription would count from an
    // old spell.
    for (double s : emulator->startTimes()) EXPECT_EQ(s, 1.7976931348623157e308);
  });
  arm(0, 10);
  state(subscribed, held, timer);
  EXPECT_TRUE(subscribed && timer);
  EXPECT_EQ(held, 1);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("subscribe,1"));
  EXPECT_THAT(text, HasSubstr("subscribe,0"));
}

TEST_F(AlarmEmulatorTest, TriggerThirteenIsRefusedAndChangesNothing) {
  GXLogCapture log;
  GXMotionCore::runSync([&] {
    // 13 is one past the last index of the arrays, so both calls must return before they touch
    // them.
    emulator->setActivityAlarm(13, 10);
    emulator->clearActivityAlarm(13);
    EXPECT_FALSE(emulator->subscribed());
    for (double d : emulator->durations()) EXPECT_EQ(d, 1.7976931348623157e308);
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Invalid trigger."));
  // The status log with the trigger number comes after the range check, so its absence shows that
  // the calls stopped there.
  EXPECT_THAT(text, ::testing::Not(HasSubstr("trigger,13")));
}

TEST_F(AlarmEmulatorTest, TriggersWithoutAConditionArmButNeverFire) {
  const uint32_t never[] = {5, 7, 8, 9, 10, 11, 12};
  for (uint32_t t : never) arm(t, 1);
  const int32_t types[] = {GXMotionActivity::kTypeStatic, GXMotionActivity::kTypeWalking,
                           GXMotionActivity::kTypeRunning, GXMotionActivity::kTypeDriving,
                           GXMotionActivity::kTypeCycling, GXMotionActivity::kTypeUnknown};
  for (int32_t type : types) {
    feed(type);
    // 100 s against a duration of 1 s: a start time on any of these triggers would fire at the
    // check that follows.
    clock.advance(100);
    GXMotionCore::runSync([&] { emulator->triggerAlarms(); });
  }
  EXPECT_TRUE(reported().empty());
  GXMotionCore::runSync([&] {
    for (uint32_t t : never) EXPECT_EQ(emulator->durations()[t], 1);
  });
}

// Each condition against the activities that hold it.
TEST_F(AlarmEmulatorTest, EachTriggerFollowsItsActivity) {
  // Cycling is the moving case because it counts as moving without being walking, running or
  // driving.
  const struct {
    uint32_t trigger;
    int32_t holds;
    int32_t breaks;
  } cases[] = {
      {0, GXMotionActivity::kTypeStatic, GXMotionActivity::kTypeWalking},
      {1, GXMotionActivity::kTypeCycling, GXMotionActivity::kTypeFrozen},
      {2, GXMotionActivity::kTypeWalkingSlow, GXMotionActivity::kTypeRunning},
      {3, GXMotionActivity::kTypeRunning, GXMotionActivity::kTypeWalking},
      {4, GXMotionActivity::kTypeDriving, GXMotionActivity::kTypeStatic},
  };
  // The first spell lasts 40 s and is broken, the second reaches 40 and then 50. Had the first one
  // counted, the check at 40 would see 80 and fire early. Each case ends with its alarm fired and
  // disarmed, which unsubscribes, so the next case starts without old start times.
  for (const auto& c : cases) {
    arm(c.trigger, 50);
    feed(c.holds);
    clock.advance(40);
    feed(c.breaks);  // the spell ends short of the duration
    feed(c.holds);
    clock.advance(40);
    GXMotionCore::runSync([&] { emulator->triggerAlarms(); });
    EXPECT_TRUE(reported().empty()) << c.trigger;
    clock.advance(10);
    // The timer may have fired the alarm already; it is then disarmed and this check adds nothing,
    // so there is one report either way.
    GXMotionCore::runSync([&] { emulator->triggerAlarms(); });
    ASSERT_EQ(reported().size(), 1u) << c.trigger;
    EXPECT_EQ(reported()[0].trigger, c.trigger);
    EXPECT_NEAR(reported()[0].elapsed, 50, 1e-6);
    std::lock_guard<std::mutex> guard(lock);
    // Emptied so that the count of one in the next case covers its own report alone.
    reports.clear();
  }
}

}  // namespace
