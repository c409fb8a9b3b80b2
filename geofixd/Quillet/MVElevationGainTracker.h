// MVElevationGainTracker: height gained on foot (centimetres, only grows)
// and the current climb rate (cm/s), from the flights counter's heights,
// updated once per 2.56 s processing step after the counter.
//
// Contract:
//  - Height counts when it rises more than 2 m above a slowly following
//    baseline while climbing and walking, or in smaller rises above 1 m that
//    add up to 2 m or sit unchanged for twelve updates; a rise without steps
//    counts only close to the height at the last step change (within 2 m),
//    otherwise it disarms the tracker until the next climbing gain.
//  - reset keeps the total; an update with a non-finite height is skipped.
//  - No allocation; no locking.
//
//   MVElevationGainTracker gain(&flights);
//   gain.update(steps, walkStartUs, nowUs);
//   uint32_t cm = gain.elevationGain();
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVNonFiniteSampleLog.h"

class MVFlightsCounter;

class MVElevationGainTracker {
 public:
  explicit MVElevationGainTracker(const MVFlightsCounter* counter) : fCounter(counter) {}

  void reset();
  void setBaseline(float height) { fBaseline = fReference = height; }
  void update(int32_t steps, uint64_t walkStart, uint64_t now);

  uint32_t elevationGain() const { return fElevationGain; }
  uint32_t climbRate() const { return fClimbRate; }
  float baseline() const { return fBaseline; }
  float pendingGain() const { return fPendingGain; }
  bool armed() const { return fArmed; }
  int32_t climbState() const { return fClimbState; }
  bool walking() const { return fWalking != 0; }

 private:
  void addGain(float metres);

  const MVFlightsCounter* fCounter;
  uint32_t fElevationGain = 0;
  uint32_t fClimbRate = 0;
  float fBaseline = 0.f;
  float fReference = 0.f;
  float fSmoothedHeight = 0.f;
  int32_t fLastStepCount = 0;
  int32_t fClimbState = 0;
  int32_t fRisingCount = 0, fFallingCount = 0, fLevelCount = 0;
  uint64_t fClimbStartTime = 0;
  float fClimbStartHeight = 0.f, fClimbLastHeight = 0.f;
  int32_t fWalking = 0;
  int32_t fStepChangeCount = 0, fNoStepCount = 0;
  float fStepChangeHeight = 0.f;
  float fStepChangeBaseline = 0.f;
  int32_t fStepChangeSteps = 0;
  uint64_t fStepChangeTime = 0;
  float fPendingGain = 0.f;
  int32_t fPendingCount = 0;
  bool fArmed = false;
  bool fInitialised = false;
  MVNonFiniteSampleLog fSkipped{"MVElevationGainTracker"};
};
