// MVRunningBuffer3d<N>: one window of three-axis accelerometer samples at one
// rate: the newest sample's time (microseconds, motion time base), the sample
// period and rate, and a running buffer per axis. Complete when x holds N.
//
//   MVRunningBuffer3d<256> window;   // 100 samples per second by default
//   window.x.push(0.f); window.y.push(0.f); window.z.push(-1.f);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVRunningBuffer.h"

template <size_t N>
struct MVRunningBuffer3d {
  uint64_t timestamp = 0;
  int64_t samplePeriod = 10000;
  int32_t sampleRate = 100;
  MVRunningBuffer<float, N> x;
  MVRunningBuffer<float, N> y;
  MVRunningBuffer<float, N> z;

  // Empties the axes; the time and the rate stay.
  void reset() {
    x.clear();
    y.clear();
    z.clear();
  }
  bool isComplete() const { return x.size() == N; }
};
