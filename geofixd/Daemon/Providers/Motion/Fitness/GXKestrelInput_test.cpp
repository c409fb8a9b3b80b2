#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelInput.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kForEver = std::numeric_limits<double>::max();

GXOdometerEntry odometerAt(double t, double odometer = 0) {
  GXOdometerEntry e;
  e.startTime = t;
  e.odometer = odometer;
  return e;
}

TEST(GXKestrelInputBuffer, NearestIsStrictlyWithinTheWindowAndTiesKeepTheNewer) {
  GXKestrelInputBuffer<GXOdometerEntry> buffer("GPS", 10.0);
  for (double t : {100.0, 110.0, 120.0, 105.0}) buffer.add(odometerAt(t, t));
  struct Case { double t; bool found; double match; };
  const Case cases[] = {
      {115, true, 120},    // 110 and 120 equally near: 120 arrived later
      {107.5, true, 105},  // 105 and 110 equally near: 105 arrived last
      {110, true, 110},    // exact
      {130, false, 0},     // 10 s away: not strictly within the window
      {89.99, false, 0},
      {129.5, true, 120},
  };
  for (const Case& c : cases) {
    GXOdometerEntry out = odometerAt(-1, -1);
    EXPECT_EQ(buffer.getNearest(out, c.t), c.found) << c.t;
    EXPECT_EQ(out.odometer, c.match) << c.t;  // zero-filled without a match
  }
  GXKestrelInputBuffer<GXOdometerEntry> empty(5.0);
  EXPECT_EQ(empty.name, "KestrelInputSrc");
  GXOdometerEntry out;
  EXPECT_FALSE(empty.getNearest(out, 0));
  EXPECT_FALSE(empty.latest(out));
  EXPECT_TRUE(buffer.latest(out));
  EXPECT_EQ(out.startTime, 105);
}

TEST(GXKestrelInputBuffer, AnExactMatchEndsTheScan) {
  // An older sample at t itself is not passed over for a newer one equally near.
  GXKestrelInputBuffer<GXOdometerEntry> buffer("GPS", 10.0);
  buffer.add(odometerAt(50, 1));
  buffer.add(odometerAt(50, 2));
  buffer.add(odometerAt(52, 3));
  size_t index = 99;
  ASSERT_TRUE(buffer.findNearest(50, index));
  EXPECT_EQ(index, 1u);
}

// The step count source: a window of 0.1 s, active for ever, time-out 10 s.
TEST(GXKestrelInput, AnActiveSourceWaitsForItsTimeoutOnTheUpdateClock) {
  GXKestrelInput<GXStepCountEntry> steps("StepCount", true, 10, 0.1);
  EXPECT_TRUE(steps.active);
  EXPECT_EQ(steps.activeUntil, kForEver);
  // Empty: waits until the update clock reaches t + 10.
  steps.update(105);
  EXPECT_FALSE(steps.isReady(100));
  steps.update(110);
  EXPECT_TRUE(steps.isReady(100));

  GXStepCountEntry e;
  e.startTime = 200;
  steps.add(e);
  e.startTime = 201;
  steps.add(e);
  steps.update(201);
  GXStepCountEntry out;
  EXPECT_FALSE(steps.getNearest(out, 200.2));  // 0.2 s from every sample
  EXPECT_TRUE(steps.isReady(200.2));            // but a newer sample exists
  EXPECT_FALSE(steps.isReady(201.2));           // nothing at or after: wait
  steps.update(211.1);
  EXPECT_FALSE(steps.isReady(201.2));
  steps.update(211.3);
  EXPECT_TRUE(steps.isReady(201.2));
}

TEST(GXKestrelInput, AnInactiveSourceWaitsTwoSeconds) {
  GXKestrelInput<GXOdometerEntry> src("Sorrel", false, 35, 8);
  EXPECT_FALSE(src.active);
  EXPECT_EQ(src.activeStart, kForEver);
  EXPECT_EQ(src.activeUntil, 0);
  struct Case { double clock; bool ready; };
  for (const Case& c : {Case{100, false}, Case{101.9, false}, Case{102, true}, Case{150, true}}) {
    src.update(c.clock);
    EXPECT_EQ(src.isReady(100), c.ready) << c.clock;
  }
}

TEST(GXKestrelInput, ActivationsExtendTheWindowAndUpdateEndsIt) {
  GXKestrelInput<GXOdometerEntry> src("PedestrianOdometer", false, 5, 5);
  src.update(1000);
  EXPECT_TRUE(src.activate(src.lastUpdateTime, src.activeInterval));
  EXPECT_EQ(src.activeStart, 1000);
  EXPECT_EQ(src.activeUntil, 1030);
  src.update(1020);
  src.activate(src.lastUpdateTime, src.activeInterval);
  EXPECT_EQ(src.activeStart, 1000);  // kept while active
  EXPECT_EQ(src.activeUntil, 1050);
  src.activate(1000, 10);            // never shortens
  EXPECT_EQ(src.activeUntil, 1050);
  // Within the window a missing sample is awaited for the time-out...
  src.update(1022);
  EXPECT_FALSE(src.isReady(1020));
  src.update(1025);
  EXPECT_TRUE(src.isReady(1020));
  // ...but not before the window (widened by the 5 s window of matches).
  src.update(1000);
  EXPECT_FALSE(src.isReady(996));
  EXPECT_TRUE(src.isReady(995));
  src.update(1050);
  EXPECT_TRUE(src.active);
  src.update(1050.5);
  EXPECT_FALSE(src.active);
}

TEST(GXKestrelInput, UpdateDropsOnlyTheLeadingRunOlderThanEightyMinutes) {
  GXKestrelInput<GXOdometerEntry> src("GPS", true, 10, 10);
  for (double t : {0.0, 100.0, 10000.0, 200.0, 5000.0}) src.add(odometerAt(t));
  src.update(5000);
  // 0, 100 and 10000 (in either direction) are more than 4800 s away; 200 is
  // 4800 s away, not more, and ends the run.
  ASSERT_EQ(src.samples.size(), 2u);
  EXPECT_EQ(src.samples.front().startTime, 200);
}

TEST(GXKestrelInput, TheElevationInputPrunesByAgeAlone) {
  GXKestrelInput<GXElevationChangeEntry> src("Elevation", false, 30, 10);
  for (double t : {0.0, 100.0, 9000.0, 300.0}) {
    GXElevationChangeEntry e;
    e.startTime = t;
    src.add(e);
  }
  src.update(5000);
  // Leading entries older than 4800 s go; 9000 (in the future) stops the run.
  ASSERT_EQ(src.samples.size(), 2u);
  EXPECT_EQ(src.samples.front().startTime, 9000);
}

TEST(GXKestrelInput, AnUngradedElevationMatchWaitsForTheTimeout) {
  GXKestrelInput<GXElevationChangeEntry> src("Elevation", false, 30, 10);
  src.activate(0, 1e6);
  GXElevationChangeEntry e;
  e.startTime = 1000;  // the first entry resets the estimator: ungraded
  src.add(e);
  src.update(1001);
  EXPECT_EQ(src.samples.back().gradeType, 0);
  EXPECT_FALSE(src.isReady(1000));
  src.update(1029);
  EXPECT_FALSE(src.isReady(1000));
  src.update(1030);
  EXPECT_TRUE(src.isReady(1000));
  // A second entry within 30 s is graded and ready at once.
  e.startTime = 1002;
  src.add(e);
  src.update(1003);
  EXPECT_NE(src.samples.back().gradeType, 0);
  EXPECT_TRUE(src.isReady(1002));
  // Without a match: an inactive elevation source never makes anyone wait.
  GXKestrelInput<GXElevationChangeEntry> idle("Elevation", false, 30, 10);
  idle.update(0);
  EXPECT_TRUE(idle.isReady(500));
}

}  // namespace
