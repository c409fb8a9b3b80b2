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

#include "geofixd/Shared/GXVector3d.h"

template <typename T>
class GXMatrix3d {
 public:
  GXMatrix3d() = default;
  GXMatrix3d(const GXVector3d<T>& n, const GXVector3d<T>& e, const GXVector3d<T>& u) : row{n, e, u} {}
  GXMatrix3d(const GXMatrix3d&) = default;
  GXMatrix3d& operator=(const GXMatrix3d&) = default;
  virtual ~GXMatrix3d() = default;

  GXVector3d<T> row[3];
};
