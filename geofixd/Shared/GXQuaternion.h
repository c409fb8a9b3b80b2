// GXQuaternion: an attitude quaternion in double precision, kept in the order
// (x, y, z, w) of the attitude handed to clients, with the conversions the
// compass and the sensor fusion share.
//
// For a unit quaternion q, R(q) is the rotation matrix whose rows are
//   (1 - 2y^2 - 2z^2, 2(xy - zw),       2(xz + yw))
//   (2(xy + zw),       1 - 2x^2 - 2z^2, 2(yz - xw))
//   (2(xz - yw),       2(yz + xw),       1 - 2x^2 - 2y^2)
// GXMatrix3d<T>::fromQuaternion gives its transpose.
//
// A plain value; the functions are pure and take no lock.
//
//   GXQuaternion q = GXQuaternion::fromScalarFirst(wxyz);
//   GXVector3d<float> axis = GXQuaternion::bodyXAxisReordered(q);
#pragma once

#include "geofixd/Shared/GXVector3d.h"

struct GXQuaternion {
  double x = 0;
  double y = 0;
  double z = 0;
  double w = 1;

  // (R20, -R10, -R00) of R(q), computed in double and rounded to float.
  static GXVector3d<float> bodyXAxisReordered(const GXQuaternion& q);
  // The quaternion given as (w, x, y, z).
  static GXQuaternion fromScalarFirst(const double wxyz[4]);
  // The Hamilton product q (x) p: the second argument applied after the first.
  static void productSecondByFirst(GXQuaternion& out, const GXQuaternion& p, const GXQuaternion& q);
  // The quaternion (w, x, y, z) of the matrix whose rows are r0, r1 and r2,
  // by the largest diagonal element (ties and a dominant trace fall to the
  // third branch). The identity when the chosen root is not above 1e-10, or
  // is not a number.
  static void fromRotationMatrix(double wxyz[4], const GXVector3d<float>& r0, const GXVector3d<float>& r1,
                                 const GXVector3d<float>& r2);
};
