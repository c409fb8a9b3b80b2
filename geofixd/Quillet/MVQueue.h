// MVQueue<T, N>: the motion library's fixed-capacity queue (smoothed step
// counts) in inline storage. Only the ring itself exists yet: construction,
// adding, reading and emptying.
//
//   MVQueue<int32_t, 6> steps;
//   steps.push(120);
#pragma once

#include "geofixd/Quillet/MVRingBuffer.h"

template <typename T, size_t N>
class MVQueue : public MVRingBuffer<T, N> {};
