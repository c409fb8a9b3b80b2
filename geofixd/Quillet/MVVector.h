// MVVector<T, C>: the motion library's fixed-size vector of C components.
//
//   MVVector<float, 3> g{0.f, 0.f, -1.f};
//   float down = g[2];
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

template <typename T, size_t C>
struct MVVector {
  std::array<T, C> v{};

  T& operator[](size_t i) { return v[i]; }
  const T& operator[](size_t i) const { return v[i]; }
  static constexpr size_t size() { return C; }

  T dot(const MVVector& o) const {
    T s = T(0);
    for (size_t i = 0; i < C; ++i) s += v[i] * o.v[i];
    return s;
  }
  T norm() const { return std::sqrt(dot(*this)); }
  // In place; a zero vector stays zero.
  void normalize() {
    const T n = norm();
    if (n > T(0))
      for (T& c : v) c /= n;
  }
};

template <typename T>
MVVector<T, 3> cross(const MVVector<T, 3>& a, const MVVector<T, 3>& b) {
  return MVVector<T, 3>{{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
