// MVFlightsCounter: the floors counter's state, its construction and its
// reset. Height tracking and floor counting come with the motion activity
// subsystem; what exists here is what the coprocessor emulator builds and
// restarts.
//
// Contract:
//  - Construction leaves every buffer empty, the state level and every
//    count 0.
//  - reset empties the buffers and clears the state machine, the largest
//    ascent and descent and the pending parts of a floor, and keeps the
//    whole floors counted and the two first-sample flags (the owner sets
//    those just before it resets, so each path starts afresh).
//  - No locking: the counter belongs to its owner.
//
//   MVFlightsCounter counter;
//   counter.fFirstSteppingSample = counter.fFirstPressureSample = true;
//   counter.reset();
//   int32_t up = counter.getFloorsAscended();
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

class MVFlightsCounter {
 public:
  enum FlightState : int32_t { kLevel = 0, kAscending = 1, kDescending = -1 };
  static constexpr size_t kBufferLength = 6;
  static constexpr size_t kVerticalRateLength = 17;
  static constexpr float kFloorHeight = 3.4f;  // metres

  MVFlightsCounter() = default;

  void reset();
  // Both pending parts of a floor become 0; nothing else changes.
  void clearPendingFloors();

  // Whole floors plus the largest ascent (descent) of the current state in
  // floors, truncated.
  int32_t getFloorsAscended() const;
  int32_t getFloorsDescended() const;

  // Set by the owner before a reset so that each path starts afresh.
  bool fFirstSteppingSample = false;
  bool fFirstPressureSample = false;

 protected:
  MVRunningBuffer<float, kBufferLength> fHeights;  // the stepping path
  MVQueue<int32_t, kBufferLength> fStepCounts;     // smoothed
  MVRunningBuffer<float, kBufferLength> fPressureHeights;  // the pressure-only path
  MVRunningBuffer<float, kVerticalRateLength> fVerticalRates;
  int32_t fState = kLevel;
  int32_t fStepping = 0;
  bool fFastRate = false;
  int32_t fPreviousStepCount = 0;
  int32_t fStepCountAtStateEntry = 0;
  int32_t fHoldCount = 0;
  int32_t fSteppingOnCount = 0;
  int32_t fSteppingOffCount = 0;
  int32_t fSamplesSinceStateEntry = 0;
  int32_t fSamplesInLevel = 0;
  float fReferenceHeight = 0.f;  // metres, at state entry
  float fLargestAscent = 0.f;
  float fLargestDescent = 0.f;
  float fLastHeightDifference = 0.f;
  float fPreviousHeightDifference = 0.f;
  int32_t fFloorsAscended = 0;
  int32_t fFloorsDescended = 0;
  float fPendingAscent = 0.f;  // metres short of the next whole floor
  float fPendingDescent = 0.f;
};
