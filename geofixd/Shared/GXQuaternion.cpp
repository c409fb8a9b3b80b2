/*
 * Composes rotations and converts between quaternions, matrix rows and a reordered axis, in double
 * apart from the float vectors at the edges. Two component orders meet here: the struct keeps x,
 * y, z, w, while the raw arrays read by fromScalarFirst and written by fromRotationMatrix start
 * with w. No function normalises, so a result describes a rotation only when the input does.
 */
#include "geofixd/Shared/GXQuaternion.h"

#include <cmath>

GXVector3d<float> GXQuaternion::bodyXAxisReordered(const GXQuaternion& q) {
  const double r00 = 1 - 2 * q.y * q.y - 2 * q.z * q.z;
  const double r10 = 2 * (q.x * q.y + q.z * q.w);
  const double r20 = 2 * (q.x * q.z - q.y * q.w);
  return GXVector3d<float>(static_cast<float>(r20), static_cast<float>(-r10), static_cast<float>(-r00));
}

GXQuaternion GXQuaternion::fromScalarFirst(const double wxyz[4]) {
  GXQuaternion q;
  q.w = wxyz[0];
  q.x = wxyz[1];
  q.y = wxyz[2];
  q.z = wxyz[3];
  return q;
}

void GXQuaternion::productSecondByFirst(GXQuaternion& out, const GXQuaternion& p, const GXQuaternion& q) {
  // Through a copy: `out` may be p or q.
  GXQuaternion r;
  r.x = p.w * q.x + p.x * q.w + p.z * q.y - p.y * q.z;
  r.y = p.w * q.y + p.y * q.w + p.x * q.z - p.z * q.x;
  r.z = p.w * q.z + p.z * q.w + p.y * q.x - p.x * q.y;
  r.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
  out = r;
}

void GXQuaternion::fromRotationMatrix(double wxyz[4], const GXVector3d<float>& r0, const GXVector3d<float>& r1,
                                      const GXVector3d<float>& r2) {
  double w = 1, x = 0, y = 0, z = 0;
  const double m00 = r0.x, m11 = r1.y, m22 = r2.z;
  // The off-diagonal sums and differences are taken in float, as the fusion
  // filter's matrices are; `s > 1e-10` is false for a NaN root as well.
  if (m00 > m11 && m00 > m22) {
    // For a rotation matrix 1 + m00 - m11 - m22 equals 4x^2, so s is 4|x|. Choosing the largest
    // diagonal element makes x the largest of x, y and z, which keeps the divisor away from zero.
    const double s = 2 * std::sqrt(1 + m00 - m11 - m22);
    if (s > 1e-10) {
      w = static_cast<float>(r2.y - r1.z) / s;
      x = s / 4;
      y = static_cast<float>(r1.x + r0.y) / s;
      z = static_cast<float>(r2.x + r0.z) / s;
    }
  } else if (m00 < m11 && m11 > m22) {
    const double s = 2 * std::sqrt(1 + m11 - m22 - m00);
    if (s > 1e-10) {
      w = static_cast<float>(r0.z - r2.x) / s;
      x = static_cast<float>(r0.y + r1.x) / s;
      y = s / 4;
      z = static_cast<float>(r1.z + r2.y) / s;
    }
  } else {
    // The identity matrix lands here with s = 2 * sqrt(1 + 1 - 1 - 1) = 0, so the starting values
    // w = 1, x = y = z = 0 stand.
    const double s = 2 * std::sqrt(1 + m22 - m00 - m11);
    if (s > 1e-10) {
      w = static_cast<float>(r1.x - r0.y) / s;
      x = static_cast<float>(r0.z + r2.x) / s;
      y = static_cast<float>(r1.z + r2.y) / s;
      z = s / 4;
    }
  }
  wxyz[0] = w;
  wxyz[1] = x;
  wxyz[2] = y;
  wxyz[3] = z;
}
