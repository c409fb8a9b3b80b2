// GXTurnDetector: whether the device is turning, from three-axis compass
// samples.
//
// Each axis is smoothed (0.3 of the new value, 0.7 of the last smoothed one),
// compared with a running median over 4n samples, and the squared deviation
// is averaged over the last 0.3n samples. Every 0.3n samples the root of the
// three averages is tested against 3.4: above it the device is turning.
//
// Contract:
//  - Nothing happens before configure; a window below 4 has an evaluation
//    interval of 0 and the state stays undetermined.
//  - A sample with an axis that is not a finite number is dropped: it is
//    neither smoothed nor counted.
//  - configure restarts the state, the count and the deviation windows; the
//    medians keep their samples, and the smoothing state is one for the
//    whole process, shared by every detector and never reset (one owner
//    uses it).
//  - No locking: the detector belongs to its owner's silo.
//
//   GXTurnDetector detector;
//   detector.configure(40);                 // 40 samples a second
//   detector.addSample(mx, my, mz);
//   if (detector.fTurnState == GXTurnDetector::kTurning) ...
#pragma once

#include <cstdint>

#include "geofixd/Shared/GXMedianFilter.h"
#include "geofixd/Shared/GXRunningBufferStats.h"

class GXTurnDetector {
 public:
  static constexpr int32_t kUndetermined = 0;
  static constexpr int32_t kNotTurning = 1;
  static constexpr int32_t kTurning = 2;

  GXTurnDetector() = default;

  void configure(int32_t window);
  void addSample(float x, float y, float z);

  // Read by the owner before and after each sample.
  int32_t fTurnState = kUndetermined;

 private:
  void evaluate();

  int32_t fWindow = -1;
  int32_t fEvaluationInterval = 0;
  uint32_t fSamplesSeen = 0;
  GXMedianFilter<float> fMedian[3];
  GXRunningBufferStats<double> fResidualStats[3];
};
