// GXMedianFilter<T>: the last N samples, kept also in sorted order, giving
// median, minimum and maximum in about n/2 steps.
//
// Contract:
//  - Insert and evict are logarithmic (an ordered multiset). A new value goes
//    after every equal value already held; eviction removes exactly the
//    element that the oldest add inserted, not merely an equal one.
//  - The median of n values is the element at sorted index floor(n * 0.5):
//    the middle one for odd n, the upper middle one for even n (no
//    averaging). Before the window fills, n is the number added so far.
//  - getMedian never asserts: an empty window or an unknown kind answers
//    false and leaves the result untouched.
//  - No locking: an instance belongs to the one silo or thread that owns it.
//
//   GXMedianFilter<float> filter(5);
//   for (float v : {5.f, 1.f, 4.f, 2.f}) filter.addSample(v);
//   float median;
//   if (filter.getMedian(GXMedianFilter<float>::kMedian, median)) ...  // 4
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <set>

template <typename T>
class GXMedianFilter {
 public:
  // Kinds of getMedian.
  static constexpr int kMaximum = 0;
  static constexpr int kMinimum = 1;
  static constexpr int kMedian = 2;

  explicit GXMedianFilter(uint64_t windowSize = 0) : windowSize_(windowSize) {}
  // Copies rebuild the arrival positions: they point into the copy's own set.
  GXMedianFilter(const GXMedianFilter& other) : windowSize_(other.windowSize_) { copyFrom(other); }
  GXMedianFilter& operator=(const GXMedianFilter& other) {
    if (this != &other) {
      windowSize_ = other.windowSize_;
      copyFrom(other);
    }
    return *this;
  }
  virtual ~GXMedianFilter() = default;

  void addSample(const T& value) {
    // multiset::insert places the value at the upper end of its equal range.
    arrivals_.push_back(sorted_.insert(value));
    if (arrivals_.size() > windowSize_) {
      sorted_.erase(arrivals_.front());
      arrivals_.pop_front();
    }
  }

  // kind 0: largest, 1: smallest, 2: median. False (result untouched) when
  // empty or for any other kind.
  bool getMedian(int kind, T& result) const {
    if (sorted_.empty()) return false;
    switch (kind) {
      case kMaximum:
        result = *sorted_.rbegin();
        return true;
      case kMinimum:
        result = *sorted_.begin();
        return true;
      case kMedian: {
        const uint64_t n = sorted_.size();
        const float half = static_cast<float>(static_cast<double>(n) * 0.5);
        uint64_t k = static_cast<uint64_t>(half);
        k = std::min<uint64_t>(k, n - 1);
        result = *std::next(sorted_.begin(), static_cast<std::ptrdiff_t>(k));
        return true;
      }
      default:
        return false;
    }
  }

  uint64_t size() const { return sorted_.size(); }
  uint64_t getWindowSize() const { return windowSize_; }
  // Changes the window without emptying it; a smaller window sheds one old
  // sample per later add.
  void setWindowSize(uint64_t windowSize) { windowSize_ = windowSize; }

  void reset() {
    arrivals_.clear();
    sorted_.clear();
  }

 private:
  using Position = typename std::multiset<T>::iterator;

  void copyFrom(const GXMedianFilter& other) {
    reset();
    // Replaying the arrivals in order reproduces both the sorted order among
    // equals and the arrival positions.
    for (const Position& p : other.arrivals_) arrivals_.push_back(sorted_.insert(*p));
  }

  uint64_t windowSize_;
  std::deque<Position> arrivals_;
  std::multiset<T> sorted_;
};

extern template class GXMedianFilter<float>;
extern template class GXMedianFilter<double>;
