// MVOQuaternion: an attitude quaternion (x, y, z, w) in single precision, as
// the motion algorithms keep it, with the operations that turn it into the
// device's gravity and north directions.
//
// A plain value: copied freely, no invariants (a quaternion need not be a
// unit one until normalize() makes it so), no locking. The operations are
// inline so that the foundation's binary sensor log can print the derived
// vectors without linking the motion library.
//
//   MVOQuaternion q{0.f, 0.f, 0.f, 2.f};
//   q.normalize();                               // (0, 0, 0, 1)
//   GXVector3d<float> down = q.gravityVector();  // (0, 0, -1)
//   GXVector3d<float> north = q.northVector();   // (1, 0, 0)
#pragma once

#include <cmath>

#include "geofixd/Shared/GXVector3d.h"

struct MVOQuaternion {
  float x = 0.f;
  float y = 0.f;
  float z = 0.f;
  float w = 1.f;

  // Makes the quaternion a unit one in place. A norm already within one float
  // step (2^-23) of 1 is left alone, so repeated calls do not drift; a zero
  // quaternion, which has no direction, becomes the identity (0, 0, 0, 1).
  // The norm is taken in double: the squares of floats beyond about 1.8e19
  // (or below about 1e-23) would overflow (underflow) in float.
  void normalize() {
    const double norm = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
    if (norm == 0) {
      x = y = z = 0.f;
      w = 1.f;
      return;
    }
    if (std::fabs(norm - 1) >= 1.1920929e-7) {
      x = static_cast<float>(x / norm);
      y = static_cast<float>(y / norm);
      z = static_cast<float>(z / norm);
      w = static_cast<float>(w / norm);
    }
  }

  // The gravity direction in the device frame (expects a normalised quaternion).
  GXVector3d<float> gravityVector() const {
    return GXVector3d<float>(2.f * (w * y - x * z), -2.f * (y * z + x * w), 2.f * (x * x + y * y) - 1.f);
  }

  // The north direction in the device frame (expects a normalised quaternion).
  GXVector3d<float> northVector() const {
    return GXVector3d<float>(2.f * (w * w + x * x) - 1.f, 2.f * (x * y - w * z), 2.f * (w * y + x * z));
  }
};
