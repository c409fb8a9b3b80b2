// GXRunningMaximum<T>: the largest of the last m values added, never below
// an initial value.
//
// Contract:
//  - Adding appends the value and drops the oldest when more than m are
//    held. A value above the current maximum becomes the maximum; otherwise
//    the maximum ages by one, and when it is m values old it is recomputed
//    from the initial value and the values held (the oldest of equal
//    largest ones), with the age that value has.
//  - setWindowSize changes m and restarts the maximum at the initial value;
//    the values held stay until the next add trims them to the window.
//  - reset empties the window and restarts the maximum.
//  - No locking: an instance belongs to its owner's silo or thread.
//
//   GXRunningMaximum<float> max(3);
//   for (float v : {5.f, 1.f, 2.f, 3.f}) max.addValue(v);
//   float m = max.getMaximum();   // 3: the 5 has left the window
#pragma once

#include <cstdint>
#include <deque>

template <typename T>
class GXRunningMaximum {
 public:
  explicit GXRunningMaximum(uint64_t windowSize, T initialValue = T(0))
      : windowSize_(windowSize), initialValue_(initialValue), maximum_(initialValue) {}

  void addValue(const T& value) {
    values_.push_back(value);
    while (values_.size() > windowSize_) values_.pop_front();
    if (value > maximum_) {
      maximum_ = value;
      age_ = 0;
      return;
    }
    if (++age_ >= windowSize_) recompute();
  }

  // The motion statistics' names for the same two steps.
  void addSample(const T& sample) { addValue(sample); }
  void rescan() { recompute(); }

  T getMaximum() const { return maximum_; }
  uint64_t getWindowSize() const { return windowSize_; }
  uint64_t size() const { return values_.size(); }

  void setWindowSize(uint64_t windowSize) {
    windowSize_ = windowSize;
    restartMaximum();
  }

  void reset() {
    values_.clear();
    restartMaximum();
  }

 private:
  void restartMaximum() {
    maximum_ = initialValue_;
    age_ = 0;
  }

  void recompute() {
    restartMaximum();
    const uint64_t n = values_.size();
    for (uint64_t i = 0; i < n; ++i) {
      if (values_[i] > maximum_) {
        maximum_ = values_[i];
        age_ = n - 1 - i;
      }
    }
  }

  uint64_t windowSize_;
  T initialValue_;
  T maximum_;
  uint64_t age_ = 0;
  std::deque<T> values_;
};

// No extern template declaration: users outside gx_network (the field
// statistics in gx_location) instantiate it themselves, since gx_location does
// not link gx_network; without inlining (clang -O3) the call was left unresolved.
