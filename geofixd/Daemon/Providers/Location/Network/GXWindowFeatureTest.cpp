/*
 * Decides whether two sample windows and a level fit one pattern. The crossing rate is computed
 * first and may refresh the crossing window's statistics; the level then selects which rule
 * applies.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWindowFeatureTest.h"

#include <cmath>

float meanCrossingRate(GXFeatureWindow& window) {
  if (window.isDirty()) window.updateStatistics();
  const float mean = window.mean();
  const auto sign = [&](size_t i) { return mean < window[i] ? 1 : -1; };
  int crossings = 0;
  int previous = sign(0);
  for (size_t i = 1; i < GXFeatureWindow::capacity(); ++i) {
    const int s = sign(i);
    crossings += s != previous ? 1 : 0;
    previous = s;
  }
  return static_cast<float>(crossings) / 256.0f;
}

bool windowFeatureTest(const GXFeatureWindow& values, GXFeatureWindow& crossing, float level) {
  const float rate = meanCrossingRate(crossing);
  float sum = 0;
  for (size_t i = 0; i < values.size(); ++i) sum += std::fabs(values[i]);
  // 0.0625 squared is 1/256, so missing samples count as 0: 200 samples of 0.5 give 100/256, about
  // 0.39.
  const float meanAbsolute = sum * 0.0625f * 0.0625f;
  constexpr float kLowLevel = -0.598817f;
  if (rate < 0.25585899f && level < kLowLevel) return true;
  return level >= kLowLevel && level < 0.238883f && rate < 0.150391f && meanAbsolute >= 0.461537f;
}
