// MVVectorBufferBase<T, C, N>: a window of the last N vectors of C components.
//
// Contract:
//  - back() is the newest vector, operator[](i) vector i from the oldest;
//    back() on an empty buffer and an index at or above size() are reported
//    (library check) and read inside the storage.
//  - getWindowSum(first, last) and getWindowVariance(first, last): per
//    component over vectors first to last - 1 (population variance).
//  - indexOfMax/indexOfMin(first, last, component): strict comparison, the
//    first extreme wins.
//
//   MVVectorBufferBase<float, 3, 64> gyro;
//   gyro.push(MVVector<float, 3>{{0.f, 0.f, 1.f}});
#pragma once

#include <cstddef>

#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVVector.h"

template <typename T, size_t C, size_t N>
class MVVectorBufferBase {
 public:
  using Vector = MVVector<T, C>;

  void push(const Vector& v) { fSamples.push(v); }
  size_t size() const { return fSamples.size(); }
  bool empty() const { return fSamples.empty(); }
  void clear() { fSamples.clear(); }

  const Vector& back() const {
    MV_CHECK(!empty(), "back() on empty buffer.");
    return fSamples[empty() ? 0 : size() - 1];
  }
  const Vector& operator[](size_t i) const {
    MV_CHECK(i < size(), "out of buffer range %zu.", i);
    return fSamples[i < fSamples.capacity() ? i : 0];
  }

  Vector getWindowSum(size_t first, size_t last) const {
    Vector s;
    for (size_t i = first; i < last; ++i)
      for (size_t c = 0; c < C; ++c) s[c] += fSamples[i][c];
    return s;
  }
  Vector getWindowVariance(size_t first, size_t last) const {
    Vector var;
    if (last <= first) return var;
    const T n = static_cast<T>(last - first);
    Vector mean = getWindowSum(first, last);
    for (size_t c = 0; c < C; ++c) mean[c] /= n;
    for (size_t i = first; i < last; ++i)
      for (size_t c = 0; c < C; ++c) {
        const T d = fSamples[i][c] - mean[c];
        var[c] += d * d;
      }
    for (size_t c = 0; c < C; ++c) var[c] /= n;
    return var;
  }
  size_t indexOfMax(size_t first, size_t last, size_t component) const {
    size_t best = first;
    for (size_t i = first + 1; i < last; ++i)
      if (fSamples[i][component] > fSamples[best][component]) best = i;
    return best;
  }
  size_t indexOfMin(size_t first, size_t last, size_t component) const {
    size_t best = first;
    for (size_t i = first + 1; i < last; ++i)
      if (fSamples[i][component] < fSamples[best][component]) best = i;
    return best;
  }

 private:
  MVQueue<Vector, N> fSamples;
};
