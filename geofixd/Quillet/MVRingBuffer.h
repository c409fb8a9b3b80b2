// MVRingBuffer<T, N>: a fixed-capacity ring of N values with inline storage,
// the common part of the motion library's running buffers and queues.
//
// Contract:
//  - Created empty; the capacity N never changes. Adding to a full ring
//    overwrites the oldest value.
//  - reset sets the number held to 0 and both positions back to the start
//    of the storage.
//  - A plain value; no locking.
//
//   MVRingBuffer<float, 6> ring;
//   ring.push(1.f);
//   ring.reset();   // ring.size() == 0, ring.capacity() == 6
#pragma once

#include <array>
#include <cstddef>

template <typename T, size_t N>
class MVRingBuffer {
 public:
  static_assert(N > 0, "a ring holds at least one value");

  void push(const T& value) {
    storage_[tail_] = value;
    tail_ = (tail_ + 1) % N;
    if (count_ == N) {
      head_ = tail_;
    } else {
      ++count_;
    }
  }

  size_t size() const { return count_; }
  static constexpr size_t capacity() { return N; }
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == N; }
  // The i-th oldest value held.
  const T& operator[](size_t i) const { return storage_[(head_ + i) % N]; }

  void reset() {
    count_ = 0;
    head_ = 0;
    tail_ = 0;
  }

 private:
  std::array<T, N> storage_{};
  size_t head_ = 0;   // the oldest value
  size_t tail_ = 0;   // where the next value goes
  size_t count_ = 0;
};
