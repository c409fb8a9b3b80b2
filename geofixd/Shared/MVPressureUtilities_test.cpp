/*
 * Checks the median for odd, even, partial, NaN and empty ranges, and the altitude formula at and
 * around standard pressure.
 */
#include "geofixd/Shared/MVPressureUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace {

TEST(MVPressureUtilitiesTest, MedianInPlaceOfOddAndEvenRanges) {
  struct Case {
    std::deque<float> values;
    float median;
  };
  const std::vector<Case> cases = {
      {{1, 2, 3, 4}, 2.5f}, {{3, 1, 2}, 2.0f},     {{5}, 5.0f},         {{2, 2, 1, 1}, 1.5f},
      {{7, 3, 3, 1}, 3.0f}, {{-4, 10}, 3.0f},     {{9, 8, 7, 6, 5, 4, 3, 2, 1}, 5.0f},
      {{1e30f, -1e30f}, 0.0f},                     // lower + (upper - lower) * 0.5, in float
  };
  // Each case is copied, because the median reorders the values it is given.
  for (Case c : cases) {
    std::deque<float> sorted = c.values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(getMedianInPlace(c.values.begin(), c.values.end()), c.median);
    // Only reordered: the same values remain.
    std::sort(c.values.begin(), c.values.end());
    EXPECT_EQ(c.values, sorted);
  }
}

TEST(MVPressureUtilitiesTest, MedianInPlaceOfASubrangeLeavesTheRestAlone) {
  // The middle four give 2 + (3 - 2) * 0.5 = 2.5. The outer values balance each other and would
  // leave that median unchanged, so the checks on front and back are what show they were not
  // touched.
  std::deque<float> values{100, 4, 1, 3, 2, -100};
  EXPECT_EQ(getMedianInPlace(values.begin() + 1, values.end() - 1), 2.5f);
  EXPECT_EQ(values.front(), 100.0f);
  EXPECT_EQ(values.back(), -100.0f);
}

TEST(MVPressureUtilitiesTest, MedianInPlaceSurvivesNaN) {
  std::deque<float> values{std::numeric_limits<float>::quiet_NaN(), 1, 2};
  EXPECT_EQ(getMedianInPlace(values.begin(), values.end()), 2.0f);  // NaN sorts last
}

TEST(MVPressureUtilitiesDeathTest, MedianInPlaceOfAnEmptyRangeAsserts) {
  std::deque<float> empty;
  // The pattern follows the order of the message printed before the abort; 43 is fixed text in it.
  EXPECT_DEATH(getMedianInPlace(empty.begin(), empty.end()), "MVPressureUtilities.*43.*getMedianInPlace.*size > 0");
}

TEST(MVPressureUtilitiesTest, AltitudeOfTheStandardAtmosphere) {
  // The pressure ratio is 1 here, and 1 to any power is 1, so the zero is exact.
  EXPECT_EQ(getAltitudeFromPressure(101.325), 0.0);
  const double lower = getAltitudeFromPressure(100.0);
  EXPECT_NEAR(lower, 110.88, 0.01);
  EXPECT_DOUBLE_EQ(lower, (1.0 - std::pow(100.0 * 1000.0 / 101325.0, 0.190263236508484)) * 44330.76923076923);
  // Pressures above the standard one give negative altitudes; nothing is clamped.
  EXPECT_LT(getAltitudeFromPressure(103.0), 0.0);
  EXPECT_NEAR(getAltitudeFromPressure(89.874), 1000.0, 1.0);
}

}  // namespace
