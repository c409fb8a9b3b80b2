// GXVector3d<T>: a three-component vector (x, y, z), a plain value.
//
// No invariants; copied by value; no locking.
//
//   GXVector3d<float> v(1, 0, 0);
//   float len = v.length();
//   GXVector3d<float> unit = GXVector3d<float>(3, 0, 4).normalized();  // (0.6, 0, 0.8)
#pragma once

#include <cmath>

template <typename T>
struct GXVector3d {
  T x{};
  T y{};
  T z{};

  GXVector3d() = default;
  GXVector3d(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

  T dot(const GXVector3d& o) const { return x * o.x + y * o.y + z * o.z; }
  GXVector3d cross(const GXVector3d& o) const {
    return GXVector3d(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
  }
  T length() const { return std::sqrt(dot(*this)); }
  // The unit vector in float (x^2 + y^2 summed first, then z^2); a zero
  // vector, or one whose length is not a number, comes back unchanged.
  GXVector3d<float> normalized() const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    const float len = std::sqrt((fx * fx + fy * fy) + fz * fz);
    if (len > 0) return GXVector3d<float>(fx / len, fy / len, fz / len);
    return GXVector3d<float>(fx, fy, fz);
  }
  // normalized() in place. The zero vector stays as it is rather than
  // becoming three NaNs, which would poison a filter that keeps it.
  void normalize() {
    const GXVector3d<float> unit = normalized();
    *this = GXVector3d(static_cast<T>(unit.x), static_cast<T>(unit.y), static_cast<T>(unit.z));
  }
};
