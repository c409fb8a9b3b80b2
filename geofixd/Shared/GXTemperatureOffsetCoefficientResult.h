// GXTemperatureOffsetCoefficientResult: the outcome of a temperature offset
// coefficient estimate.
//
// A default-constructed result is the invalid one: every float the largest
// finite float, both temperatures the largest int, valid false. Callers test
// valid before they use the numbers. A plain value; no locking.
//
//   GXTemperatureOffsetCoefficientResult r = estimator.estimate(3);
//   if (r.valid) applyCoefficient(r.temperatureOffsetCoefficient);
#pragma once

#include <cstdint>
#include <limits>

struct GXTemperatureOffsetCoefficientResult {
  float temperatureOffsetCoefficient = std::numeric_limits<float>::max();  // pressure per degree
  float medianAbsoluteDeviation = std::numeric_limits<float>::max();
  float maxAbsoluteDeviation = std::numeric_limits<float>::max();
  int32_t minTemp = std::numeric_limits<int32_t>::max();  // smallest bin, degrees
  int32_t maxTemp = std::numeric_limits<int32_t>::max();  // largest bin, degrees
  bool valid = false;
};
