// GXMatrix3d<T>: a 3-by-3 matrix kept as three row vectors.
//
// For the rotation matrices of the compass the rows are the north (N), east
// (E) and up (U) axes expressed in device coordinates. Copied by value; no
// locking.
//
//   GXMatrix3d<float> m = GXMatrix3dFromTwoVectors(magnetic, gravity);
//   float heading;
//   if (GXMatrix3dHeading(m, heading)) ...
#pragma once

#include "geofixd/Shared/GXQuaternion.h"
#include "geofixd/Shared/GXVector3d.h"

template <typename T>
class GXMatrix3d {
 public:
  GXMatrix3d() = default;
  GXMatrix3d(const GXVector3d<T>& n, const GXVector3d<T>& e, const GXVector3d<T>& u) : row{n, e, u} {}
  GXMatrix3d(const GXMatrix3d&) = default;
  GXMatrix3d& operator=(const GXMatrix3d&) = default;
  virtual ~GXMatrix3d() = default;

  // The transpose of R(q) (GXQuaternion.h), nine values row by row: element
  // (i, j) is R_ji.
  static void fromQuaternion(double out[9], const GXQuaternion& q) {
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double r[3][3] = {{1 - 2 * y * y - 2 * z * z, 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * x * x - 2 * z * z, 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * x * x - 2 * y * y}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out[3 * i + j] = r[j][i];
  }

  GXVector3d<T> row[3];
};
