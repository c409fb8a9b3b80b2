#include "geofixd/Daemon/Providers/Location/GXTurnDetector.h"

#include <algorithm>
#include <cmath>

namespace {

// Share of the new sample in the smoothed value; the rest is the last one.
constexpr float kSmoothingNew = 0.3f;
constexpr float kSmoothingPrevious = 0.7f;
constexpr int32_t kMedianWindowsPerWindow = 4;
constexpr double kEvaluationShare = 0.3;
constexpr float kTurningThreshold = 3.4f;

// The previous smoothed value of each axis, one set for the process.
float gSmoothed[3] = {0.f, 0.f, 0.f};

}  // namespace

void GXTurnDetector::configure(int32_t window) {
  fTurnState = kUndetermined;
  fWindow = window;
  fEvaluationInterval = static_cast<int32_t>(kEvaluationShare * window);
  fSamplesSeen = 0;
  const uint64_t medianWindow = static_cast<uint64_t>(std::max(0, kMedianWindowsPerWindow * window));
  const uint64_t residualWindow = static_cast<uint64_t>(std::max(0, fEvaluationInterval));
  for (int a = 0; a < 3; ++a) {
    fMedian[a].setWindowSize(medianWindow);
    fResidualStats[a].setWindowSize(residualWindow);
  }
}

void GXTurnDetector::addSample(float x, float y, float z) {
  if (fWindow < 0) return;
  // Smoothed in, a value that is not a number (or infinite) would stay in the
  // process-wide smoothing for good and every later test would say no turn.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
  ++fSamplesSeen;
  const float input[3] = {x, y, z};
  for (int a = 0; a < 3; ++a) {
    const double fresh = static_cast<double>(input[a]) * static_cast<double>(kSmoothingNew);
    const float kept = kSmoothingPrevious * gSmoothed[a];
    const float smoothed = static_cast<float>(fresh + static_cast<double>(kept));
    gSmoothed[a] = smoothed;
    fMedian[a].addSample(smoothed);
    float median = smoothed;
    fMedian[a].getMedian(GXMedianFilter<float>::kMedian, median);
    const float deviation = smoothed - median;
    fResidualStats[a].addSample(deviation * deviation);
  }
  if (fEvaluationInterval != 0 && fSamplesSeen % static_cast<uint32_t>(fEvaluationInterval) == 0) evaluate();
}

void GXTurnDetector::evaluate() {
  float sum = 0.f;
  for (int a = 0; a < 3; ++a) sum += static_cast<float>(std::fabs(fResidualStats[a].getMean()));
  fTurnState = std::sqrt(sum) > kTurningThreshold ? kTurning : kNotTurning;
}
