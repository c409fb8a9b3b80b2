// GXExtendedStepCountEntry: a step report after calibration, with what the
// step-distance fusion needs beside it (the running calibrated total, the
// pace before calibration, the steps since the previous report).
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountEntry.h"

struct GXStepCountEntryAddition {
  double totalCalibratedDistance = 0;  // m
  double rawPace = 0;                  // s/m
  uint32_t incrementalSteps = 0;
  double odometerSpeed = 0;  // m/s, -1 when none
  bool rawPaceDidJump = false;
};

struct GXExtendedStepCountEntry {
  double startTime = 0;
  GXStepCountEntry base;
  GXStepCountEntryAddition addition;
};
