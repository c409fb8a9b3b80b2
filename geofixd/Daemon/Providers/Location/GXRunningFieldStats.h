// GXRunningFieldStats: a compass heading accuracy in degrees from the
// calibration level and running statistics of the measured magnetic field.
//
// It keeps a window of squared differences between the measured magnetic
// inclination and the one the geomagnetic model expects, the largest recent
// mean of that window, and a window of the horizontal field strength. The
// answer is one of the steps 10, 15, 20, 25, 30, 35 and 40 degrees, or the
// owner's negative code while the compass is not calibrated (level below 1).
//
// Contract:
//  - The owner sets fInclinationCheckEnabled and writes its reset reason
//    (-2, -3, -4) into fUncalibratedUncertainty; configure sets it back to -1.
//  - The horizontal field statistics are fed by every update and kept by
//    configure and reset; the inclination statistics only while the check is
//    on, restarted by both.
//  - Arithmetic is single precision except where noted; no locking: the
//    instance belongs to its owner's context.
//
//   GXRunningFieldStats stats(10, 30, 61.056f, 2.f, true);
//   stats.update(inclination, horizontalField);
//   float accuracy = stats.getUncertainty(calibrationLevel);
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Network/GXRunningMaximum.h"
#include "geofixd/Shared/GXRunningBufferStats.h"

class GXRunningFieldStats {
 public:
  GXRunningFieldStats(uint64_t n, uint64_t m, float referenceInclination, float inclinationScale,
                      bool useHorizontalField);

  // New windows, reference and scale; the inclination statistics restart.
  void configure(uint64_t n, uint64_t m, float referenceInclination, float inclinationScale);
  void configure(uint64_t n, uint64_t m, float referenceInclination, float inclinationScale,
                 bool useHorizontalField);
  // Restarts the inclination statistics only.
  void reset();

  // Inclination in degrees and the horizontal field strength.
  void update(float inclination, float horizontalField);

  float getUncertainty(int32_t calibrationLevel) const;
  float getBaseUncertainty(int32_t calibrationLevel) const;
  float getInclinationUncertainty() const;
  float getFieldDisturbanceUncertainty() const;

  // The accuracy step at or above x; -1 for x of 0 or less, 40 above 35.
  static float binUncertainty(float x);
  // The largest deviation in degrees of a horizontal field h that a
  // disturbance of magnitude b can cause: arcsin(b / h), 180 when b > h.
  static float maxHeadingError(float h, float b);

  // The answer for a calibration level below 1.
  float fUncalibratedUncertainty = -1.f;
  bool fInclinationCheckEnabled = false;

 private:
  float fReferenceInclination;
  float fInclinationScale;
  int32_t fMaxCalibrationLevel = 5;
  GXRunningBufferStats<float> fInclinationErrorStats;
  GXRunningMaximum<float> fInclinationErrorMax;
  GXRunningBufferStats<float> fHorizontalFieldStats;
  bool fUseHorizontalField;
};
