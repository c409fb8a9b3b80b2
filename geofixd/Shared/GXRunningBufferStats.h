// GXRunningBufferStats<T>: a sliding window of the last N samples with a
// running sum and a running sum of squares.
//
// Contract:
//  - The window never holds more than windowSize samples; adding to a full
//    window evicts the oldest first. Window 0 keeps nothing.
//  - Both sums are updated incrementally on every add and eviction, so mean
//    and variance are O(1) and floating-point drift over long runs is
//    accepted. They are recomputed from the window only when one is not
//    finite after an eviction: subtraction cannot take a NaN or infinite
//    sample (or an overflow) back out, and the window no longer holds it.
//    For int the sums are 32-bit and wrap around on overflow; int users
//    read only the samples.
//  - Mean, variance and standard deviation of an empty window are 0;
//    getMin/getMax on an empty window are broken invariants (assertion).
//  - No locking: an instance belongs to the one silo or thread that owns it.
//
//   GXRunningBufferStats<float> stats(3);
//   for (float v : {1.f, 2.f, 3.f, 4.f}) stats.addSample(v);   // holds 2, 3, 4
//   float mean = stats.getMean();                               // 3
//   float var = stats.getVariance();                            // 1
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <type_traits>

#include "geofixd/Shared/GXLogInterface.h"

namespace gx_running_stats_detail {

// Integer sums wrap (two's complement) instead of overflowing.
template <typename T>
inline T add(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
  } else {
    return a + b;
  }
}
template <typename T>
inline T sub(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
  } else {
    return a - b;
  }
}
template <typename T>
inline T mul(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
  } else {
    return a * b;
  }
}

}  // namespace gx_running_stats_detail

template <typename T>
class GXRunningBufferStats {
 public:
  GXRunningBufferStats() = default;
  explicit GXRunningBufferStats(uint64_t windowSize) : windowSize_(windowSize) {}
  GXRunningBufferStats(const GXRunningBufferStats&) = default;
  GXRunningBufferStats& operator=(const GXRunningBufferStats&) = default;
  virtual ~GXRunningBufferStats() = default;

  // Appends the sample; evicts the oldest (and its share of both sums) when
  // the window overflows; then adds the sample's share.
  void addSample(const T& sample) {
    namespace d = gx_running_stats_detail;
    samples_.push_back(sample);
    if (samples_.size() > windowSize_) {
      const T oldest = samples_.front();
      sum_ = d::sub(sum_, oldest);
      sumOfSquares_ = d::sub(sumOfSquares_, d::mul(oldest, oldest));
      samples_.pop_front();
      if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(sum_) || !std::isfinite(sumOfSquares_)) return recomputeSums();
      }
    }
    sum_ = d::add(sum_, sample);
    sumOfSquares_ = d::add(sumOfSquares_, d::mul(sample, sample));
  }
  // The same as addSample, under the name some callers use.
  void push(const T& sample) { addSample(sample); }

  // sum / count (count converted to T); 0 when empty.
  T getMean() const {
    if (samples_.empty()) return T(0);
    const T n = static_cast<T>(samples_.size());
    if constexpr (std::is_integral_v<T>) {
      if (n <= 0) return T(0);  // a count beyond the type's range
    }
    return sum_ / n;
  }

  // Sample variance from the running sums, in T's arithmetic:
  // (n * sumSq - sum^2) / (n * (n - 1)); 0 below two samples or when
  // rounding makes the numerator negative.
  T getVariance() const {
    namespace d = gx_running_stats_detail;
    const uint64_t count = samples_.size();
    if (count < 2) return T(0);
    const T n = static_cast<T>(count);
    const T num = d::sub(d::mul(n, sumOfSquares_), d::mul(sum_, sum_));
    if (num < T(0)) return T(0);
    const T den = static_cast<T>(count * (count - 1));
    if constexpr (std::is_integral_v<T>) {
      if (den <= 0) return T(0);
    }
    return num / den;
  }

  T getStandardDeviation() const {
    const T variance = getVariance();
    if (variance == T(0)) return T(0);
    if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(std::sqrt(static_cast<double>(variance)));
    } else {
      return std::sqrt(variance);
    }
  }

  // Largest / smallest sample (the earliest among equals). The window must
  // not be empty.
  T getMax() const {
    // The record keeps the location that crash triage knows this check by.
    if (samples_.empty()) GXAssertFailed("Daemon/Utilities/GXRunningBufferStats.h", 168, __PRETTY_FUNCTION__);
    return *std::max_element(samples_.begin(), samples_.end());
  }
  T getMin() const {
    if (samples_.empty()) GXAssertFailed("Daemon/Utilities/GXRunningBufferStats.h", 174, __PRETTY_FUNCTION__);
    return *std::min_element(samples_.begin(), samples_.end());
  }

  uint64_t size() const { return samples_.size(); }
  uint64_t getWindowSize() const { return windowSize_; }
  bool isFull() const { return samples_.size() >= windowSize_; }
  T getSum() const { return sum_; }
  T getSumOfSquares() const { return sumOfSquares_; }
  // The window's samples, oldest first.
  const std::deque<T>& getSamples() const { return samples_; }

  // Empties the window and zeroes both sums; windowSize stays.
  void reset() {
    samples_.clear();
    sum_ = T(0);
    sumOfSquares_ = T(0);
  }
  // A new window size, starting empty.
  void setWindowSize(uint64_t windowSize) {
    windowSize_ = windowSize;
    reset();
  }

 private:
  // From the window as it stands, the newest sample included.
  void recomputeSums() {
    sum_ = T(0);
    sumOfSquares_ = T(0);
    for (const T& s : samples_) {
      sum_ += s;
      sumOfSquares_ += s * s;
    }
  }

  uint64_t windowSize_ = 0;
  T sum_ = T(0);
  T sumOfSquares_ = T(0);
  std::deque<T> samples_;
};

extern template class GXRunningBufferStats<int>;
extern template class GXRunningBufferStats<float>;
extern template class GXRunningBufferStats<double>;
