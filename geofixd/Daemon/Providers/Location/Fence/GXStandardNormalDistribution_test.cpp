// The tail probability table: its points, truncation between them and the
// ends of its range.
#include "geofixd/Daemon/Providers/Location/Fence/GXStandardNormalDistribution.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(GXStandardNormalDistribution, TablePointsAndEnds) {
  struct Case {
    double x, p;
  };
  const Case cases[] = {
      {0, 1},
      {0.01, 1},                  // below the first step: T[0]
      {0.03, 0.984043372566196},  // truncated to 0.02
      {1.0, 0.317310507862914},
      {2.0, 0.045500263896358},
      {5, 5.73303144e-7},
      {5.0001, 0},
      {1e300, 0},
      {-0.1, -1},
      {-1e-300, -1},
  };
  for (const Case& c : cases) EXPECT_NEAR(GXStandardNormalDistribution(c.x), c.p, 1e-14) << c.x;
}

TEST(GXStandardNormalDistribution, NotANumberIsAnError) {
  EXPECT_EQ(GXStandardNormalDistribution(std::numeric_limits<double>::quiet_NaN()), -1);
}

}  // namespace
