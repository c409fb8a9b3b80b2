/*
 * Checks that normalized() gives exact float unit vectors, that zero and NaN lengths pass through
 * unchanged, and that cross() is right-handed.
 */
#include "geofixd/Shared/GXVector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(GXVector3dTest, NormalizedIsTheUnitVectorInFloat) {
  struct Case {
    float x, y, z, ex, ey, ez;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {3, 0, 4, 0.6f, 0, 0.8f},
      {0, 0, 0, 0, 0, 0},              // zero vector: unchanged
      {0, -2, 0, 0, -1, 0},
      {1, 2, 2, 1.0f / 3, 2.0f / 3, 2.0f / 3},
  };
  for (const Case& c : cases) {
    const GXVector3d<float> n = GXVector3d<float>(c.x, c.y, c.z).normalized();
    // Exact comparison holds because the lengths 5, 2 and 3 are exact in float, so each quotient
    // rounds to the same value as its literal.
    EXPECT_EQ(n.x, c.ex);
    EXPECT_EQ(n.y, c.ey);
    EXPECT_EQ(n.z, c.ez);
  }
  const GXVector3d<float> bad = GXVector3d<float>(nan, 1, 2).normalized();  // length NaN: copied
  EXPECT_TRUE(std::isnan(bad.x));
  EXPECT_EQ(bad.y, 1.0f);
  EXPECT_EQ(bad.z, 2.0f);
  // Unsigned components are converted to float before dividing; integer division would turn 3 / 5
  // into 0.
  const GXVector3d<float> u = GXVector3d<unsigned int>(3, 0, 4).normalized();
  EXPECT_EQ(u.x, 0.6f);
  EXPECT_EQ(u.z, 0.8f);
}

TEST(GXVector3dTest, NormalizeInPlaceKeepsTheZeroVectorAndCrossIsRightHanded) {
  GXVector3d<float> v(0, 3, 4);
  v.normalize();
  EXPECT_FLOAT_EQ(v.y, 0.6f);
  EXPECT_FLOAT_EQ(v.z, 0.8f);
  GXVector3d<float> zero;
  zero.normalize();  // no NaNs
  EXPECT_EQ(zero.x, 0.f);
  EXPECT_EQ(zero.y, 0.f);
  EXPECT_EQ(zero.z, 0.f);
  const GXVector3d<float> x(1, 0, 0), y(0, 1, 0);
  const GXVector3d<float> z = x.cross(y), minusZ = y.cross(x);
  EXPECT_EQ(z.z, 1.f);
  EXPECT_EQ(minusZ.z, -1.f);
  // By hand: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6, 1*5 - 2*4 = -3.
  const GXVector3d<float> c = GXVector3d<float>(1, 2, 3).cross(GXVector3d<float>(4, 5, 6));
  EXPECT_EQ(c.x, -3.f);
  EXPECT_EQ(c.y, 6.f);
  EXPECT_EQ(c.z, -3.f);
}

}  // namespace
