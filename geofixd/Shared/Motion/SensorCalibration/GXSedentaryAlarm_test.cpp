#include "geofixd/Shared/Motion/SensorCalibration/GXSedentaryAlarm.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

struct Recorder : GXSedentaryAlarm {
  std::vector<SedentaryAlarmEvent> events;
  void onSedentaryAlarm(const SedentaryAlarmEvent* e) override { events.push_back(*e); }
  // The events of the deadline evaluation (types 0 to 3).
  std::vector<SedentaryAlarmEvent> deadlineEvents() const {
    std::vector<SedentaryAlarmEvent> out;
    for (const auto& e : events)
      if (e.type <= 3) out.push_back(e);
    return out;
  }
};

TEST(GXSedentaryAlarm, WindowTicksAreTruncatedAndCapped) {
  struct Case {
    uint16_t window, threshold;
    uint32_t ticks, thresholdTicks;
  };
  for (const Case c : {Case{300, 60, 117, 23}, Case{400, 60, 118, 23}, Case{1000, 1000, 118, 118}, Case{2, 1, 0, 0}}) {
    Recorder alarm;
    GXSedentaryAlarm::Configuration config;
    config.activeWindow = c.window;
    config.activeThreshold = c.threshold;
    alarm.configure(100, config);
    EXPECT_EQ(alarm.windowLength(), c.ticks) << c.window;
    EXPECT_EQ(alarm.activeTickThreshold(), c.thresholdTicks) << c.window;
  }
  // Either long window holds at most 71 samples.
  Recorder alarm;
  GXSedentaryAlarm::Configuration config{30000, 600, 600, 0, 400, 400, 255};  // no deadline reached
  alarm.configure(0, config);
  for (int i = 0; i < 200; ++i) alarm.tick(i);
  EXPECT_EQ(alarm.samples(), GXSedentaryAlarm::kRingSize);
}

TEST(GXSedentaryAlarm, StepDeltaKeepsTheLowEightBits) {
  Recorder alarm;
  alarm.setStepCount(10);
  EXPECT_EQ(alarm.stepDelta(), 10);
  alarm.setStepCount(300);
  EXPECT_EQ(alarm.stepDelta(), 290 & 0xFF);
  alarm.setStepCount(295);  // went down by 5
  EXPECT_EQ(alarm.stepDelta(), 251);
  alarm.setStepCount(-2147483647 - 1);  // wraps
  EXPECT_EQ(alarm.stepDelta(), static_cast<uint8_t>(0x80000000u - 295u));
}

TEST(GXSedentaryAlarm, UnconfiguredEveryTickIsActive) {
  Recorder alarm;
  for (int64_t t = 1; t <= 3; ++t) alarm.tick(t);
  ASSERT_EQ(alarm.deadlineEvents().size(), 3u);  // type 2 is sent at every tick
  for (const auto& e : alarm.deadlineEvents()) {
    EXPECT_EQ(e.type, GXSedentaryAlarm::kActive);
    EXPECT_TRUE(e.didWake);
  }
  EXPECT_EQ(alarm.events.size(), 6u);  // and the recent evaluation each tick
}

TEST(GXSedentaryAlarm, BeforeTheDeadlineOnlyTheRecentEvaluationSpeaks) {
  Recorder alarm;
  GXSedentaryAlarm::Configuration config{100, 300, 60, 1, 300, 60, 20};
  alarm.configure(1000, config);
  for (int64_t t = 1000; t < 1100; t += 3) alarm.tick(t);
  EXPECT_TRUE(alarm.deadlineEvents().empty());
  ASSERT_FALSE(alarm.events.empty());
  for (const auto& e : alarm.events) {
    EXPECT_EQ(e.type, GXSedentaryAlarm::kRecentStill);
    EXPECT_EQ(e.startOffset, 0);
    EXPECT_FALSE(e.didWake);
  }
}

// A still user past the deadline: nothing before the reminder time, one
// reminder, one alarm when the period is over; the deadline moves on by a
// period and the rings empty at the next tick from it, so the next period
// is judged on its own samples.
TEST(GXSedentaryAlarm, StillnessGivesReminderThenAlarmAndReschedules) {
  Recorder alarm;
  GXSedentaryAlarm::Configuration config{0, 300, 60, 1, 300, 60, 20};
  alarm.configure(0, config);
  for (int64_t t = 0; t <= 300; ++t) alarm.tick(t);
  EXPECT_EQ(alarm.deadline(), 300);
  EXPECT_TRUE(alarm.fired());
  EXPECT_EQ(alarm.samples(), 71u);
  alarm.tick(301);
  EXPECT_FALSE(alarm.fired());
  EXPECT_EQ(alarm.samples(), 1u);
  for (int64_t t = 302; t <= 600; ++t) alarm.tick(t);
  struct Expected {
    int32_t type;
    int64_t at;
    int16_t offset;
    bool didWake;
  };
  const Expected expected[] = {{GXSedentaryAlarm::kReminder, 60, -60, true},
                               {GXSedentaryAlarm::kAlarm, 300, -300, false},
                               {GXSedentaryAlarm::kReminder, 360, -60, true},
                               {GXSedentaryAlarm::kAlarm, 600, -300, false}};
  const auto events = alarm.deadlineEvents();
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].type, expected[i].type) << i;
    EXPECT_EQ(events[i].firedTime, expected[i].at) << i;
    EXPECT_EQ(events[i].startOffset, expected[i].offset) << i;
    EXPECT_EQ(events[i].didWake, expected[i].didWake) << i;
  }
  EXPECT_EQ(alarm.deadline(), 600);
}

TEST(GXSedentaryAlarm, StepsOrActivityMakeTheReminderTypeThreeAndEnoughMakesActive) {
  Recorder alarm;
  GXSedentaryAlarm::Configuration config{0, 300, 10, 0, 300, 60, 20};
  alarm.configure(0, config);
  alarm.setStepCount(5);  // below the threshold of 20
  alarm.tick(10);
  alarm.setStepCount(5);
  for (int64_t t = 11; t < 20; ++t) alarm.tick(t);
  auto events = alarm.deadlineEvents();
  ASSERT_EQ(events.size(), 1u);  // once per change of type
  EXPECT_EQ(events[0].type, GXSedentaryAlarm::kReminderWithActivity);

  alarm.setStepCount(30);  // 25 more steps: enough
  alarm.tick(20);
  alarm.tick(21);
  events = alarm.deadlineEvents();
  // The active event goes out again at each qualifying tick; without auto
  // reschedule the deadline stays, so the rings empty at the next tick (the
  // step delta of 25 is still the input then).
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].type, GXSedentaryAlarm::kActive);
  EXPECT_EQ(events[2].type, GXSedentaryAlarm::kActive);
  EXPECT_TRUE(alarm.fired());
  EXPECT_EQ(alarm.deadline(), 0);
  EXPECT_EQ(alarm.samples(), 1u);
}

TEST(GXSedentaryAlarm, AnOverrideTakesEffectWithTheNextSetActivity) {
  Recorder alarm;
  alarm.setActivity(false);
  alarm.setActivityOverride(16);
  EXPECT_EQ(alarm.activityFlag(), 0);
  alarm.setActivity(false);
  EXPECT_EQ(alarm.activityFlag(), 1);
  alarm.setActivityOverride(0);
  EXPECT_EQ(alarm.activityFlag(), 1);
  alarm.setActivity(false);
  EXPECT_EQ(alarm.activityFlag(), 0);
}

TEST(GXSedentaryAlarm, RecentEvaluationLooksAtTheLastTenthOfTheWindow) {
  Recorder alarm;
  GXSedentaryAlarm::Configuration config{30000, 300, 60, 0, 128, 26, 100};  // 50 ticks, threshold 10
  alarm.configure(0, config);
  alarm.setActivity(true);
  for (int64_t t = 0; t < 40; ++t) alarm.tick(t);
  alarm.setActivity(false);
  for (int64_t t = 40; t < 45; ++t) alarm.tick(t);  // the last 5 ticks still
  ASSERT_FALSE(alarm.events.empty());
  EXPECT_EQ(alarm.events[38].type, GXSedentaryAlarm::kRecentActive);
  EXPECT_EQ(alarm.events.back().type, GXSedentaryAlarm::kRecentStill);
  alarm.reset();
  EXPECT_EQ(alarm.samples(), 0u);
  EXPECT_EQ(alarm.windowLength(), 0u);
}

}  // namespace
