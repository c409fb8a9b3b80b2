// MVRunningBuffer<T, N>: the motion library's running buffer of the last N
// samples (a height or a vertical rate per pressure sample), in inline
// storage. Only the ring itself exists yet: construction, adding, reading
// and emptying.
//
//   MVRunningBuffer<float, 6> heights;
//   heights.push(12.5f);
#pragma once

#include "geofixd/Quillet/MVRingBuffer.h"

template <typename T, size_t N>
class MVRunningBuffer : public MVRingBuffer<T, N> {};
