#include "geofixd/Daemon/Providers/Motion/StepCount/GXPedometerPaceFusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kT0 = 5000;

struct PaceRig {
  GXKestrelInput<GXOdometerEntry> gps{"PedestrianOdometer", false, 5, 5};
  GXKestrelInput<GXExtendedStepCountEntry> steps{"PedestrianStepCountBuffer", true, 10,
                                                std::numeric_limits<double>::max()};
  GXPedometerPaceFusion pace{gps, steps};

  PaceRig(double gpsSpeed) {
    for (int i = -10; i <= 300; ++i) {
      GXOdometerEntry e;
      e.startTime = kT0 + i;
      e.odometer = gpsSpeed * (i + 10);
      gps.add(e);
    }
  }
  double step(double t, double pedPace, double rawPace) {
    GXExtendedStepCountEntry ext;
    ext.startTime = t;
    ext.base.startTime = t;
    ext.base.currentPace = pedPace;
    ext.addition.rawPace = rawPace;
    steps.add(ext);
    return pace.update(t);
  }
};

// A walk whose pedometer says 0.7 s/m while GPS says 1/1.6 s/m: the fused
// pace starts at the pedometer's and follows the GPS pace with the time
// constants of a slow walk (6.67 s while settling, then 60 s), recomputed here.
TEST(GXPedometerPaceFusion, FollowsTheGpsPaceWithItsTimeConstants) {
  PaceRig r(1.6);
  double expect = 0;
  double last = -1;
  for (int i = 0; i <= 150; ++i) {
    const double t = kT0 + i;
    const double got = r.step(t, 0.7, 0.7);
    double target = 0.7;
    if (i == 0) {
      expect = 0.7;  // the first update resets onto the pedometer pace
    } else {
      const double from = std::max(t - 180, kT0 + 6);
      if (t - from >= 10) target = 1 / 1.6;
      const double tc = (kT0 + 15 < t && t < kT0 + 35) ? 6.666666666666667 : 60;
      const double dt = t - last;
      expect = expect + dt / (dt + tc) * (target - expect);
    }
    last = t;
    ASSERT_NEAR(got, expect, 1e-9) << i;
  }
  EXPECT_LT(r.pace.fusedPace, 0.64);
  EXPECT_GT(r.pace.fusedPace, 1 / 1.6);
  EXPECT_EQ(r.pace.window, 180);
}

TEST(GXPedometerPaceFusion, ARawPaceJumpResetsOntoMostOfTheChange) {
  PaceRig r(1.6);
  for (int i = 0; i < 60; ++i) r.step(kT0 + i, 0.7, 0.7);
  const double before = r.pace.fusedPace;
  // Raw pace from 0.7 to 0.5: more than 15 % of 0.7.
  const double t = kT0 + 60;
  const double got = r.step(t, 0.5, 0.5);
  EXPECT_EQ(r.pace.lastResetTime, t);
  EXPECT_EQ(r.pace.settleUntil, t + 15);
  // Right after the reset no GPS interval lies beyond it: the target is the
  // pedometer pace, approached from before + 0.85 x (0.5 - 0.7).
  const double jumped = before + 0.85 * (0.5 - 0.7);
  double c = static_cast<float>((GXPedometerPaceFusion::kSlowPace - 0.5) / GXPedometerPaceFusion::kPaceSpan);
  EXPECT_EQ(r.pace.window, 120 + 60 * (1 - c));
  // The reset is newer than the last GPS pace, so nothing holds: one step
  // of 1 s towards the pedometer pace with the walk's time constant.
  EXPECT_FALSE(r.pace.hold);
  const double tc = 15 + 45 * (1 - c);
  EXPECT_NEAR(got, jumped + 1 / (1 + tc) * (0.5 - jumped), 1e-12);
  // 19 s on, with no GPS interval of 10 s yet beyond the reset's settling
  // point, the pedometer pace stays the target.
  for (int i = 61; i < 75; ++i) r.step(kT0 + i, 0.5, 0.5);
  EXPECT_FALSE(r.pace.hold);
  EXPECT_EQ(r.pace.lastOdometerPaceTime, kT0 + 59);
  // Without a pedometer pace the result is 0.
  EXPECT_EQ(r.step(kT0 + 75, 0, 0), 0);
}

}  // namespace
