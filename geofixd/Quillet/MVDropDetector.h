// MVDropDetector: notices a drop of the device from the accelerometer: a
// stretch of free fall (the magnitude spread of the last five samples below
// 0.7 g) ended within 0.503 s by a hard impact (above 25 g).
//
// Contract:
//  - update(x, y, z, interval) takes one sample (g) and the microseconds
//    since the previous one; it returns the falling time (µs) of a drop
//    found at this sample, 0 while falling or idle.
//  - States: 0 idle, 1 falling (the falling time grows by each interval; it
//    gives up past 3 s), 2 landed (quiet for 600 s of sample time, then
//    idle). While landed every update returns the falling time until the
//    owner clears it (clearFallingTime), as the emulator does on a report.
//  - A sample with a non-finite axis is skipped (logged at most once a
//    minute); its interval is added to the next sample's.
//  - No allocation; no locking.
//
//   MVDropDetector drops;
//   if (uint32_t us = drops.update(x, y, z, interval)) { report(us); drops.clearFallingTime(); }
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVNonFiniteSampleLog.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

class MVDropDetector {
 public:
  enum State : int32_t { kIdle = 0, kFalling = 1, kLanded = 2 };
  static constexpr float kFreeFallSpread = 0.7f;      // g
  static constexpr float kImpactSpread = 25.f;         // g
  static constexpr uint32_t kLongestDrop = 503000;     // µs
  static constexpr uint32_t kGiveUp = 3000000;         // µs
  static constexpr uint32_t kLandedQuiet = 600000000;  // µs

  MVDropDetector() = default;

  void reset();
  uint32_t update(float x, float y, float z, uint32_t interval);
  void clearFallingTime() { fFallingTime = 0; }

  int32_t state() const { return fState; }
  uint32_t fallingTime() const { return fFallingTime; }
  uint32_t landedTime() const { return fLandedTime; }
  // mean + 5 standard deviations of the last five magnitudes.
  float spread() const { return fSpread; }

 private:
  int32_t fState = kIdle;
  uint32_t fFallingTime = 0;
  uint32_t fLandedTime = 0;
  MVRunningBuffer<float, 5> fMagnitudes;
  float fSpread = 0.f;
  uint32_t fSkippedInterval = 0;
  MVNonFiniteSampleLog fSkipped{"MVDropDetector"};
};
