// MVRunningBuffer<T, N>: the motion library's window of the last N samples
// (a height or a vertical rate per pressure sample), in inline storage, with
// a cached mean and variance.
//
// Contract:
//  - push writes after the newest sample; a full window drops the oldest.
//    Every push and reset marks the statistics dirty; they are recomputed
//    only by updateStatistics, which clears the mark: the mean (0 for an
//    empty window) and the variance, the mean of the squared deviations
//    (divided by the count) once three or more samples are held, else 0.
//  - Resetting fSamples alone (as its owners may) empties the window but
//    leaves the mark and the cached statistics as they were.
//  - getMean and getVariance recompute first when the mark is set; clear
//    empties fSamples only (as reset of fSamples does).
//  - findMax and findMin scan from the oldest, the first extreme winning; on
//    an empty window they report (library check) and return the slot the
//    head names.
//  - A plain value; no locking.
//
//   MVRunningBuffer<float, 256> window;
//   window.push(0.5f);
//   if (window.isDirty()) window.updateStatistics();
//   float m = window.mean();
#pragma once

#include <cstddef>
#include <type_traits>

#include "geofixd/Quillet/MVQueue.h"

template <typename T, size_t N>
class MVRunningBuffer {
 public:
  // The statistics of whole-number samples are fractions all the same.
  using Stat = std::conditional_t<std::is_integral_v<T>, float, T>;

  void push(const T& value) {
    fSamples.push(value);
    fDirty = true;
  }
  size_t size() const { return fSamples.size(); }
  static constexpr size_t capacity() { return N; }
  bool empty() const { return fSamples.empty(); }
  bool full() const { return fSamples.full(); }
  const T& operator[](size_t i) const { return fSamples[i]; }
  void reset() {
    fSamples.reset();
    fDirty = true;
  }

  size_t getNumSamples() const { return fSamples.size(); }
  void clear() { fSamples.clear(); }

  const T& findMax() const {
    MV_CHECK_AS(fSamples.size() != 0, "fSamples.size() != 0", "%s", "");
    const T* best = &fSamples[0];
    fSamples.forEach([&](const T& v) {
      if (v > *best) best = &v;
    });
    return *best;
  }
  const T& findMin() const {
    MV_CHECK_AS(fSamples.size() != 0, "fSamples.size() != 0", "%s", "");
    const T* best = &fSamples[0];
    fSamples.forEach([&](const T& v) {
      if (v < *best) best = &v;
    });
    return *best;
  }
  Stat getMean() {
    if (fDirty) updateStatistics();
    return fMean;
  }
  Stat getVariance() {
    if (fDirty) updateStatistics();
    return fVariance;
  }

  void updateStatistics() {
    const size_t n = fSamples.size();
    // Four partial sums: the scans run once per processing step over whole
    // windows, and one chain of dependent additions would bound them.
    double sum = 0;
    fSamples.forEachRun([&](const T* v, size_t count) { sum += sumOf(v, count, [](double x) { return x; }); });
    fMean = n == 0 ? Stat(0) : n == 1 ? static_cast<Stat>(fSamples[0]) : static_cast<Stat>(sum / static_cast<double>(n));
    fVariance = Stat(0);
    if (n >= 3) {
      double squares = 0;
      const double mean = fMean;
      fSamples.forEachRun([&](const T* v, size_t count) {
        squares += sumOf(v, count, [mean](double x) { return (x - mean) * (x - mean); });
      });
      fVariance = static_cast<Stat>(squares / static_cast<double>(n));
    }
    fDirty = false;
  }
  Stat mean() const { return fMean; }
  Stat variance() const { return fVariance; }
  bool isDirty() const { return fDirty; }

  MVQueue<T, N> fSamples;

 private:
  template <typename G>
  static double sumOf(const T* v, size_t count, G g) {
    double lanes[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
      for (size_t l = 0; l < 4; ++l) lanes[l] += g(static_cast<double>(v[i + l]));
    for (; i < count; ++i) lanes[0] += g(static_cast<double>(v[i]));
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  }

  Stat fMean = Stat(0);
  Stat fVariance = Stat(0);
  bool fDirty = true;
};
