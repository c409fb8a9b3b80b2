// GXTemperatureOffsetCoefficientEstimator: estimates how much the barometer's
// pressure reading changes per degree Celsius of sensor temperature.
//
// During a calibration run every pressure sample is fed in. While the
// temperature moves (measured over the last 20 samples), samples between 20
// and 55 degrees are kept in whole-degree bins of at most 30 (pressure,
// temperature) pairs, spread over the time spent in each bin; a full bin
// lets an old pair go with a probability that grows with the speed of the
// temperature change. The estimate is robust (Theil-Sen): the median of all
// slopes between pairs of different bins, with the median and the largest
// absolute deviation of the samples' intercepts from the median intercept.
// All arithmetic is in float.
//
// estimate() answers the invalid result (valid false) when there are fewer
// bins than asked for or no two pairs in different bins. No locking: the
// estimator belongs to the pressure calibration's silo.
//
//   GXTemperatureOffsetCoefficientEstimator estimator;
//   estimator.addSample(sample);          // for every GXPressure::Sample
//   GXTemperatureOffsetCoefficientResult r = estimator.estimate(3);
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <utility>

#include "geofixd/Shared/GXTemperatureOffsetCoefficientResult.h"
#include "geofixd/Shared/Motion/Notifiers/GXPressure.h"

class GXTemperatureOffsetCoefficientEstimator {
 public:
  // (pressure, temperature)
  using Pair = std::pair<float, float>;

  GXTemperatureOffsetCoefficientEstimator();

  void addSample(const GXPressure::Sample& sample);
  // minBins: the fewest bins (empty ones count) that an estimate needs.
  GXTemperatureOffsetCoefficientResult estimate(int32_t minBins) const;
  // Forgets the history and every bin.
  void reset();

  // Bins by whole degree, pairs oldest first.
  const std::map<int32_t, std::deque<Pair>>& getBins() const { return bins_; }
  float getLastAcceptedTime() const { return lastAcceptedTime_; }
  // Seeds the source of the full-bin drop draws.
  void seedForTesting(uint32_t seed) { random_.seed(seed); }

 private:
  float lastAcceptedTime_ = 0;
  std::deque<float> temperatureHistory_;
  std::map<int32_t, std::deque<Pair>> bins_;
  std::mt19937 random_;
};
