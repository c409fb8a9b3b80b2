// GXMedianFilter<T>: the last N samples, kept also in sorted order, giving
// median, minimum and maximum in constant time.
//
// Contract:
//  - Insert and evict are logarithmic (an ordered set). A new value goes
//    after every equal value already held; eviction removes exactly the
//    element that the oldest add inserted, not merely an equal one. The
//    median's position is followed through every insert and eviction.
//  - The median of n values is the element at sorted index floor(n * 0.5):
//    the middle one for odd n, the upper middle one for even n (no
//    averaging). Before the window fills, n is the number added so far.
//  - NaN samples sort after every number (they count as the largest).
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
    insert(value);
    // More than one only after the window was made smaller.
    while (arrivals_.size() > windowSize_) eraseOldest();
    recentre();
  }

  // kind 0: largest, 1: smallest, 2: median. False (result untouched) when
  // empty or for any other kind.
  bool getMedian(int kind, T& result) const {
    if (sorted_.empty()) return false;
    switch (kind) {
      case kMaximum:
        result = sorted_.rbegin()->value;
        return true;
      case kMinimum:
        result = sorted_.begin()->value;
        return true;
      case kMedian:
        result = middle_->value;
        return true;
      default:
        return false;
    }
  }

  uint64_t size() const { return sorted_.size(); }
  uint64_t getWindowSize() const { return windowSize_; }
  // Changes the window without emptying it; after a smaller one the next add
  // drops the oldest samples that no longer fit.
  void setWindowSize(uint64_t windowSize) { windowSize_ = windowSize; }

  void reset() {
    arrivals_.clear();
    sorted_.clear();
    middle_ = sorted_.end();
    middleIndex_ = 0;
  }

 private:
  // Equal values keep their arrival order: a new value sorts after every
  // equal one, and eviction can tell equal values apart.
  struct Entry {
    T value;
    uint64_t arrival;
  };
  // NaN (a sensor gone bad) sorts after every number and equal to itself;
  // compared with < alone it would be "equal" to all values, which is no
  // order at all and lets the tree and the tracked median disagree.
  static bool valueBefore(const T& a, const T& b) {
    if (a != a) return false;
    if (b != b) return true;
    return a < b;
  }
  struct Before {
    bool operator()(const Entry& a, const Entry& b) const {
      if (valueBefore(a.value, b.value)) return true;
      if (valueBefore(b.value, a.value)) return false;
      return a.arrival < b.arrival;
    }
  };
  using Position = typename std::set<Entry, Before>::iterator;

  // The sorted index of the median of n values: floor(n * 0.5).
  static uint64_t medianIndex(uint64_t n) {
    const float half = static_cast<float>(static_cast<double>(n) * 0.5);
    return std::min<uint64_t>(static_cast<uint64_t>(half), n - 1);
  }

  void insert(const T& value) {
    const Position p = sorted_.insert(Entry{value, nextArrival_++}).first;
    arrivals_.push_back(p);
    if (sorted_.size() == 1) {
      middle_ = p;
      middleIndex_ = 0;
    } else if (Before{}(*p, *middle_)) {
      ++middleIndex_;
    }
  }

  void eraseOldest() {
    const Position p = arrivals_.front();
    arrivals_.pop_front();
    if (p == middle_) {
      const Position next = std::next(middle_);
      if (next != sorted_.end()) {
        middle_ = next;  // it takes the erased one's index
      } else if (middle_ != sorted_.begin()) {
        middle_ = std::prev(middle_);
        --middleIndex_;
      } else {
        middle_ = sorted_.end();
        middleIndex_ = 0;
      }
    } else if (Before{}(*p, *middle_)) {
      --middleIndex_;
    }
    sorted_.erase(p);
  }

  // Moves the middle position to the median's index (a step or two).
  void recentre() {
    if (sorted_.empty()) return;
    const uint64_t target = medianIndex(sorted_.size());
    for (; middleIndex_ < target; ++middleIndex_) ++middle_;
    for (; middleIndex_ > target; --middleIndex_) --middle_;
  }

  void copyFrom(const GXMedianFilter& other) {
    reset();
    // Replaying the arrivals in order reproduces both the sorted order among
    // equals and the arrival positions.
    for (const Position& p : other.arrivals_) {
      insert(p->value);
      recentre();
    }
  }

  uint64_t windowSize_;
  uint64_t nextArrival_ = 0;
  std::deque<Position> arrivals_;
  std::set<Entry, Before> sorted_;
  // The element at sorted index middleIndex_, kept at the median's index.
  Position middle_ = sorted_.end();
  uint64_t middleIndex_ = 0;
};

extern template class GXMedianFilter<float>;
extern template class GXMedianFilter<double>;
