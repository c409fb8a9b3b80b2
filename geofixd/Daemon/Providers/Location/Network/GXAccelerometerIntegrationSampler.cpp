#include "geofixd/Daemon/Providers/Location/Network/GXAccelerometerIntegrationSampler.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

GXAccelerometerIntegrationSampler::GXAccelerometerIntegrationSampler(double maxInterval, double alpha,
                                                                     double threshold, double minInterval)
    : fMaxInterval(maxInterval),
      fMinInterval(minInterval),
      fAlpha(alpha),
      fOneMinusAlpha(1.0 - alpha),
      fThreshold(threshold) {}

bool GXAccelerometerIntegrationSampler::update(const GXMotionTypeAcceleration& sample, double time,
                                               GXMotionTypeAcceleration& output) {
  // One such time would pass itself on, and an infinite one would hold every
  // later sample within the shortest interval of it for good.
  if (!std::isfinite(time)) {
    GXLOG_ERROR("Accelerometer sample dropped, time %f\n", time);
    return false;
  }
  // The low-pass value feeds itself: one such axis would stay NaN or
  // infinite for good, and that axis would never count as moving again.
  if (!std::isfinite(sample.x) || !std::isfinite(sample.y) || !std::isfinite(sample.z)) {
    GXLOG_ERROR("Accelerometer sample dropped, %f %f %f\n", static_cast<double>(sample.x),
                static_cast<double>(sample.y), static_cast<double>(sample.z));
    return false;
  }
  const Axes s = {sample.x, sample.y, sample.z};
  double dt = 0.02;
  if (fPreviousSampleTime > 0) {
    for (size_t i = 0; i < 3; ++i) fLowPassed[i] = fLowPassed[i] * fOneMinusAlpha + s[i] * fAlpha;
    dt = time - fPreviousSampleTime;
  } else {
    fLowPassed = s;
  }
  for (size_t i = 0; i < 3; ++i) {
    fSum[i] += s[i];
    fIntegral[i] += dt * (s[i] - fLowPassed[i]);
  }
  ++fCount;
  fPreviousSampleTime = time;
  const double elapsed = time - fLastOutputTime;

  if (time > 0 && elapsed <= fMinInterval) return false;
  bool moved = false;
  for (double value : fIntegral) moved = moved || std::fabs(value) > fThreshold;
  if (!moved && elapsed <= fMaxInterval) return false;

  fLastOutputTime = time;
  fIntegral = {};
  output.x = static_cast<float>(fSum[0] / fCount);
  output.y = static_cast<float>(fSum[1] / fCount);
  output.z = static_cast<float>(fSum[2] / fCount);
  fSum = {};
  fCount = 0;
  return true;
}
