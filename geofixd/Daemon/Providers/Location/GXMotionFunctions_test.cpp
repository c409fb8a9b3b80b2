/*
 * Checks both functions against small tables that include the bounds in either order and the
 * values on and just under each threshold.
 */
#include "geofixd/Daemon/Providers/Location/GXMotionFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(GXMotionFunctionsTest, ClampBetweenBoundsInEitherOrder) {
  struct Case {
    float v, a, b, expected;
  } cases[] = {
      {5, 1, 9, 5}, {5, 9, 1, 5}, {0, 1, 9, 1}, {0, 9, 1, 1}, {12, 1, 9, 9},
      {12, 9, 1, 9}, {3, 3, 1, 3}, {10, 12, 9, 10}, {1, 1, 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(clampBetween(c.v, c.a, c.b), c.expected) << c.v << " " << c.a << " " << c.b;
  // Stands outside the table because a value that is not a number never compares equal, even to
  // itself.
  EXPECT_TRUE(std::isnan(clampBetween(NAN, 1, 9)));
}

TEST(GXMotionFunctionsTest, MetsFromIntensitySteps) {
  struct Case {
    float intensity, mets;
  } cases[] = {{-5, 0}, {17.9f, 0}, {18, 4.8f}, {23.99f, 4.8f}, {24, 5.6f}, {49.9f, 5.6f}, {50, 6.3f}, {1e6f, 6.3f},
               {NAN, 6.3f}};
  for (const Case& c : cases) EXPECT_EQ(metsFromIntensity(c.intensity), c.mets) << c.intensity;
}

}  // namespace
