#include "geofixd/Daemon/Providers/Location/GXTimeOffsetFilter.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

constexpr const char* kCategory = "Location";
constexpr double kInitialVariance = 5.184e7;  // 7200 s squared
constexpr double kInitialUncertainty = 7200.0;
constexpr double kMaxMeasurementVariance = 0.25;
constexpr double kJumpGate = 20.25;  // 4.5 sigma, squared
constexpr double kDampGate = 9.0;    // 3 sigma, squared
constexpr double kProcessNoisePerSecond = 5.625e-5;
constexpr double kVarianceFloor = 2.25e-6;

// Sum of squared deviations from the mean over n - 1; exactly 0 for equal
// samples.
double sampleVariance(const std::deque<double>& samples) {
  const size_t n = samples.size();
  if (n < 2) return 0;
  double sum = 0;
  for (double v : samples) sum += v;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (double v : samples) squares += (v - mean) * (v - mean);
  return squares / static_cast<double>(n - 1);
}

}  // namespace

GXTimeOffsetFilter::GXTimeOffsetFilter(double maxGap, uint64_t sampleCount, bool medianEnabled,
                                       double varianceScale)
    : fStateVariance(kInitialVariance),
      fMaxGap(maxGap),
      fSampleCount(sampleCount),
      fSampleStats(sampleCount),
      fMedianEnabled(medianEnabled),
      fMedian(3),
      fVarianceScale(varianceScale) {}

void GXTimeOffsetFilter::reinitialize(double internalTime, double externalTime, double& filteredOffset,
                                      double& offsetUncertainty) {
  fOffset = internalTime - externalTime;
  fStateVariance = kInitialVariance;
  filteredOffset = fOffset;
  offsetUncertainty = kInitialUncertainty;
  fValid = true;
  fLastTime = internalTime;
  if (fMedianEnabled) fMedian.reset();
}

bool GXTimeOffsetFilter::update(double internalTime, double externalTime, double& filteredOffset,
                                double& offsetUncertainty) {
  // One non-finite time would make the offset NaN for good.
  if (!std::isfinite(internalTime) || !std::isfinite(externalTime)) {
    GXLOG(kCategory, kGXLogWarning, "Ignored,non-finite time,internal,%.6lf,external,%.6lf", internalTime,
          externalTime);
    return false;
  }
  double z = internalTime - externalTime;
  if (!fVarianceEstablished) {
    fSampleStats.addSample(z);
    if (fSampleStats.size() < fSampleCount) {
      filteredOffset = z;
      offsetUncertainty = kInitialUncertainty;
      fLastTime = internalTime;
      return false;
    }
    const double R = fVarianceScale * fVarianceScale * sampleVariance(fSampleStats.getSamples());
    fMeasurementVariance = R;
    if (R > 0 && R < kMaxMeasurementVariance) {
      GXLOG(kCategory, kGXLogStatus, "Estimated,time offset measurement variance(s^2),%.12g", R);
      fVarianceEstablished = true;
    } else {
      GXLOG(kCategory, kGXLogWarning, "Unacceptable,time offset measurement variance(s^2),%.12g", R);
      filteredOffset = z;
      offsetUncertainty = kInitialUncertainty;
      fLastTime = internalTime;
      return false;
    }
  }

  // Time going back (the clock was set back) starts over like a gap: a
  // negative dt would make the process noise negative and the gain unbounded.
  if (!fValid || internalTime - fLastTime > fMaxGap || internalTime < fLastTime) {
    reinitialize(internalTime, externalTime, filteredOffset, offsetUncertainty);
    return false;
  }
  const double dt = internalTime - fLastTime;
  fLastTime = internalTime;

  if (fMedianEnabled) {
    fMedian.addSample(z);
    double median = z;
    if (fMedian.size() == 3 && fMedian.getMedian(GXMedianFilter<double>::kMedian, median)) z = median;
  }

  const double P = fStateVariance;
  double R = fMeasurementVariance;
  if (R + P <= 0) {
    fVarianceEstablished = false;
    reinitialize(internalTime, externalTime, filteredOffset, offsetUncertainty);
    GXLOG_ERROR("Unexpected,state plus measurement covariance < 0.");
    return false;
  }
  const double v = z - fOffset;
  // An offset so far off that its square overflows would give the gain
  // inf / inf and leave the estimate NaN for good; start over from it instead.
  if (!std::isfinite(v * v)) {
    GXLOG(kCategory, kGXLogWarning, "Reinitialized,time offset innovation out of range(s),%.9g", v);
    reinitialize(internalTime, externalTime, filteredOffset, offsetUncertainty);
    return false;
  }
  const double g = v * v / (R + P);
  double Q;
  if (g > kJumpGate) {
    // Far outside the gate: the clock jumped; follow it.
    Q = v > kInitialUncertainty ? kInitialVariance : v * v;
  } else {
    Q = dt * kProcessNoisePerSecond;
    if (g > kDampGate) R = 2.0 * R;
  }
  const double K = (P + Q) / (R + P + Q);
  fOffset = fOffset + K * v;
  fStateVariance = (1.0 - K) * (P + Q);

  filteredOffset = fOffset;
  offsetUncertainty = std::sqrt(std::max(fStateVariance, kVarianceFloor));
  GXLOG(kCategory, kGXLogStatus,
        "internalTimeSecs,%.6lf,externalTimeSecs,%.6lf,filteredOffsetSecs,%.6lf,offsetUncertaintySecs,%.9g,R,%.9g,"
        "Q,%.9g,v,%.9g,vtest2,%.9g",
        internalTime, externalTime, fOffset, offsetUncertainty, R, Q, v, g);
  return true;
}
