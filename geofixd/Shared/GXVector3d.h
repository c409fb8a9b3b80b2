// GXVector3d<T>: a three-component vector (x, y, z), a plain value.
//
// No invariants; copied by value; no locking.
//
//   GXVector3d<float> v(1, 0, 0);
//   float len = v.length();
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
};
