/*
 * Drives a manual clock through its readings, alarm order, re-arming inside an advance, and
 * installation and removal. Each clock lives in its own scope because making a second one while
 * the first exists aborts the process. Alarms record what they see when fired, so the checks cover
 * the clock's position as well as the order.
 */
#include "platform/clock/ManualClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ManualClockTest, ReadingsStandStillAndMoveTogether) {
  plat::ManualClock clock;
  const auto mono = plat::Clock::now();
  const double reference = plat::Clock::referenceNow();
  const int64_t boot = plat::Clock::bootNanoseconds();
  EXPECT_EQ(plat::Clock::now(), mono);
  // Exact equality holds for a double here because both calls add up the same unchanged values.
  EXPECT_EQ(plat::Clock::referenceNow(), reference);

  clock.advance(90.5);
  EXPECT_EQ(plat::Clock::now() - mono, std::chrono::milliseconds(90500));
  EXPECT_DOUBLE_EQ(plat::Clock::referenceNow() - reference, 90.5);
  EXPECT_EQ(plat::Clock::bootNanoseconds() - boot, 90500000000);
  // The real clocks are untouched.
  EXPECT_LT(plat::Clock::realNow(), mono + 60s);
}

TEST(ManualClockTest, AlarmsFireInDeadlineOrderWithTheClockAtTheirDeadline) {
  plat::ManualClock clock;
  const auto start = plat::Clock::now();
  std::vector<std::string> fired;
  auto record = [&](std::string name) {
    // Dividing two durations gives a whole count, so an alarm fired 10 s after start is recorded
    // as "first@10".
    return [&, name] { fired.push_back(name + "@" + std::to_string((plat::Clock::now() - start) / 1s)); };
  };
  plat::ManualClock::Alarm late = plat::ManualClock::schedule(start + 30s, record("late"));
  plat::ManualClock::Alarm first = plat::ManualClock::schedule(start + 10s, record("first"));
  // Shares its deadline with "first" but was armed later, so its higher id puts it second.
  plat::ManualClock::Alarm tie = plat::ManualClock::schedule(start + 10s, record("tie"));
  plat::ManualClock::Alarm beyond = plat::ManualClock::schedule(start + 100s, record("beyond"));
  plat::ManualClock::Alarm cancelled = plat::ManualClock::schedule(start + 20s, record("cancelled"));
  cancelled.cancel();

  clock.advance(30s);
  EXPECT_EQ(fired, (std::vector<std::string>{"first@10", "tie@10", "late@30"}));
  EXPECT_EQ(plat::Clock::now() - start, 30s);
  // Only "beyond", due at 100 s, is left: three alarms have fired and the cancelled one was erased
  // at once.
  EXPECT_EQ(clock.pendingAlarms(), 1u);
}

TEST(ManualClockTest, WhatAFiredAlarmArmsWithinTheSpanFiresInTheSameAdvance) {
  plat::ManualClock clock;
  const auto start = plat::Clock::now();
  int ticks = 0;
  std::function<void()> tick;
  std::vector<plat::ManualClock::Alarm> alarms;
  // Each tick arms the next from now(), which stands at the deadline just fired. The deadlines
  // therefore run from 1 s to 10 s after start, and the tenth tick arms one at 11 s, past the end
  // of the advance.
  tick = [&] {
    ++ticks;
    alarms.push_back(plat::ManualClock::schedule(plat::Clock::now() + 1s, tick));
  };
  alarms.push_back(plat::ManualClock::schedule(start + 1s, tick));
  clock.advance(10s);
  EXPECT_EQ(ticks, 10);
}

TEST(ManualClockTest, WithoutAManualClockTimersUseTheKernelClock) {
  EXPECT_FALSE(plat::ManualClock::installed());
  // With no State to register on, schedule() returns a default Alarm, whose id is 0.
  EXPECT_FALSE(plat::ManualClock::schedule(plat::Clock::now(), [] {}).armed());
  {
    plat::ManualClock clock;
    EXPECT_TRUE(plat::ManualClock::installed());
  }
  EXPECT_FALSE(plat::ManualClock::installed());
  // Cancelling an alarm of a clock that is gone is harmless.
  plat::ManualClock::Alarm orphan;
  {
    plat::ManualClock clock;
    orphan = plat::ManualClock::schedule(plat::Clock::now() + 1s, [] {});
  }
  // The State went away with its clock, so the weak pointer no longer locks and cancel() just
  // clears the handle.
  orphan.cancel();
}

}  // namespace
