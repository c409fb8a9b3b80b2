// GXStepDistanceEstimator: calibrates each step report's raw stride and pace
// with the stride calibration bins (k by speed) and keeps the running total
// of calibrated distance. A report is calibrated only against an earlier one
// (later timestamp, count not below it); otherwise it is left as it came and
// becomes the new reference. Report timestamps are seconds.
//
// Not thread-safe: one owner, one thread (the step-count service's silo).
//
//   GXStepDistanceEstimator estimator;
//   GXExtendedStepCountEntry e = estimator.updateEntryDistanceAndPace(report);
#pragma once

#include "geofixd/Daemon/Providers/Motion/StepCount/GXExtendedStepCountEntry.h"

class MVStrideCalibrationBins;

class GXStepDistanceEstimator {
 public:
  GXStepDistanceEstimator();

  // Updates `entry` in place: rawDistance becomes the stride times the new
  // steps, distance its calibrated value, currentPace the calibrated pace.
  GXExtendedStepCountEntry updateEntryDistanceAndPace(GXStepCountEntry& entry);

  double totalCalibratedDistance() const { return fTotalCalibratedDistance; }

 private:
  MVStrideCalibrationBins& fBins;
  GXExtendedStepCountEntry fLastEntry;
  double fTotalCalibratedDistance = 0;
};
