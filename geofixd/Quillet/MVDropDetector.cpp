/*
 * Feeds the acceleration magnitude into a five-sample window and steps the idle, falling and
 * landed states on its spread and the elapsed sample time.
 */
#include "geofixd/Quillet/MVDropDetector.h"

#include <cmath>

// The statistics' mark and cached values stay: the next push recomputes them.
void MVDropDetector::reset() {
  fState = kIdle;
  fFallingTime = 0;
  fLandedTime = 0;
  fMagnitudes.clear();
}

uint32_t MVDropDetector::update(float x, float y, float z, uint32_t interval) {
  if (fSkipped.skip(x, y, z)) {
    fSkippedInterval += interval;
    return 0;
  }
  interval += fSkippedInterval;
  fSkippedInterval = 0;
  const float m = std::sqrt(x * x + y * y + z * z);
  fMagnitudes.push(m);
  fMagnitudes.updateStatistics();
  // Starts from the newest magnitude, not the window mean. After four samples of 0 g, 8.4 g has a
  // deviation of 3.36, giving 8.4 + 16.8 = 25.2.
  fSpread = m + 5.f * std::sqrt(fMagnitudes.variance());
  switch (fState) {
    case kIdle:
      if (fSpread < kFreeFallSpread) {
        fState = kFalling;
        fFallingTime = 0;
        return 0;
      }
      break;
    case kFalling:
      // Added before the tests, so the impact sample's own interval counts.
      fFallingTime += interval;
      if (fSpread > kImpactSpread && fFallingTime < kLongestDrop) {
        fState = kLanded;
        fLandedTime = 0;
        return fFallingTime;
      }
      if (fFallingTime > kGiveUp) {
        fState = kIdle;
        fFallingTime = 0;
      }
      return 0;
    case kLanded:
      fLandedTime += interval;
      if (fLandedTime >= kLandedQuiet) fState = kIdle;
      break;
    default:
      break;
  }
  return fFallingTime;
}
