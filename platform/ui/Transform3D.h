// plat::ui::Transform3D: a layer's 4 x 4 transform, kept exactly.
//
// Row-vector convention of the toolkit: a point (x, y, z, 1) times the
// matrix; m[3][0..2] is the translation and m[2][3] (the toolkit's m34) the
// perspective term, so rotations about y with m34 = -1/d foreshorten. The
// model and the tree dump keep all sixteen numbers; only pixels use the
// affine fit of the projected corners (affineFit).
//
//   Transform3D t = Transform3D::perspective(500).concat(Transform3D::rotation(0.5, 0, 1, 0));
#pragma once

#include <array>

#include "platform/image/Geometry.h"

namespace plat::ui {

// x' = a x + c y + tx, y' = b x + d y + ty (Cairo's order).
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

class Transform3D {
 public:
  Transform3D();  // identity
  static Transform3D translation(double tx, double ty, double tz = 0);
  static Transform3D scale(double sx, double sy, double sz = 1);
  // Rotation by `angle` radians about the axis (x, y, z); a zero axis is the identity.
  static Transform3D rotation(double angle, double x, double y, double z);
  // The identity with m34 = -1 / eyeDistance.
  static Transform3D perspective(double eyeDistance);
  static Transform3D fromAffine(const AffineTransform& t);

  // This transform followed by `then` (this * then).
  Transform3D concat(const Transform3D& then) const;
  bool isIdentity() const;
  // Whether it has no z or perspective part.
  bool isAffine() const;
  AffineTransform affine() const;

  // The point (x, y, 0) through the matrix, divided by w; false when w <= 0
  // (behind the eye).
  bool project(double x, double y, image::Point& out) const;
  // The least-squares affine map of the rectangle's four corners onto their
  // projections; false when a corner is behind the eye.
  bool affineFit(const image::Rect& rect, AffineTransform& out) const;

  double m[4][4];
  friend bool operator==(const Transform3D& x, const Transform3D& y);
};

}  // namespace plat::ui
