/*
 * Checks quaternion normalisation, the gravity and north directions read from an attitude, the
 * conversion to a rotation matrix and back, and the attitude built from two measured directions.
 * Tables of hand-worked cases pin exact results, and random attitudes cover the matrix
 * conversions. Signs are part of what is checked, since an inverted rotation would still have unit
 * length.
 */
#include "geofixd/Quillet/MVOQuaternion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

#include "geofixd/Shared/testing/GXLogCapture.h"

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
  // The last two rows rule out a plain sum of float squares: 2e19 squared is 4e38, above the float
  // maximum of about 3.4e38, and 1e-30 squared underflows to 0, which would pass for the zero
  // quaternion and give the identity.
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
  // Compared exactly because EXPECT_FLOAT_EQ accepts a difference of 4 ULPs, and the input is only
  // 2 ULPs above 1, so it would pass even if left unscaled.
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
  // The expected vectors are the fixed directions seen from the turned frame, so they move against
  // the rotation: +90 degrees about z takes north from +x to -y, not +y.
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

TEST(MVOQuaternion, NormalizeReturnsTheNorm) {
  // The norm returned is the one before scaling, so 0 tells a caller that the identity was
  // substituted.
  for (const auto& [in, norm] : {std::pair{MVOQuaternion{0, 0, 0, 2}, 2.f}, std::pair{MVOQuaternion{0, 0, 0, 0.5f}, 0.5f},
                                 std::pair{MVOQuaternion{0, 0, 0, 0}, 0.f}}) {
    MVOQuaternion q = in;
    EXPECT_FLOAT_EQ(q.normalize(), norm);
    EXPECT_EQ(q.w, 1.f);
  }
}

TEST(MVOQuaternion, MatrixRoundTrip) {
  std::mt19937 rng(130);
  std::normal_distribution<float> n(0.f, 1.f);
  for (int i = 0; i < 2000; ++i) {
    MVOQuaternion q{n(rng), n(rng), n(rng), n(rng)};
    q.normalize();
    const MVMatrix<float, 3> r = q.toRotationMatrix();
    // R R^T is the identity.
    const MVMatrix<float, 3> rt = [&] {
      MVMatrix<float, 3> t;
      for (size_t a = 0; a < 3; ++a)
        for (size_t b = 0; b < 3; ++b) t(a, b) = r(b, a);
      return t;
    }();
    const MVMatrix<float, 3> product = r * rt;
    for (size_t a = 0; a < 3; ++a)
      for (size_t b = 0; b < 3; ++b) EXPECT_NEAR(product(a, b), a == b ? 1.f : 0.f, 1e-5);
    MVOQuaternion back;
    back.fromRotationMatrix(r);
    // q and -q describe the same rotation, so the matrix cannot tell which one it came from. A
    // negative dot product means the opposite one came back, and flipping it makes the components
    // comparable.
    const float sign = (back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z) < 0 ? -1.f : 1.f;
    EXPECT_NEAR(sign * back.x, q.x, 1e-6) << i;
    EXPECT_NEAR(sign * back.y, q.y, 1e-6) << i;
    EXPECT_NEAR(sign * back.z, q.z, 1e-6) << i;
    EXPECT_NEAR(sign * back.w, q.w, 1e-6) << i;
  }
}

TEST(MVOQuaternion, NorthAndGravity) {
  MVOQuaternion q;
  MVMatrix<float, 3> covariance;
  const float weights[2] = {1.f, 2.f};
  ASSERT_TRUE(MVOQuaternion::northAndGravity(MVVector<float, 3>{{1.f, 0.f, 0.1f}}, MVVector<float, 3>{{0.f, 0.f, -1.f}},
                                             weights, q, covariance));
  // The inputs are not perpendicular. Gravity is kept as measured and north loses its 0.1 along
  // gravity, so x is 1 rather than the 0.995 of the normalised input.
  EXPECT_NEAR(q.northVector().x, 1.f, 1e-6);
  EXPECT_NEAR(q.gravityVector().z, -1.f, 1e-6);
  EXPECT_GT(covariance(0, 0), 0.f);

  // A tilted device: the attitude gives back the measured directions.
  const MVVector<float, 3> g{{0.3f, -0.2f, -0.9f}};
  ASSERT_TRUE(MVOQuaternion::northAndGravity(MVVector<float, 3>{{0.8f, 0.5f, 0.1f}}, g, nullptr, q, covariance));
  // g has a length of about 0.97, while gravityVector gives a unit vector, so the comparison needs
  // a normalised copy.
  MVVector<float, 3> unit = g;
  unit.normalize();
  const GXVector3d<float> down = q.gravityVector();
  EXPECT_NEAR(down.x, unit[0], 1e-5);
  EXPECT_NEAR(down.y, unit[1], 1e-5);
  EXPECT_NEAR(down.z, unit[2], 1e-5);

  GXLogCapture log;
  // Places n five degrees away from g, which is refused because almost nothing of n is left across
  // gravity to fix a heading.
  const float five = 5.f * float(M_PI) / 180.f;
  EXPECT_FALSE(MVOQuaternion::northAndGravity(MVVector<float, 3>{{std::sin(five), 0.f, -std::cos(five)}},
                                              MVVector<float, 3>{{0.f, 0.f, -1.f}}, nullptr, q, covariance));
  EXPECT_THAT(log.text(), ::testing::HasSubstr("n and g are too close"));
}

}  // namespace
