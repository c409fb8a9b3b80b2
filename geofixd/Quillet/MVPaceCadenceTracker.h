// MVPaceCadenceTracker: the walking pace (s/m) and cadence (steps/s) of the
// emulated coprocessor's step-count reports, from one window per step
// counter update (steps, duration, distance).
//
// Contract:
//  - Windows wait until their paces agree (within a tenth of the reference,
//    0.1 s/m before one exists); agreed windows are committed and the
//    reference pace and cadence become the means over the last 20 committed.
//  - Three quiet windows in a row (under 0.04 m) go idle; the values are
//    kept through one more idle reset and read 0 from the next one.
//  - A window with a non-finite duration or distance is skipped (logged at
//    most once a minute).
//  - No allocation; no locking.
//
//   MVPaceCadenceTracker pace;
//   pace.update(newSteps, seconds, metres);
//   report(pace.referencePace, pace.cadence);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVNonFiniteSampleLog.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

class MVPaceCadenceTracker {
 public:
  enum State : int32_t { kIdle = 0, kAcquiring = 1, kLocked = 2 };
  enum Verdict { kAccept, kPending, kRestart };

  MVPaceCadenceTracker() { reset(); }

  void update(int32_t steps, float duration, float distance);
  void reset();

  float referencePace = 0.f;  // s/m
  float cadence = 0.f;        // steps/s

  int32_t state() const { return fState; }
  float currentPace() const { return fCurrentPace; }
  float tolerance() const { return fTolerance; }
  int32_t strikes() const { return fStrikes; }
  size_t committedWindows() const { return fCommittedDistances.size(); }

 private:
  Verdict evaluate(int32_t steps, float duration, float distance);
  void appendWindow(int32_t steps, float duration, float distance);
  void recomputeReference();
  // Adds a strike; false when it reset the tracker.
  void addStrike();

  int32_t fState = kIdle;
  float fCurrentPace = 0.f;
  int32_t fStrikes = 0;
  int32_t fQuietCount = 0;
  float fTolerance = 0.f;
  int32_t fHoldCount = 0;
  MVRunningBuffer<float, 4> fWindowPaces;
  MVRunningBuffer<float, 4> fPendingDistances, fPendingSteps, fPendingDurations;
  MVRunningBuffer<float, 20> fCommittedDistances, fCommittedSteps, fCommittedDurations;
  MVNonFiniteSampleLog fSkipped{"MVPaceCadenceTracker"};
};
