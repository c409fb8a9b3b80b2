/*
 * Builds and combines 4 x 4 transforms and carries flat points and rectangles through them. The
 * factories start from the identity and fill in only the entries they need; concat() multiplies
 * the results. project() takes a point of the z = 0 plane through the matrix, and affineFit() uses
 * it on four corners to find the closest 2D map. Methods that can fail return false and leave
 * `out` untouched.
 */
#include "platform/ui/Transform3D.h"

#include <cmath>

namespace plat::ui {

Transform3D::Transform3D() {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1 : 0;
}

Transform3D Transform3D::translation(double tx, double ty, double tz) {
  Transform3D t;
  t.m[3][0] = tx;
  t.m[3][1] = ty;
  t.m[3][2] = tz;
  return t;
}

Transform3D Transform3D::scale(double sx, double sy, double sz) {
  Transform3D t;
  t.m[0][0] = sx;
  t.m[1][1] = sy;
  t.m[2][2] = sz;
  return t;
}

Transform3D Transform3D::rotation(double angle, double x, double y, double z) {
  Transform3D t;
  const double len = std::sqrt(x * x + y * y + z * z);
  // An axis without a usable length cannot be normalised; dividing by it would fill the matrix
  // with NaN.
  if (len == 0 || !std::isfinite(len)) return t;
  x /= len;
  y /= len;
  z /= len;
  const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  // Laid out for row vectors: a quarter turn about z has m[0][1] = 1 and m[1][0] = -1, taking (1,
  // 0) to (0, 1).
  t.m[0][0] = x * x * k + c;
  t.m[0][1] = x * y * k + z * s;
  t.m[0][2] = x * z * k - y * s;
  t.m[1][0] = y * x * k - z * s;
  t.m[1][1] = y * y * k + c;
  t.m[1][2] = y * z * k + x * s;
  t.m[2][0] = z * x * k + y * s;
  t.m[2][1] = z * y * k - x * s;
  t.m[2][2] = z * z * k + c;
  return t;
}

Transform3D Transform3D::perspective(double eyeDistance) {
  Transform3D t;
  if (eyeDistance != 0) t.m[2][3] = -1.0 / eyeDistance;
  return t;
}

Transform3D Transform3D::fromAffine(const AffineTransform& a) {
  Transform3D t;
  t.m[0][0] = a.a;
  t.m[0][1] = a.b;
  t.m[1][0] = a.c;
  t.m[1][1] = a.d;
  t.m[3][0] = a.tx;
  t.m[3][1] = a.ty;
  return t;
}

// The order matters: translation(10, 0).concat(scale(2, 2)) takes x = 1 to 22, the reverse order
// to 12.
Transform3D Transform3D::concat(const Transform3D& then) const {
  Transform3D out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += m[r][k] * then.m[k][c];
      out.m[r][c] = sum;
    }
  return out;
}

bool Transform3D::isIdentity() const { return *this == Transform3D(); }

// Compared exactly, without tolerance; a z scale other than 1 also counts as not affine.
bool Transform3D::isAffine() const {
  return m[0][2] == 0 && m[0][3] == 0 && m[1][2] == 0 && m[1][3] == 0 && m[2][0] == 0 && m[2][1] == 0 &&
         m[2][2] == 1 && m[2][3] == 0 && m[3][2] == 0 && m[3][3] == 1;
}

// Drops the z and perspective entries without checking, so it is exact only when isAffine() holds.
AffineTransform Transform3D::affine() const { return {m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]}; }

bool Transform3D::project(double x, double y, image::Point& out) const {
  const double px = x * m[0][0] + y * m[1][0] + m[3][0];
  const double py = x * m[0][1] + y * m[1][1] + m[3][1];
  const double w = x * m[0][3] + y * m[1][3] + m[3][3];
  // Written as a negation so that a NaN is refused too.
  if (!(w > 0)) return false;
  out = {px / w, py / w};
  return true;
}

bool Transform3D::affineFit(const image::Rect& rect, AffineTransform& out) const {
  // Exact, and works for an empty rectangle, which the fit below cannot solve.
  if (isAffine()) {
    out = affine();
    return true;
  }
  const double xs[4] = {rect.origin.x, rect.origin.x + rect.size.width, rect.origin.x,
                        rect.origin.x + rect.size.width};
  const double ys[4] = {rect.origin.y, rect.origin.y, rect.origin.y + rect.size.height,
                        rect.origin.y + rect.size.height};
  image::Point p[4];
  for (int i = 0; i < 4; ++i)
    if (!project(xs[i], ys[i], p[i])) return false;
  // Normal equations of [x y 1] * [a b; c d; tx ty] = [px py] over the corners.
  double n[3][3] = {}, rx[3] = {}, ry[3] = {};
  // Each output axis has three unknowns and four corners, so the sums are over all corners; both
  // axes share the matrix n and its determinant.
  for (int i = 0; i < 4; ++i) {
    const double v[3] = {xs[i], ys[i], 1};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) n[r][c] += v[r] * v[c];
      rx[r] += v[r] * p[i].x;
      ry[r] += v[r] * p[i].y;
    }
  }
  const double det = n[0][0] * (n[1][1] * n[2][2] - n[1][2] * n[2][1]) -
                     n[0][1] * (n[1][0] * n[2][2] - n[1][2] * n[2][0]) +
                     n[0][2] * (n[1][0] * n[2][1] - n[1][1] * n[2][0]);
  // Zero when the corners do not span an area: with width 0 at x = 0, the first row of n is all
  // zeros.
  if (det == 0 || !std::isfinite(det)) return false;
  // Cramer's rule: unknown k is the determinant with column k replaced by b, over det.
  auto solve = [&](const double b[3], double x[3]) {
    for (int k = 0; k < 3; ++k) {
      double mk[3][3];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) mk[r][c] = c == k ? b[r] : n[r][c];
      x[k] = (mk[0][0] * (mk[1][1] * mk[2][2] - mk[1][2] * mk[2][1]) -
              mk[0][1] * (mk[1][0] * mk[2][2] - mk[1][2] * mk[2][0]) +
              mk[0][2] * (mk[1][0] * mk[2][1] - mk[1][1] * mk[2][0])) /
             det;
    }
  };
  double sx[3], sy[3];
  solve(rx, sx);
  solve(ry, sy);
  // sx holds a, c, tx and sy holds b, d, ty, hence the interleaving.
  out = {sx[0], sy[0], sx[1], sy[1], sx[2], sy[2]};
  return true;
}

bool operator==(const Transform3D& x, const Transform3D& y) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (x.m[r][c] != y.m[r][c]) return false;
  return true;
}

}  // namespace plat::ui
