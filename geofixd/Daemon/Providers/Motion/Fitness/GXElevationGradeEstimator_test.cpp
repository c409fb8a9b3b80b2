#include "geofixd/Daemon/Providers/Motion/Fitness/GXElevationGradeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace {

// Centimetre counts for an altitude in metres, from an arbitrary 1000 m base
// so that descents stay positive.
GXElevationChangeEntry entryAt(double t, double metres) {
  GXElevationChangeEntry e;
  e.startTime = t;
  long cm = std::lround(metres * 100.0);
  e.elevationAscended = static_cast<uint32_t>(100000 + (cm > 0 ? cm : 0));
  e.elevationDescended = static_cast<uint32_t>(cm < 0 ? -cm : 0);
  return e;
}

struct Feeder {
  GXElevationGradeEstimator grade;
  std::deque<GXElevationChangeEntry> samples;
  const GXElevationChangeEntry& add(double t, double metres) {
    samples.push_back(entryAt(t, metres));
    grade.add(samples, false);
    return samples.back();
  }
};

// The weighted normal equations [S Sx; Sx Sxx] [b m]' = [Sy Sxy]', solved by
// elimination in long double over the estimator's own window.
void solve(const std::deque<float>& xs, const std::deque<float>& ys, long double& m, long double& b) {
  long double a11 = 0, a12 = 0, a22 = 0, r1 = 0, r2 = 0;
  const size_t n = xs.size();
  for (size_t k = 0; k < n; ++k) {
    long double w = std::pow(0.98L, static_cast<long double>(k));
    long double x = xs[n - 1 - k], y = ys[n - 1 - k];
    a11 += w;
    a12 += w * x;
    a22 += w * x * x;
    r1 += w * y;
    r2 += w * x * y;
  }
  long double f = a12 / a11;
  m = (r2 - f * r1) / (a22 - f * a12);
  b = (r1 - a12 * m) / a11;
}

TEST(GXElevationGradeEstimator, StartsWithTheWeightsOfTheNewestHundredTwenty) {
  GXElevationGradeEstimator g;
  ASSERT_EQ(g.weights.size(), 120u);
  EXPECT_FLOAT_EQ(g.weights.back(), 1.0f);
  EXPECT_NEAR(g.weights.front(), std::pow(0.98, 119), 1e-6);
  EXPECT_EQ(g.xs, std::deque<float>{0});
  EXPECT_EQ(g.previous.startTime, std::numeric_limits<double>::min());
}

TEST(GXElevationGradeEstimator, TheFitMatchesTheWeightedNormalEquations) {
  Feeder f;
  const double t0 = 6.0e8;
  for (int i = 0; i <= 100; ++i) {
    double t = t0 + 2.0 * i;
    double alt = 0.06 * (t - t0) + 0.3 * std::sin(0.21 * i) + 0.1 * std::sin(1.3 * i);
    const auto& s = f.add(t, alt);
    if (i == 0) {
      EXPECT_EQ(s.gradeType, 0);
      continue;
    }
    ASSERT_LE(f.grade.xs.back() - f.grade.xs.front(), 120.0f) << i;
    if (f.grade.xs.size() < 3) continue;
    long double m, b;
    solve(f.grade.xs, f.grade.ys, m, b);
    EXPECT_NEAR(f.grade.m, static_cast<double>(m), 1e-4 + 1e-3 * std::fabs(static_cast<double>(m))) << i;
    EXPECT_NEAR(f.grade.b, static_cast<double>(b), 2e-3) << i;
    EXPECT_EQ(s.verticalSpeed, f.grade.m);
  }
  // 0.06 m/s over a 120-s window climbs about 7 m: uphill.
  EXPECT_EQ(f.samples.back().gradeType, 1);
  EXPECT_NEAR(f.grade.m, 0.06, 0.01);
}

TEST(GXElevationGradeEstimator, AGapRestartsAndLeavesTheEntryUngraded) {
  Feeder f;
  for (int i = 0; i < 10; ++i) f.add(1000 + i, 0);
  EXPECT_EQ(f.samples.back().gradeType, 2);
  const auto& late = f.add(1009 + 30.5, 0);
  EXPECT_EQ(late.gradeType, 0);
  EXPECT_EQ(late.verticalSpeed, 0);
  EXPECT_EQ(f.grade.timeOrigin, 1039.5);
  EXPECT_EQ(f.grade.xs.size(), 1u);
  EXPECT_EQ(f.add(1069.5, 0).gradeType, 2);  // 30 s exactly: no restart
}

TEST(GXElevationGradeEstimator, ADescentHoldsForFifteenSecondsAndAClimbEndsIt) {
  // A steady descent, then level ground: graded 3 while the window's drop
  // exceeds 2 m, then held 3 for 15 s after the last steep grade.
  Feeder f;
  double t = 0;
  double alt = 0;
  for (; t < 40; t += 1, alt -= 0.1) f.add(t, alt);
  EXPECT_EQ(f.samples.back().gradeType, 3);
  double lastSteep = f.grade.lastDescentTime;
  ASSERT_GT(lastSteep, 0);
  // Level: the window keeps the old drop for a while; record where the held
  // grades end.
  std::vector<std::pair<double, int>> grades;
  for (; t < 400; t += 1) {
    const auto& s = f.add(t, alt);
    grades.push_back({t, s.gradeType});
    double a = (f.grade.xs.back() - f.grade.xs.front()) * f.grade.m;
    if (a < -2) lastSteep = t;
    int expect = a < -2 ? 3 : (t - lastSteep <= 15 ? 3 : 2);
    EXPECT_EQ(s.gradeType, expect) << t;
  }
  EXPECT_EQ(grades.back().second, 2);
  // Down again, then a climb: the climb grades 1 and ends the hold at once.
  for (int i = 0; i < 150; ++i, t += 1, alt -= 0.05) f.add(t, alt);
  EXPECT_TRUE(f.grade.descending);
  int firstUp = 0;
  for (int i = 0; i < 200 && !firstUp; ++i, t += 1, alt += 0.05) {
    if (f.add(t, alt).gradeType == 1) firstUp = 1;
  }
  ASSERT_TRUE(firstUp);
  EXPECT_FALSE(f.grade.descending);
}

TEST(GXElevationGradeEstimator, AJumpOffTheLineRebasesOnTheEntryBefore) {
  Feeder f;
  for (int i = 0; i < 20; ++i) f.add(500 + i, 1.0);
  const double qTime = f.samples.back().startTime;
  const float qAlt = GXElevationGradeEstimator::altitudeOf(f.samples.back());
  f.add(520, 4.0);  // 3 m off a level line: error² 9 > 2
  EXPECT_EQ(f.grade.timeOrigin, static_cast<double>(static_cast<float>(qTime)));
  EXPECT_EQ(f.grade.altitudeOrigin, qAlt);
  // The line runs through the two oldest points after the shift.
  const auto& xs = f.grade.xs;
  const auto& ys = f.grade.ys;
  float m = (ys[1] - ys[0]) / (xs[1] - xs[0]);
  EXPECT_FLOAT_EQ(f.grade.m, m);
  EXPECT_FLOAT_EQ(f.grade.b, ys[0] - m * xs[0]);
  EXPECT_EQ(f.samples.back().verticalSpeed, f.grade.m);
  // The newest point now sits at x = 1 s, 3 m above the new origin.
  EXPECT_FLOAT_EQ(xs.back(), 1.0f);
  EXPECT_NEAR(ys.back(), 3.0f, 1e-4);
}

TEST(GXElevationGradeEstimator, EqualTimesKeepThePreviousLine) {
  Feeder f;
  f.add(100, 0);
  f.add(101, 0.5);
  const float m = f.grade.m, b = f.grade.b;
  ASSERT_TRUE(std::isfinite(m));
  // Every later point at the same time as the origin: D stays nonzero only
  // while the x values differ; the line is always finite.
  Feeder g;
  g.add(100, 0);
  g.add(100, 0);
  EXPECT_TRUE(std::isfinite(g.grade.m));
  EXPECT_TRUE(std::isfinite(g.grade.b));
  EXPECT_EQ(g.grade.m, 0);
  (void)b;
}

}  // namespace
