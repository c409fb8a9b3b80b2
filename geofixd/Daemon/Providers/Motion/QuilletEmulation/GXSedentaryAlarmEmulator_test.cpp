/*
 * Checks arming, re-arming and disarming of the sedentary alarm under a manual clock, and the rule
 * that ticks do nothing before a step count. Starting and stopping are queued, so each is followed
 * by a runSync that waits for the motion thread before state is examined. Alarms are gathered
 * through the handler, and tests may call the delivery methods directly inside one motion-thread
 * task.
 */
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXSedentaryAlarmEmulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

struct Alarm {
  int32_t type;
  bool didWake;
  double start, fired;
};

// Counts on the run loop's own thread. Callers compare with an earlier count, since other timers
// may live there too.
size_t motionTimers() {
  size_t n = 0;
  GXMotionCore::runSync([&] { n = GXMotionCore::getRunLoop().timerCountForTesting(); });
  return n;
}

TEST(GXSedentaryAlarmEmulator, ASecondStartReArmsWithoutSubscribingAgain) {
  plat::ManualClock clock;
  GXLogCapture log;
  const size_t before = motionTimers();
  {
    GXSedentaryAlarmEmulator sedentary;
    GXSedentaryAlarm::Configuration config{100, 300, 60, 1, 300, 60, 20};
    sedentary.startSedentaryAlarm(config);
    GXMotionCore::runSync([] {});
    EXPECT_EQ(motionTimers(), before + 1);
    GXMotionCore::runSync([&] {
      EXPECT_TRUE(sedentary.subscribed());
      EXPECT_EQ(sedentary.powerAssertion().refCount(), 1);
    });
    const int64_t firstDeadline = sedentary.deadline();
    clock.advance(10.0);
    config.startOffset = 500;
    sedentary.startSedentaryAlarm(config);
    GXMotionCore::runSync([&] {
      EXPECT_EQ(sedentary.powerAssertion().refCount(), 1);  // no second assertion
      // Ten seconds passed and the start offset grew from 100 to 500, so the deadline moves by 10
      // + 400. Without re-arming it would not have moved.
      EXPECT_EQ(sedentary.deadline(), firstDeadline + 10 + 400);  // but armed again
    });
    EXPECT_EQ(motionTimers(), before + 1);  // and no second timer
    sedentary.stopSedentaryAlarm();
    GXMotionCore::runSync([&] {
      EXPECT_FALSE(sedentary.subscribed());
      EXPECT_EQ(sedentary.powerAssertion().refCount(), 0);
      EXPECT_EQ(sedentary.deadline(), 0);
    });
    // Checked while the emulator still exists, so it is the stop, not the destructor, that removed
    // the timer.
    EXPECT_EQ(motionTimers(), before);
  }
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("subscribe,1"));
  EXPECT_THAT(text, HasSubstr("subscribe,0"));
}

TEST(GXSedentaryAlarmEmulator, TicksCheckNothingUntilAStepCountArrives) {
  plat::ManualClock clock;
  GXSedentaryAlarmEmulator sedentary;
  std::vector<Alarm> alarms;
  sedentary.setSedentaryAlarmHandler(
      [&](int32_t type, bool didWake, double start, double fired) { alarms.push_back({type, didWake, start, fired}); });
  sedentary.startSedentaryAlarm(GXSedentaryAlarm::Configuration{});  // unconfigured: every tick is active
  GXMotionCore::runSync([] {});
  // This is 7.78 s, just past the tick due at 7.68 s.
  clock.advance(GXSedentaryAlarmEmulator::kTickInterval * 3 + 0.1);  // the timer fires, checking nothing
  GXMotionCore::runSync([&] {
    EXPECT_FALSE(sedentary.stepsSeen());
    EXPECT_TRUE(alarms.empty());
    // One tick checks once a step count arrived: the deadline's active event
    // and the recent one. Inside one motion-thread task no timer firing can
    // come between.
    sedentary.onStepCount(40);
    EXPECT_TRUE(sedentary.stepsSeen());
    sedentary.onTimer();
    ASSERT_EQ(alarms.size(), 2u);
    EXPECT_EQ(alarms[0].type, GXSedentaryAlarm::kActive);
    EXPECT_TRUE(alarms[0].didWake);
    EXPECT_EQ(alarms[1].type, GXSedentaryAlarm::kRecentActive);
    // Equal times mean that the recent event carries a start offset of 0.
    EXPECT_EQ(alarms[1].start, alarms[1].fired);
  });
  // And the timer's ticks check from now on.
  clock.advance(GXSedentaryAlarmEmulator::kTickInterval);
  GXMotionCore::runSync([&] {
    // One more tick adds two alarms to the first two. The timer may fire more than once, so only
    // the minimum and the even number are fixed.
    EXPECT_GE(alarms.size(), 4u);
    EXPECT_EQ(alarms.size() % 2, 0u);
  });
  sedentary.stopSedentaryAlarm();
  // Waits until the stop has run: `alarms` is destroyed before the emulator, and a later tick
  // would write into it through the handler.
  GXMotionCore::runSync([] {});
}

}  // namespace
