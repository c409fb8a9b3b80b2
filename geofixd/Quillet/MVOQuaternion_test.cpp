#include "geofixd/Quillet/MVOQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MVOQuaternion, Normalize) {
  struct Case {
    MVOQuaternion in;
    MVOQuaternion expected;
  };
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {{0, 0, 0, 2}, {0, 0, 0, 1}},
      {{0, 0, 0, 0}, {0, 0, 0, 1}},           // no direction: identity
      {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0, 0, 3, -4}, {0, 0, 0.6f, -0.8f}},
      {{h, 0, 0, h}, {h, 0, 0, h}},           // already unit: untouched
      {{0, 0, 0, 2e19f}, {0, 0, 0, 1}},       // squares beyond a float's range
      {{1e-30f, 0, 0, 0}, {1, 0, 0, 0}},      // squares below it
  };
  for (const Case& c : cases) {
    MVOQuaternion q = c.in;
    q.normalize();
    EXPECT_FLOAT_EQ(q.x, c.expected.x);
    EXPECT_FLOAT_EQ(q.y, c.expected.y);
    EXPECT_FLOAT_EQ(q.z, c.expected.z);
    EXPECT_FLOAT_EQ(q.w, c.expected.w);
  }

  // A norm within 2^-23 of 1 is left exactly as it is.
  MVOQuaternion near{0, 0, 0, 1.f + 5e-8f};
  const float w = near.w;
  near.normalize();
  EXPECT_EQ(near.w, w);
  MVOQuaternion off{0, 0, 0, 1.f + 2.5e-7f};
  off.normalize();
  EXPECT_EQ(off.w, 1.f);
}

TEST(MVOQuaternion, GravityAndNorth) {
  const float h = std::sqrt(0.5f);
  struct Case {
    MVOQuaternion q;
    GXVector3d<float> gravity;
    GXVector3d<float> north;
  };
  const Case cases[] = {
      {{0, 0, 0, 1}, {0, 0, -1}, {1, 0, 0}},
      {{0, 0, h, h}, {0, 0, -1}, {0, -1, 0}},   // 90 degrees about z
      {{h, 0, 0, h}, {0, -1, 0}, {1, 0, 0}},    // 90 degrees about x
      {{0, h, 0, h}, {1, 0, 0}, {0, 0, 1}},     // 90 degrees about y
  };
  for (const Case& c : cases) {
    const GXVector3d<float> g = c.q.gravityVector();
    const GXVector3d<float> n = c.q.northVector();
    EXPECT_NEAR(g.x, c.gravity.x, 1e-6);
    EXPECT_NEAR(g.y, c.gravity.y, 1e-6);
    EXPECT_NEAR(g.z, c.gravity.z, 1e-6);
    EXPECT_NEAR(n.x, c.north.x, 1e-6);
    EXPECT_NEAR(n.y, c.north.y, 1e-6);
    EXPECT_NEAR(n.z, c.north.z, 1e-6);
  }
}

}  // namespace
