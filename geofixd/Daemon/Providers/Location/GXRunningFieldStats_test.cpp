#include "geofixd/Daemon/Providers/Location/GXRunningFieldStats.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The compass calculator's windows and scale.
GXRunningFieldStats makeStats(bool useHorizontalField, float reference = 61.f) {
  return GXRunningFieldStats(10, 30, reference, 2.f, useHorizontalField);
}

TEST(GXRunningFieldStatsTest, BelowLevelOneTheOwnersCodeAnswers) {
  GXRunningFieldStats stats = makeStats(true);
  EXPECT_EQ(stats.getUncertainty(0), -1.f);
  EXPECT_EQ(stats.getUncertainty(-5), -1.f);
  stats.fUncalibratedUncertainty = -3.f;  // an inclination threshold reset
  EXPECT_EQ(stats.getUncertainty(0), -3.f);
  stats.reset();
  EXPECT_EQ(stats.getUncertainty(0), -3.f);
  stats.configure(10, 30, 61.f, 2.f);
  EXPECT_EQ(stats.getUncertainty(0), -1.f);
}

TEST(GXRunningFieldStatsTest, BaseStepsByCalibrationLevel) {
  GXRunningFieldStats stats = makeStats(false);
  const float expected[] = {35, 30, 25, 15, 10, 40};  // levels 1 ... 6
  for (int32_t level = 1; level <= 6; ++level) {
    EXPECT_EQ(stats.getUncertainty(level), expected[level - 1]) << level;
    EXPECT_EQ(stats.getBaseUncertainty(level), expected[level - 1]);
  }
}

TEST(GXRunningFieldStatsTest, InclinationStep) {
  GXRunningFieldStats stats = makeStats(false);
  stats.fInclinationCheckEnabled = true;
  for (int i = 0; i < 10; ++i) stats.update(91.f, 30.f);  // 30 degrees off
  // e = 30 / sqrt(10) * 2 = 18.97: step 15.
  EXPECT_EQ(stats.getInclinationUncertainty(), 15.f);
  EXPECT_EQ(stats.getUncertainty(5), 15.f);
  EXPECT_EQ(stats.getUncertainty(4), 15.f);
  EXPECT_EQ(stats.getUncertainty(3), 25.f);

  // A steep reference raises the base to 20, which the step does not exceed.
  stats.configure(10, 30, 75.f, 2.f);
  for (int i = 0; i < 10; ++i) stats.update(105.f, 30.f);
  EXPECT_EQ(stats.getInclinationUncertainty(), 15.f);
  EXPECT_EQ(stats.getUncertainty(5), 20.f);

  // reset forgets the error; with the check off nothing more is fed.
  stats.reset();
  EXPECT_EQ(stats.getInclinationUncertainty(), 10.f);
  stats.fInclinationCheckEnabled = false;
  stats.update(170.f, 30.f);
  EXPECT_EQ(stats.getInclinationUncertainty(), 10.f);

  // Errors by step: e = sqrt(d^2) / sqrt(10) * 2.
  struct Case {
    float offBy, step;
  } cases[] = {{0, 10}, {23, 10}, {24, 15}, {71, 20}, {126.5f, 35}, {142.4f, 40}};
  for (const Case& c : cases) {
    GXRunningFieldStats s = makeStats(false);
    s.fInclinationCheckEnabled = true;
    for (int i = 0; i < 10; ++i) s.update(61.f + c.offBy, 30.f);
    EXPECT_EQ(s.getInclinationUncertainty(), c.step) << c.offBy;
  }
}

TEST(GXRunningFieldStatsTest, HorizontalFieldAllowance) {
  struct Case {
    float field;
    int32_t level;
    float expected;
  } cases[] = {
      {20, 5, 25},  // 10 + 14.48
      {40, 5, 20},  // 10 + 7.18
      {40, 3, 35},  // 25 + 7.18
      {4, 5, 40},   // a mean below 5: 180
      {4, 1, 40},
  };
  for (const Case& c : cases) {
    GXRunningFieldStats stats = makeStats(true);
    for (int i = 0; i < 10; ++i) stats.update(61.f, c.field);
    EXPECT_EQ(stats.getUncertainty(c.level), c.expected) << c.field << " at " << c.level;
  }
  EXPECT_NEAR(GXRunningFieldStats::maxHeadingError(20, 5), 14.4775f, 1e-4f);
  EXPECT_NEAR(GXRunningFieldStats::maxHeadingError(40, 5), 7.1808f, 1e-4f);
  EXPECT_NEAR(GXRunningFieldStats::maxHeadingError(5, 5), 90.f, 1e-4f);
  EXPECT_EQ(GXRunningFieldStats::maxHeadingError(4.99f, 5), 180.f);
}

TEST(GXRunningFieldStatsTest, AllowanceWaitsForAFullWindowAndSurvivesReset) {
  GXRunningFieldStats stats = makeStats(true);
  for (int i = 0; i < 9; ++i) stats.update(61.f, 20.f);
  EXPECT_EQ(stats.getFieldDisturbanceUncertainty(), 0.f);
  EXPECT_EQ(stats.getUncertainty(3), 25.f);  // the base, on a step already
  EXPECT_EQ(stats.getUncertainty(5), 10.f);
  stats.update(61.f, 20.f);
  EXPECT_EQ(stats.getUncertainty(5), 25.f);
  stats.reset();
  EXPECT_EQ(stats.getUncertainty(5), 25.f);
  stats.configure(10, 30, 61.f, 2.f, false);
  EXPECT_EQ(stats.getUncertainty(5), 10.f);
}

TEST(GXRunningFieldStatsTest, AccuracySteps) {
  struct Case {
    float x, step;
  } cases[] = {{-3, -1}, {0, -1}, {0.1f, 10}, {10, 10}, {10.01f, 15}, {20, 20}, {35, 35}, {35.5f, 40}, {500, 40},
               {NAN, 40}};
  for (const Case& c : cases) EXPECT_EQ(GXRunningFieldStats::binUncertainty(c.x), c.step) << c.x;
}

}  // namespace
