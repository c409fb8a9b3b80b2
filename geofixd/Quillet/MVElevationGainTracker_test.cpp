#include "geofixd/Quillet/MVElevationGainTracker.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geofixd/Quillet/MVFlightsCounter.h"
#include "geofixd/Shared/Motion/GXPressureToAltitude.h"

namespace {

// The standard-atmosphere pressure of a height, so the counter holds it.
float pressureOf(float metres) {
  return static_cast<float>(101325.0 * std::pow(1.0 - metres / 44330.76953125, 1.0 / 0.19026324152946472));
}

struct Climb {
  MVFlightsCounter counter;
  MVElevationGainTracker gain{&counter};
  int32_t steps = 0;
  uint64_t now = 0;
  Climb() {
    counter.requestReset(true);
    counter.reset();
    gain.reset();
  }
  // One processing step at a height, walking (the count grows) or not.
  void at(float metres, bool walking) {
    if (walking) steps += 5;
    now += 2560000;
    counter.processSample(steps, 0, pressureOf(metres));
    gain.update(steps, 0, now);
  }
};

TEST(MVElevationGainTrackerTest, AClimbOnFootAddsTheRiseAboveTheBaseline) {
  Climb c;
  c.at(0.f, true);
  float h = 0.f, before = 0.f, ref = 0.f;
  while (c.gain.elevationGain() == 0 && h < 10.f) {
    h += 0.5f;
    ref = c.gain.baseline();
    before = pressureToAltitude(pressureOf(h));
    c.at(h, true);
  }
  const float baseline = ref + (before - ref) * 0.006871376f;
  EXPECT_GT(before, 2.f);
  EXPECT_EQ(c.gain.elevationGain(), static_cast<uint32_t>((before - baseline) * 100.f));
  EXPECT_EQ(c.gain.baseline(), before);
  EXPECT_TRUE(c.gain.armed());
  EXPECT_GT(c.gain.climbRate(), 0u);
}

TEST(MVElevationGainTrackerTest, ARiseWithoutStepsFarFromTheLastStepChangeDisarms) {
  Climb c;
  for (float h : {0.f, 1.f, 2.f, 3.f}) c.at(h, true);
  const uint32_t gained = c.gain.elevationGain();
  ASSERT_GT(gained, 0u);
  ASSERT_TRUE(c.gain.armed());
  for (int i = 0; i < 6; ++i) c.at(3.f, true);  // the smoothed height settles at 3 m
  c.at(3.f, false);                              // steps stop
  c.at(7.5f, false);  // smoothed 5.25 m: more than 2 m above the last step change
  EXPECT_EQ(c.gain.elevationGain(), gained);
  EXPECT_FALSE(c.gain.armed());
  EXPECT_EQ(c.gain.baseline(), pressureToAltitude(pressureOf(7.5f)));
  c.at(7.5f, true);
  c.at(9.f, true);  // disarmed: a small rise on foot collects nothing
  EXPECT_EQ(c.gain.pendingGain(), 0.f);
}

TEST(MVElevationGainTrackerTest, APendingGainThatDoesNotGrowIsAddedAtTheTwelfthUpdate) {
  Climb c;
  for (float h : {0.f, 1.f, 2.f, 3.f}) c.at(h, true);
  ASSERT_TRUE(c.gain.armed());
  for (int i = 0; i < 6; ++i) c.at(3.f, true);
  const uint32_t gained = c.gain.elevationGain();
  // Within 2 m of the baseline: once the smoothed height is 1 m above it, pending.
  for (int i = 0; i < 5 && c.gain.pendingGain() == 0.f; ++i) c.at(4.4f, true);
  ASSERT_GT(c.gain.pendingGain(), 0.f);
  const float pending = c.gain.pendingGain();
  EXPECT_EQ(c.gain.elevationGain(), gained);
  for (int update = 1; update < 11; ++update) {
    c.at(4.4f, true);
    EXPECT_EQ(c.gain.elevationGain(), gained) << update;
    EXPECT_EQ(c.gain.pendingGain(), pending) << update;
  }
  c.at(4.4f, true);
  EXPECT_EQ(c.gain.elevationGain(), gained + static_cast<uint32_t>(pending * 100.f));
  EXPECT_EQ(c.gain.pendingGain(), 0.f);
}

TEST(MVElevationGainTrackerTest, ResetKeepsTheTotal) {
  Climb c;
  for (float h : {0.f, 1.f, 2.f, 3.f}) c.at(h, true);
  const uint32_t gained = c.gain.elevationGain();
  c.gain.reset();
  EXPECT_EQ(c.gain.elevationGain(), gained);
  EXPECT_FALSE(c.gain.armed());
  EXPECT_TRUE(c.gain.walking());
  EXPECT_EQ(c.gain.climbState(), 0);
}

}  // namespace
