// MVMatrix<T, C>: the motion library's C x C matrix, row-major.
//
//   MVMatrix<float, 3> m = MVMatrix<float, 3>::identity();
//   float d = m(1, 1);
#pragma once

#include <array>
#include <cstddef>

template <typename T, size_t C>
struct MVMatrix {
  std::array<T, C * C> m{};

  T& operator()(size_t row, size_t col) { return m[row * C + col]; }
  const T& operator()(size_t row, size_t col) const { return m[row * C + col]; }

  static MVMatrix identity() {
    MVMatrix r;
    for (size_t i = 0; i < C; ++i) r(i, i) = T(1);
    return r;
  }
  MVMatrix operator*(const MVMatrix& o) const {
    MVMatrix r;
    for (size_t i = 0; i < C; ++i)
      for (size_t j = 0; j < C; ++j) {
        T s = T(0);
        for (size_t k = 0; k < C; ++k) s += (*this)(i, k) * o(k, j);
        r(i, j) = s;
      }
    return r;
  }
};
