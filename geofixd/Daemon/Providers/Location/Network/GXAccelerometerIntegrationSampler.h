// GXAccelerometerIntegrationSampler: thins an accelerometer stream into mean
// samples, one whenever the device moved enough or enough time passed.
//
// Per axis the sampler keeps a low-pass value (the first sample itself, then
// (1 - alpha) × previous + alpha × sample) and integrates the high-passed
// signal (sample - low-pass) over the time between samples (0.02 s for the
// first). A mean of the samples since the last output is given out when an
// axis's integral leaves the threshold or more than maxInterval passed, but
// never within minInterval of the last output (a sample stamped 0 or earlier
// skips that test); an output restarts the integrals and the sums. A sample
// whose time or any axis is NaN or infinite is dropped (with an ERROR).
//
// A plain value that owns nothing and takes no lock; the accelerometer
// dispatcher of the gesture notifier keeps one (0.14 s, 0.1, 0.009, 0.04 s).
//
//   GXAccelerometerIntegrationSampler sampler(0.14, 0.1, 0.009, 0.04);
//   GXMotionTypeAcceleration mean;
//   if (sampler.update(sample, timestamp, mean)) callback(mean, timestamp);
#pragma once

#include <array>
#include <cstdint>

#include "geofixd/Shared/Motion/GXMotionTypes.h"

class GXAccelerometerIntegrationSampler {
 public:
  using Axes = std::array<double, 3>;

  GXAccelerometerIntegrationSampler(double maxInterval, double alpha, double threshold, double minInterval);

  // True, with the mean sample in `output`, when this sample ends an interval.
  bool update(const GXMotionTypeAcceleration& sample, double time, GXMotionTypeAcceleration& output);

  const Axes& lowPassed() const { return fLowPassed; }
  const Axes& integral() const { return fIntegral; }
  int32_t count() const { return fCount; }
  double lastOutputTime() const { return fLastOutputTime; }

 private:
  double fMaxInterval;
  double fMinInterval;
  double fAlpha;
  double fOneMinusAlpha;
  double fThreshold;
  Axes fLowPassed{};
  Axes fIntegral{};
  Axes fSum{};
  int32_t fCount = 0;
  double fLastOutputTime = 0;
  double fPreviousSampleTime = 0;
};
