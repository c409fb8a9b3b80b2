// The quaternion conversions against their closed forms: quarter turns about
// each axis, rotation by matrix against rotation by conjugation for random
// unit quaternions, the transpose, associativity, and the matrix-to-quaternion
// branches with their degenerate roots.
#include "geofixd/Shared/GXQuaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geofixd/Shared/GXMatrix3d.h"

namespace {

constexpr double kHalf = 0.70710678118654752440;  // sin 45 degrees

GXQuaternion quat(double x, double y, double z, double w) {
  GXQuaternion q;
  q.x = x;
  q.y = y;
  q.z = z;
  q.w = w;
  return q;
}

GXQuaternion conjugate(const GXQuaternion& q) { return quat(-q.x, -q.y, -q.z, q.w); }

GXQuaternion product(const GXQuaternion& first, const GXQuaternion& second) {
  GXQuaternion out;
  GXQuaternion::productSecondByFirst(out, first, second);  // second (x) first
  return out;
}

// R(q) from its table, row by row.
void rotation(const GXQuaternion& q, double r[3][3]) {
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double table[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * (x * y - z * w), 2 * (x * z + y * w)},
                              {2 * (x * y + z * w), 1 - 2 * x * x - 2 * z * z, 2 * (y * z - x * w)},
                              {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * x * x - 2 * y * y}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = table[i][j];
}

GXQuaternion randomUnit(std::mt19937& rng) {
  std::normal_distribution<double> n(0, 1);
  GXQuaternion q = quat(n(rng), n(rng), n(rng), n(rng));
  const double norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  return quat(q.x / norm, q.y / norm, q.z / norm, q.w / norm);
}

TEST(GXQuaternionTest, QuarterTurnsAboutEachAxisMoveTheOtherAxes) {
  struct Case {
    const char* name;
    GXQuaternion q;
    double axisImage[3][3];  // where R(q) takes the x, y and z unit vectors
  };
  const Case cases[] = {
      {"about x", quat(kHalf, 0, 0, kHalf), {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
      {"about y", quat(0, kHalf, 0, kHalf), {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
      {"about z", quat(0, 0, kHalf, kHalf), {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double transposed[9];
    GXMatrix3d<double>::fromQuaternion(transposed, c.q);
    // Row k of the transpose is column k of R(q): the image of axis k.
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(transposed[3 * k + j], c.axisImage[k][j], 1e-15);
    // The body x axis reordered: (R20, -R10, -R00) = (image of x).(z, -y, -x).
    const GXVector3d<float> body = GXQuaternion::bodyXAxisReordered(c.q);
    EXPECT_NEAR(body.x, c.axisImage[0][2], 1e-7);
    EXPECT_NEAR(body.y, -c.axisImage[0][1], 1e-7);
    EXPECT_NEAR(body.z, -c.axisImage[0][0], 1e-7);
    // Back from the rows of R(q), the same rotation (w, x, y, z).
    double r[3][3];
    rotation(c.q, r);
    auto row = [&](int i) {
      return GXVector3d<float>(static_cast<float>(r[i][0]), static_cast<float>(r[i][1]), static_cast<float>(r[i][2]));
    };
    double wxyz[4];
    GXQuaternion::fromRotationMatrix(wxyz, row(0), row(1), row(2));
    EXPECT_NEAR(wxyz[0], c.q.w, 1e-7);
    EXPECT_NEAR(wxyz[1], c.q.x, 1e-7);
    EXPECT_NEAR(wxyz[2], c.q.y, 1e-7);
    EXPECT_NEAR(wxyz[3], c.q.z, 1e-7);
  }
}

TEST(GXQuaternionTest, RandomUnitQuaternionsRotateAsTheirConjugationAndCompose) {
  std::mt19937 rng(20270104);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int trial = 0; trial < 200; ++trial) {
    const GXQuaternion q = randomUnit(rng);
    const double v[3] = {u(rng), u(rng), u(rng)};
    // q (x) v (x) q*, v as a pure quaternion.
    const GXQuaternion turned = product(conjugate(q), product(quat(v[0], v[1], v[2], 0), q));
    double r[3][3];
    rotation(q, r);
    double transposed[9];
    GXMatrix3d<double>::fromQuaternion(transposed, q);
    const double image[3] = {turned.x, turned.y, turned.z};
    for (int i = 0; i < 3; ++i) {
      double byTable = 0, byTranspose = 0;
      for (int j = 0; j < 3; ++j) {
        byTable += r[i][j] * v[j];
        byTranspose += transposed[3 * j + i] * v[j];
        EXPECT_DOUBLE_EQ(transposed[3 * i + j], r[j][i]);
      }
      EXPECT_NEAR(byTable, image[i], 1e-12);
      EXPECT_NEAR(byTranspose, image[i], 1e-12);
    }
    EXPECT_NEAR(turned.w, 0, 1e-12);
    // The transpose undoes the rotation: R(q)^T R(q) = I.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double entry = 0;
        for (int k = 0; k < 3; ++k) entry += transposed[3 * i + k] * r[k][j];
        EXPECT_NEAR(entry, i == j ? 1 : 0, 1e-12);
      }
    // (a (x) b) (x) c = a (x) (b (x) c), in the argument order of the product.
    const GXQuaternion a = randomUnit(rng), b = randomUnit(rng), c = randomUnit(rng);
    const GXQuaternion left = product(c, product(b, a)), right = product(product(c, b), a);
    EXPECT_NEAR(left.x, right.x, 1e-12);
    EXPECT_NEAR(left.y, right.y, 1e-12);
    EXPECT_NEAR(left.z, right.z, 1e-12);
    EXPECT_NEAR(left.w, right.w, 1e-12);
    // The product may be written over its own argument.
    GXQuaternion inPlace = a;
    GXQuaternion::productSecondByFirst(inPlace, inPlace, b);
    const GXQuaternion expected = product(a, b);
    EXPECT_DOUBLE_EQ(inPlace.x, expected.x);
    EXPECT_DOUBLE_EQ(inPlace.w, expected.w);
  }
}

TEST(GXQuaternionTest, HamiltonUnitsAndScalarFirstOrder) {
  const GXQuaternion i = quat(1, 0, 0, 0), j = quat(0, 1, 0, 0), k = quat(0, 0, 1, 0);
  const GXQuaternion ij = product(j, i);  // i (x) j
  EXPECT_EQ(ij.z, 1);
  EXPECT_EQ(ij.x, 0);
  EXPECT_EQ(ij.w, 0);
  const GXQuaternion kk = product(k, k);
  EXPECT_EQ(kk.w, -1);
  const double wxyz[4] = {0.5, 0.1, 0.2, 0.3};
  const GXQuaternion q = GXQuaternion::fromScalarFirst(wxyz);
  EXPECT_EQ(q.w, 0.5);
  EXPECT_EQ(q.x, 0.1);
  EXPECT_EQ(q.y, 0.2);
  EXPECT_EQ(q.z, 0.3);
}

TEST(GXQuaternionTest, MatrixBranchesAndDegenerateRootsGiveTheIdentity) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    GXVector3d<float> r0, r1, r2;
    double wxyz[4];
  };
  const Case cases[] = {
      // m00 = m11 > m22 is no strict maximum: the third branch, whose root
      // 1 + m22 - m00 - m11 is negative.
      {"m00 = m11 > m22", {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0, 0}},
      // A half turn about z, diag(-1, -1, 1): the third branch, z = 1.
      {"half turn about z", {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 0, 1}},
      // The root of exactly 0 is not above 1e-10.
      {"zero root", {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}, {1, 0, 0, 0}},
      {"not a number", {nan, 0, 0}, {0, nan, 0}, {0, 0, nan}, {1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double wxyz[4] = {9, 9, 9, 9};
    GXQuaternion::fromRotationMatrix(wxyz, c.r0, c.r1, c.r2);
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(wxyz[i], c.wxyz[i]);
  }
}

}  // namespace
