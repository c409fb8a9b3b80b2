// GXPedometerPaceFusion: the pace of the step-distance fusion, the
// pedometer's pace steered towards the GPS pace. The GPS pace is measured over
// the last 120 to 180 s (shorter when running fast) from the odometer values,
// never across a pace reset (a raw-pace change of more than 15 % of the last
// pedometer pace); the result follows its target with a time constant of 15
// to 60 s (6.67 s while settling after a reset, 20 s when the fused pace
// drifted away from both). Without a GPS pace the pedometer's pace is the
// target, or the fused pace is held for up to 20 s after the last GPS pace.
//
//   GXPedometerPaceFusion pace(odometerSource, stepBuffer);
//   double fused = pace.update(t);   // s/m, 0 without a pedometer pace
#pragma once

#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelInput.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXExtendedStepCountEntry.h"

class GXPedometerPaceFusion {
 public:
  // Paces below these run faster than 2.6822 and 1.7882 m/s.
  static constexpr double kFastPace = 0.37282270193099976;
  static constexpr double kSlowPace = 0.559234082698822;
  static constexpr double kPaceSpan = 0.18641138076782227;

  GXPedometerPaceFusion(GXKestrelInput<GXOdometerEntry>& odometerSource,
                        GXKestrelInput<GXExtendedStepCountEntry>& stepBuffer);

  double update(double t);
  // odometerValue(t2) - odometerValue(t1); 0 when not available.
  double getOdometerDistance(double t1, double t2) const;
  // The odometer interpolated at t, between the last entry at or before t
  // and the one after it.
  static bool odometerValue(const GXKestrelInput<GXOdometerEntry>& source, double t, double& value);

  GXKestrelInput<GXOdometerEntry>& odometerSource;
  GXKestrelInput<GXExtendedStepCountEntry>& stepBuffer;
  double window = 180;
  double timeConstant = 60;
  double settleUntil = 0;
  double lastResetTime = -1;
  double lastUpdateTime = -1;
  double lastPedometerPace = 0;
  double lastRawPace = 0;
  double fusedPace = 0;
  bool hold = false;
  double lastOdometerPaceTime = 0;
  bool initialized = false;

 private:
  void adapt(double t, double p);
};
