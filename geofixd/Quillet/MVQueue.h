// MVQueue<T, N>: the motion library's fixed-capacity queue in inline
// storage (smoothed step counts, the samples of a running buffer).
//
// Contract:
//  - reset sends head and tail back to the start of the storage and the size
//    to 0; the storage is not cleared.
//  - operator[](i) is the i-th sample from the oldest; i must be below the
//    capacity: a larger index is reported as a non-fatal assertion and read
//    modulo the capacity, so it never leaves the storage.
//
//   MVQueue<int32_t, 6> steps;
//   steps.push(120);
#pragma once

#include "geofixd/Quillet/MVRingBuffer.h"
#include "geofixd/Shared/GXLogInterface.h"

template <typename T, size_t N>
class MVQueue : public MVRingBuffer<T, N> {
 public:
  static constexpr size_t fCapacity = N;

  const T& operator[](size_t i) const {
    if (i >= fCapacity) GXASSERT_REPORT_AT(__FILE__, __LINE__, "i < fCapacity");
    return MVRingBuffer<T, N>::operator[](i);
  }
};
