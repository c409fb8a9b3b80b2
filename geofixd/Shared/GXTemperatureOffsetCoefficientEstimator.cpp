#include "geofixd/Shared/GXTemperatureOffsetCoefficientEstimator.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Shared/MVPressureUtilities.h"

namespace {

constexpr size_t kHistoryLength = 20;
constexpr size_t kBinCapacity = 30;
constexpr int32_t kLowestBin = 20;
constexpr int32_t kHighestBin = 55;

}  // namespace

GXTemperatureOffsetCoefficientEstimator::GXTemperatureOffsetCoefficientEstimator() : random_(std::random_device{}()) {}

void GXTemperatureOffsetCoefficientEstimator::addSample(const GXPressure::Sample& sample) {
  const float temperature = sample.temperature;
  temperatureHistory_.push_back(temperature);
  if (temperatureHistory_.size() < kHistoryLength) return;

  // Bins 20..55 take temperatures in [20, 56) (truncation toward zero); the
  // range test on the float also keeps NaN and huge readings away from the
  // integer conversion.
  const float deltaT = temperatureHistory_.back() - temperatureHistory_.front();
  if (temperature >= static_cast<float>(kLowestBin) && temperature < static_cast<float>(kHighestBin + 1) &&
      deltaT != 0.0f && !std::isnan(deltaT)) {
    const int32_t key = static_cast<int32_t>(temperature);
    std::deque<Pair>& bin = bins_[key];

    const float keep = std::pow(0.2f, 0.05f * std::fabs(deltaT));
    // The boundary the temperature is heading for, and the share of it left
    // to cross at the current rate.
    const float boundary = static_cast<float>(deltaT > 0.0f ? key + 1 : key);
    const float remaining = (boundary - temperature) / deltaT;

    if (bin.size() == kBinCapacity) {
      const uint32_t draw = static_cast<uint32_t>(random_() >> 1);  // uniform over [0, 2^31)
      if (static_cast<float>(draw) < (1.0f - keep) * 2147483648.0f) bin.pop_front();
    }
    // A bin still full accepts nothing (the gap's divisor would be 0).
    if (bin.size() < kBinCapacity) {
      const float gap = remaining / static_cast<float>(kBinCapacity - bin.size());
      if (sample.timestamp - static_cast<double>(lastAcceptedTime_) > static_cast<double>(gap)) {
        lastAcceptedTime_ = static_cast<float>(sample.timestamp);
        bin.emplace_back(sample.pressure, temperature);
      }
    }
  }
  temperatureHistory_.pop_front();
}

GXTemperatureOffsetCoefficientResult GXTemperatureOffsetCoefficientEstimator::estimate(int32_t minBins) const {
  const GXTemperatureOffsetCoefficientResult invalid;
  if (static_cast<int64_t>(bins_.size()) < minBins) return invalid;

  std::deque<float> slopes;
  for (auto i = bins_.begin(); i != bins_.end(); ++i) {
    for (auto j = std::next(i); j != bins_.end(); ++j) {
      for (const Pair& a : i->second) {
        for (const Pair& b : j->second) slopes.push_back((b.first - a.first) / (b.second - a.second));
      }
    }
  }
  // Bins are created before a sample is accepted, so enough bins may still
  // hold no two pairs across bins: there is no slope to take a median of.
  if (slopes.empty()) return invalid;
  const float coefficient = getMedianInPlace(slopes.begin(), slopes.end());

  std::deque<float> intercepts;
  for (const auto& [key, bin] : bins_) {
    for (const Pair& pair : bin) intercepts.push_back(pair.first - coefficient * pair.second);
  }
  const float intercept = getMedianInPlace(intercepts.begin(), intercepts.end());

  std::deque<float> deviations;
  for (float value : intercepts) deviations.push_back(std::fabs(value - intercept));
  const float maxDeviation = *std::max_element(deviations.begin(), deviations.end());
  const float medianDeviation = getMedianInPlace(deviations.begin(), deviations.end());

  GXTemperatureOffsetCoefficientResult result;
  result.temperatureOffsetCoefficient = coefficient;
  result.medianAbsoluteDeviation = medianDeviation;
  result.maxAbsoluteDeviation = maxDeviation;
  result.minTemp = bins_.begin()->first;
  result.maxTemp = bins_.rbegin()->first;
  result.valid = true;
  return result;
}

void GXTemperatureOffsetCoefficientEstimator::reset() {
  lastAcceptedTime_ = 0;
  temperatureHistory_.clear();
  bins_.clear();
}
