// GXTimeOffsetFilter: a scalar Kalman filter of the offset between two clocks,
// the device's time at which a sample arrived (internal) and the time stamp
// its source put on it (external).
//
// It first estimates the measurement variance from the spread of a window of
// raw offsets (scaled), can pass offsets through a three-sample median, gates
// large innovations (beyond 4.5 sigma the estimate jumps, between 3 and 4.5
// the measurement is trusted half as much) and starts over after a gap longer
// than the maximum gap or an internal time earlier than the last, keeping the
// variance. The reported uncertainty is
// never below 0.0015 s; while it has no estimate it reports 7200 s.
//
// Contract: pure computation owned by one silo; no lock.
//
//   GXTimeOffsetFilter filter(10.0, 20, true, 2.0);
//   double offset, uncertainty;
//   if (filter.update(arrival, sourceStamp, offset, uncertainty) && uncertainty < 0.08)
//     restamp(sample, offset);
#pragma once

#include <cstdint>

#include "geofixd/Shared/GXMedianFilter.h"
#include "geofixd/Shared/GXRunningBufferStats.h"

class GXTimeOffsetFilter {
 public:
  GXTimeOffsetFilter(double maxGap, uint64_t sampleCount, bool medianEnabled, double varianceScale);
  virtual ~GXTimeOffsetFilter() = default;

  // One step; true only when the outputs come from a filter step (false
  // while the variance is being estimated and after a re-initialisation).
  // A time that is not finite is refused: false, the filter and the outputs
  // untouched.
  bool update(double internalTime, double externalTime, double& filteredOffset, double& offsetUncertainty);

  bool isVarianceEstablished() const { return fVarianceEstablished; }
  bool isValid() const { return fValid; }
  double getMeasurementVariance() const { return fMeasurementVariance; }
  double getStateVariance() const { return fStateVariance; }

 private:
  void reinitialize(double internalTime, double externalTime, double& filteredOffset, double& offsetUncertainty);

  bool fVarianceEstablished = false;
  bool fValid = false;
  double fStateVariance;
  double fOffset = 0;
  double fLastTime = -1;
  double fMaxGap;
  double fMeasurementVariance = 0;
  uint64_t fSampleCount;
  GXRunningBufferStats<double> fSampleStats;
  bool fMedianEnabled;
  GXMedianFilter<double> fMedian;
  double fVarianceScale;
};
