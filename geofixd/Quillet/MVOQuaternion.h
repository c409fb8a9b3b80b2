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
//   float r = q.normalize();                     // (0, 0, 0, 1), r == 2
//   GXVector3d<float> down = q.gravityVector();  // (0, 0, -1)
//   GXVector3d<float> north = q.northVector();   // (1, 0, 0)
#pragma once

#include <cmath>

#include "geofixd/Quillet/MVLibraryCheck.h"
#include "geofixd/Quillet/MVMatrix.h"
#include "geofixd/Quillet/MVVector.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXVector3d.h"

struct MVOQuaternion {
  float x = 0.f;
  float y = 0.f;
  float z = 0.f;
  float w = 1.f;

  // Makes the quaternion a unit one in place and returns the norm it had. A
  // norm already within one float step (2^-23) of 1 is left alone, so
  // repeated calls do not drift; a zero quaternion, which has no direction,
  // becomes the identity (0, 0, 0, 1). The norm is taken in double: the
  // squares of floats beyond about 1.8e19 (or below about 1e-23) would
  // overflow (underflow) in float.
  float normalize() {
    const double norm = std::sqrt(double(x) * x + double(y) * y + double(z) * z + double(w) * w);
    if (std::fabs(norm - 1) >= 1.1920929e-7) {
      if (norm == 0) {
        x = y = z = 0.f;
        w = 1.f;
      } else {
        x = static_cast<float>(x / norm);
        y = static_cast<float>(y / norm);
        z = static_cast<float>(z / norm);
        w = static_cast<float>(w / norm);
      }
    }
    return static_cast<float>(norm);
  }

  // The quaternion of a rotation matrix (Shepperd's method: the largest of
  // the trace and the diagonal picks the stable root).
  void fromRotationMatrix(const MVMatrix<float, 3>& m) {
    const float t = m(0, 0) + m(1, 1) + m(2, 2);
    if (t > 0.f) {
      const float s = 0.5f / std::sqrt(t + 1.f);
      w = (t + 1.f) * s;
      x = s * (m(2, 1) - m(1, 2));
      y = s * (m(0, 2) - m(2, 0));
      z = s * (m(1, 0) - m(0, 1));
    } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
      const float a = m(0, 0) - m(1, 1) - m(2, 2) + 1.f;
      const float s = 0.5f / std::sqrt(a);
      x = a * s;
      y = s * (m(0, 1) + m(1, 0));
      z = s * (m(0, 2) + m(2, 0));
      w = s * (m(2, 1) - m(1, 2));
    } else if (m(1, 1) > m(2, 2)) {
      const float a = m(1, 1) - m(0, 0) - m(2, 2) + 1.f;
      const float s = 0.5f / std::sqrt(a);
      y = a * s;
      x = s * (m(0, 1) + m(1, 0));
      w = s * (m(0, 2) - m(2, 0));
      z = s * (m(2, 1) + m(1, 2));
    } else {
      const float a = m(2, 2) - m(0, 0) - m(1, 1) + 1.f;
      const float s = 0.5f / std::sqrt(a);
      z = a * s;
      w = s * (m(1, 0) - m(0, 1));
      x = s * (m(0, 2) + m(2, 0));
      y = s * (m(2, 1) + m(1, 2));
    }
  }

  MVMatrix<float, 3> toRotationMatrix() const {
    const float ww = w * w, xx = x * x, yy = y * y, zz = z * z;
    MVMatrix<float, 3> r;
    r(0, 0) = 2.f * (ww + xx) - 1.f;
    r(0, 1) = 2.f * (x * y - w * z);
    r(0, 2) = 2.f * (x * z + w * y);
    r(1, 0) = 2.f * (x * y + w * z);
    r(1, 1) = 2.f * (ww + yy) - 1.f;
    r(1, 2) = 2.f * (y * z - w * x);
    r(2, 0) = 2.f * (x * z - w * y);
    r(2, 1) = 2.f * (y * z + w * x);
    r(2, 2) = 2.f * (ww + zz) - 1.f;
    return r;
  }

  // The attitude whose north and gravity directions in the device frame are
  // n and g (normalised here), with a covariance from the two observations'
  // weights (null: both 1). False, with a STATUS line, when n and g lie
  // within 10 degrees of each other, or when the weighted observations carry
  // no information. The matrix rows are the body-frame directions of the
  // reference x, y and z axes: north's horizontal part, the east axis n x g,
  // and up (-g), so that northVector() and gravityVector() give them back.
  static bool northAndGravity(MVVector<float, 3> n, MVVector<float, 3> g, const float* weights,
                              MVOQuaternion& out, MVMatrix<float, 3>& covariance) {
    static const float kMinSine = std::sin(10.f * static_cast<float>(M_PI) / 180.f);
    n.normalize();
    g.normalize();
    MVVector<float, 3> e = cross(n, g);
    const float sine = e.norm();
    if (sine < kMinSine) {
      GXLOG("Motion", kGXLogStatus, "n and g are too close %f\n", double(sine));
      return false;
    }
    e.normalize();
    MVVector<float, 3> m = cross(g, e);
    m.normalize();
    MVMatrix<float, 3> attitude;
    for (size_t c = 0; c < 3; ++c) {
      attitude(0, c) = m[c];
      attitude(1, c) = e[c];
      attitude(2, c) = -g[c];
    }
    out.fromRotationMatrix(attitude);
    out.normalize();

    const float w1 = weights != nullptr ? weights[0] : 1.f;
    const float w2 = weights != nullptr ? weights[1] : 1.f;
    const float lambda = std::sqrt(w1 * w1 + w2 * w2 + 2.f * w1 * w2 * sine);
    MV_CHECK(lambda != 0, "invalid weights.");
    // The weighted observation matrix w1 n n^T + w2 g g^T.
    MVMatrix<float, 3> observations;
    float squaredNorm = 0.f;
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = 0; j < 3; ++j) {
        observations(i, j) = w1 * n[i] * n[j] + w2 * g[i] * g[j];
        squaredNorm += observations(i, j) * observations(i, j);
      }
    const float kappa = lambda != 0.f ? squaredNorm / lambda : 0.f;
    if (kappa == 0.f) {
      GXLOG("Motion", kGXLogStatus, "kappa zero!\n");
      return false;
    }
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = 0; j < 3; ++j)
        covariance(i, j) = (i == j ? 1.f / lambda : 0.f) + observations(i, j) / (lambda * kappa);
    return true;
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
