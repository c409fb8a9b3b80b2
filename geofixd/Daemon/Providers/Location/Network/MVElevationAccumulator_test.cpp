#include "geofixd/Daemon/Providers/Location/Network/MVElevationAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geofixd/Shared/Motion/GXPressureToAltitude.h"

namespace {

// The pressure of a standard-atmosphere altitude.
float pressureAt(double metres) {
  return static_cast<float>(101325.0 * std::pow(1.0 - metres / 44330.76953125, 1.0 / 0.19026324152946472));
}

TEST(MVElevationAccumulatorTest, PressureToAltitudeFollowsTheStandardAtmosphere) {
  EXPECT_EQ(pressureToAltitude(101325.f), 0.f);
  EXPECT_NEAR(pressureToAltitude(100000.f), 110.9f, 0.05f);
  EXPECT_NEAR(pressureToAltitude(pressureAt(250)), 250.f, 0.05f);
}

TEST(MVElevationAccumulatorTest, FullWindowsAddHalfTheirOuterDifference) {
  struct Case {
    const char* name;
    std::vector<double> altitudes;
    float ascent, descent;
  } cases[] = {
      {"two pressures change nothing", {0, 50}, 0, 0},
      {"rise then level", {0, 10, 20, 20, 20}, 15, 0},  // windows give 10, 5, 0
      {"alternating", {0, 10, 0, 10, 0, 10}, 0, 0},     // newest equals oldest
      {"fall", {30, 20, 10, 0}, 0, 20},
      {"up and down", {0, 10, 20, 10, 0}, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MVElevationAccumulator acc;
    for (double h : c.altitudes) acc.addPressure(pressureAt(h));
    EXPECT_NEAR(acc.fAscent, c.ascent, 0.02f);
    EXPECT_NEAR(acc.fDescent, c.descent, 0.02f);
  }
}

TEST(MVElevationAccumulatorTest, ResetEmptiesTheWindowAndKeepsTheTotals) {
  MVElevationAccumulator acc;
  for (double h : {0.0, 10.0, 20.0}) acc.addPressure(pressureAt(h));
  ASSERT_NEAR(acc.fAscent, 10.f, 0.02f);
  acc.reset();
  EXPECT_EQ(acc.fAltitudes.size(), 0u);
  EXPECT_NEAR(acc.fAscent, 10.f, 0.02f);
  // Only altitudes pushed after the reset form the next difference: the
  // earlier 20 m is gone, so 100 then 90 alone change nothing.
  acc.addPressure(pressureAt(100));
  acc.addPressure(pressureAt(90));
  EXPECT_NEAR(acc.fAscent, 10.f, 0.02f);
  EXPECT_EQ(acc.fDescent, 0.f);
  acc.addPressure(pressureAt(80));
  EXPECT_NEAR(acc.fDescent, 10.f, 0.02f);
}

// A pressure without an altitude (NaN, negative, zero or infinite) is dropped:
// it neither enters the window nor poisons a total, and the totals go on
// counting the good pressures around it as if it had not come.
TEST(MVElevationAccumulatorTest, PressuresWithoutAnAltitudeAreDropped) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), -1000.f, 0.f, kInf, -kInf}) {
    SCOPED_TRACE(bad);
    MVElevationAccumulator acc;
    acc.addPressure(pressureAt(0));
    acc.addPressure(pressureAt(10));
    acc.addPressure(bad);
    EXPECT_EQ(acc.fAltitudes.size(), 2u);
    acc.addPressure(pressureAt(20));  // the window 0, 10, 20: a rise of 10
    acc.addPressure(bad);
    acc.addPressure(pressureAt(0));   // the window 10, 20, 0: a drop of 5
    EXPECT_NEAR(acc.fAscent, 10.f, 0.02f);
    EXPECT_NEAR(acc.fDescent, 5.f, 0.02f);
  }
}

}  // namespace
