// MVFlightsCounter: floors climbed and descended on foot, from barometric
// heights and the step count. One floor is 3.4 m; a climb counts only when
// steep enough (0.12 m/s), with enough steps per metre (2.73 up, 3.3 down, so
// lifts and vehicles do not count) and pressure that is not noisy.
//
// Contract:
//  - addPressureSample takes every pressure sample (Pa) and returns its noise
//    value, |median slope of the last six heights| / 0.3.
//  - processSample, once per 2.56 s processing step, takes the cumulative
//    step count, the inhibit input (bit 0 on three steps in a row sets it, a
//    0 clears it) and the newest pressure; it moves the level, ascending and
//    descending states and commits whole floors when a state ends.
//  - Construction leaves every buffer empty, the state level and every
//    count 0. reset empties the buffers and clears the state machine, the
//    largest ascent and descent and the pending parts of a floor, and keeps
//    the whole floors counted and the two first-sample flags (requestReset
//    sets those just before, so each path starts afresh).
//  - Floors only grow. A non-finite pressure or height is skipped (logged at
//    most once a minute).
//  - No allocation; no locking: the counter belongs to its owner.
//
//   MVFlightsCounter counter;
//   counter.requestReset(true);
//   counter.reset();
//   counter.addPressureSample(pa);                   // 25 per second
//   counter.processSample(steps, inhibit, pa);       // every 2.56 s
//   int32_t up = counter.getFloorsAscended();
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVNonFiniteSampleLog.h"
#include "geofixd/Quillet/MVQueue.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

class MVFlightsCounter {
 public:
  enum FlightState : int32_t { kLevel = 0, kAscending = 1, kDescending = -1 };
  static constexpr size_t kBufferLength = 6;
  static constexpr size_t kVerticalRateLength = 17;
  static constexpr float kFloorHeight = 3.4f;  // metres
  static constexpr float kHalfFloor = 1.7f;
  static constexpr float kStepPeriod = 2.56f;  // seconds per processing step

  MVFlightsCounter() = default;

  void requestReset(bool flag) { fFirstSteppingSample = fFirstPressureSample = flag; }
  void reset();
  float addPressureSample(float pressure);
  void processSample(int32_t steps, int32_t inhibit, float pressure);

  bool isNoisy() const;
  // The height t seconds before the newest processing step (interpolated).
  float heightSecondsAgo(float t) const;
  float getCurrentMeanHeight() const;   // E3..E5
  float getTrailingMeanHeight() const;  // E0..E2
  int32_t state() const { return fState; }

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
  void enterAscendState();
  void enterDescendState();
  void continueAscendingState(float h);
  void continueDescendingState(float h);
  bool exitAscendState(float h, int32_t steps);
  bool exitDescendState(float h, int32_t steps);
  float computeHeightChange(int32_t steps, float h) const;
  bool isValidFlight(int32_t steps, float change) const;
  void commitAscent(float x);
  void commitDescent(float x);
  static void commit(float x, int32_t& floors, float& remainder);
  void toLevel();
  float noiseMaximum() const;
  float pressureSlopeMedian();

  MVRunningBuffer<float, kBufferLength> fHeights;  // the stepping path
  MVQueue<int32_t, kBufferLength> fStepCounts;     // smoothed
  MVRunningBuffer<float, kBufferLength> fPressureHeights;  // the pressure-only path
  MVRunningBuffer<float, kVerticalRateLength> fVerticalRates;
  // The pairwise slopes of fPressureHeights in ascending order, each with
  // the window index of its older height, and the window they were taken
  // from: when the window has only moved on by one height, the dropped
  // height's slopes leave and the new one's enter, and the median needs no
  // selection over all of them per sample.
  static constexpr size_t kSlopeCount = kBufferLength * (kBufferLength - 1) / 2;
  float fSlopes[kSlopeCount] = {};
  uint8_t fSlopeOlder[kSlopeCount] = {};
  size_t fSlopeTotal = 0;
  float fSlopeHeights[kBufferLength] = {};
  size_t fSlopeHeightCount = 0;
  int32_t fState = kLevel;
  int32_t fInhibit = 0;
  bool fNoisy = false;
  int32_t fPreviousStepCount = 0;
  int32_t fStepCountAtStateEntry = 0;
  int32_t fUndecidedCount = 0;
  int32_t fInhibitOnCount = 0;
  int32_t fInhibitOffCount = 0;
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
  MVNonFiniteSampleLog fSkipped{"MVFlightsCounter"};
};
