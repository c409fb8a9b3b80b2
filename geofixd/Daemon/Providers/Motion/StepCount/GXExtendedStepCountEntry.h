// GXExtendedStepCountEntry: a coprocessor step report once the distance
// estimator has attached calibrated distance and pace (base), with what the
// step-distance fusion needs besides (addition). Plain values, copied freely.
//
//   GXExtendedStepCountEntry ext;
//   ext.base = report;
//   ext.startTime = report.startTime;
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountEntry.h"

struct GXStepCountEntryAddition {
  double totalCalibratedDistance = 0;  // m, running total
  double rawPace = 0;                  // s/m, before calibration
  uint32_t incrementalSteps = 0;       // since the previous report
  double odometerSpeed = -1;           // m/s; -1 as produced, the fusion's mean GPS speed
  bool rawPaceDidJump = false;
};

struct GXExtendedStepCountEntry {
  double startTime = 0;  // = base.startTime
  GXStepCountEntry base;
  GXStepCountEntryAddition addition;
};

// The match time of the calorie inputs' buffers.
inline double gxKestrelMatchTime(const GXExtendedStepCountEntry& e) { return e.startTime; }
