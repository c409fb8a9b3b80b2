/*
 * Feeds short series of step reports to a fresh estimator and checks both the entry changed in
 * place and the returned record. The cases cover a first report, a second one that can or cannot
 * be calibrated, and a counter that starts again. Since the bins answer k = 1 here, calibrated and
 * raw distances are equal and the expected values are steps times stride.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXStepDistanceEstimator.h"

#include <gtest/gtest.h>

namespace {

// stride is the length of one step, which the estimator replaces with a distance when it
// calibrates the report. The start time is shifted far from the timestamp, so mixing up the two
// would be noticed.
GXStepCountEntry report(double timestamp, uint32_t count, double stride, double pace) {
  GXStepCountEntry e;
  e.timestamp = timestamp;
  e.startTime = 600000000 + timestamp;
  e.count = count;
  e.rawDistance = stride;
  e.currentPace = pace;
  return e;
}

TEST(GXStepDistanceEstimator, FirstReportIsTheReferenceOnly) {
  GXStepDistanceEstimator estimator;
  GXStepCountEntry e = report(10, 40, 0.7, 0.8);
  const GXExtendedStepCountEntry out = estimator.updateEntryDistanceAndPace(e);
  EXPECT_EQ(out.addition.incrementalSteps, 0u);
  EXPECT_TRUE(out.addition.rawPaceDidJump);
  // The entry still holds the stride of 0.7, not 40 times it, because the 40 steps have no earlier
  // count to be measured from.
  EXPECT_DOUBLE_EQ(e.rawDistance, 0.7);
  EXPECT_DOUBLE_EQ(e.distance, 0);
  EXPECT_DOUBLE_EQ(e.currentPace, 0.8);
  EXPECT_DOUBLE_EQ(out.addition.odometerSpeed, -1);
  EXPECT_DOUBLE_EQ(out.startTime, e.startTime);
  EXPECT_DOUBLE_EQ(estimator.totalCalibratedDistance(), 0);
}

// Each row follows a reference report at t = 10 s, 40 steps, pace 0.8 s/m.
TEST(GXStepDistanceEstimator, CalibratesAgainstThePreviousReport) {
  struct Case {
    const char* name;
    double timestamp;
    uint32_t count;
    double pace;
    uint32_t steps;     // incremental steps expected
    double rawDistance;  // after the update
    bool jump;
  };
  // The jump flag is worked out apart from calibration: the rows with the same time or a restarted
  // counter add no steps, yet their unchanged pace is still compared and is no jump. A pace of 0
  // is never compared, so its flag stays true. Without new steps the report still counts as
  // calibrated, so the stride turns into a distance of 0.
  const Case cases[] = {
      {"walking on", 12.56, 45, 0.8, 5, 5 * 0.7, false},
      {"pace 15 % off is no jump", 12.56, 45, 0.8 * 1.15, 5, 5 * 0.7, false},
      {"pace more than 15 % off", 12.56, 45, 0.8 * 1.16, 5, 5 * 0.7, true},
      {"no pace: speed from time", 12.56, 45, 0, 5, 5 * 0.7, true},
      {"same time: not calibrated", 10, 45, 0.8, 0, 0.7, false},
      {"counter restart: not calibrated", 12.56, 3, 0.8, 0, 0.7, false},
      {"no new steps", 12.56, 40, 0.8, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new estimator for each row keeps the total at zero until the second report, so the total
    // checked below equals that report's distance.
    GXStepDistanceEstimator estimator;
    GXStepCountEntry first = report(10, 40, 0.7, 0.8);
    estimator.updateEntryDistanceAndPace(first);
    GXStepCountEntry e = report(c.timestamp, c.count, 0.7, c.pace);
    const GXExtendedStepCountEntry out = estimator.updateEntryDistanceAndPace(e);
    EXPECT_EQ(out.addition.incrementalSteps, c.steps);
    EXPECT_EQ(out.addition.rawPaceDidJump, c.jump);
    EXPECT_DOUBLE_EQ(e.rawDistance, c.rawDistance);
    EXPECT_DOUBLE_EQ(out.addition.rawPace, c.pace);
    // Repeats the estimator's own condition for the reference at 10 s and 40 steps: strictly
    // later, and a count that is not lower.
    const bool calibrated = c.timestamp > 10 && c.count >= 40;
    // The bins answer k = 1 for every speed until calibrated.
    EXPECT_DOUBLE_EQ(e.distance, calibrated ? c.rawDistance : 0);
    EXPECT_DOUBLE_EQ(e.currentPace, c.pace);
    EXPECT_DOUBLE_EQ(out.addition.totalCalibratedDistance, e.distance);
    EXPECT_EQ(out.base.count, c.count);
  }
}

TEST(GXStepDistanceEstimator, RestartBecomesTheNewReferenceAndTheTotalRuns) {
  GXStepDistanceEstimator estimator;
  GXStepCountEntry a = report(10, 100, 0.7, 0.8);
  estimator.updateEntryDistanceAndPace(a);
  GXStepCountEntry b = report(12, 110, 0.7, 0.8);
  estimator.updateEntryDistanceAndPace(b);
  // The count falls from 110 to 2, so this report adds nothing to the total but replaces the
  // reference.
  GXStepCountEntry restart = report(14, 2, 0.7, 0.8);
  estimator.updateEntryDistanceAndPace(restart);
  GXStepCountEntry c = report(16, 6, 0.7, 0.8);
  const GXExtendedStepCountEntry out = estimator.updateEntryDistanceAndPace(c);
  // Counted from the restart: 6 - 2 = 4. The total keeps the 10 steps from before it, so it is 7 +
  // 2.8 = 9.8.
  EXPECT_EQ(out.addition.incrementalSteps, 4u);
  EXPECT_DOUBLE_EQ(out.addition.totalCalibratedDistance, 10 * 0.7 + 4 * 0.7);
}

}  // namespace
