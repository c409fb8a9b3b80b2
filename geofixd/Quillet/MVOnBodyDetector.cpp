/*
 * Reduces each window's spectrum to a low and a high band power plus a measure of how much the
 * tilt varies, then turns these into an on-body decision. processSamples stores the three values
 * in fields and processSample reads them, so it must run after processSamples for each window. The
 * probability from computeOdds becomes one vote in a queue, and the queue, not the single window,
 * settles the status. setParameters comes first, followed by reset to begin a new filling phase.
 */
#include "geofixd/Quillet/MVOnBodyDetector.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

// Both ends are included, and a band whose first bin lies after its last gives 0. A single bin of
// 0.8 gives a power of 0.1.
float bandPower(const FrequencyData& sum, uint32_t first, uint32_t last) {
  float power = 0.f;
  for (uint32_t k = first; k <= last && k < static_cast<uint32_t>(kFFTBinCount); ++k) power += sum[k];
  return 0.125f * power;
}

// Clamps before the cast, since a negative value would otherwise become a huge unsigned bin.
uint32_t bin(int32_t value) { return value < 0 ? 0u : value > 127 ? 127u : static_cast<uint32_t>(value); }

}  // namespace

MVOnBodyDetector::MVOnBodyDetector() = default;

bool MVOnBodyDetector::supportsRate(int rate) { return rate == 100; }

void MVOnBodyDetector::processSamples(const MVAccelWindow& window, const FrequencyData&, const FrequencyData&,
                                      const FrequencyData&, const FrequencyData& sum) {
  // Other rates leave the previous powers and tilt metric in place.
  if (window.sampleRate != 100) return;
  fLowPower = bandPower(sum, fLowBandStart, fLowBandStop);
  fHighPower = bandPower(sum, fHighBandStart, fHighBandStop);

  MVRunningBuffer<float, kFFTWindowSize> angles;
  for (size_t i = 0; i < window.x.size(); ++i) {
    const float x = window.x[i], y = window.y[i], z = window.z[i];
    // The second argument is never negative, so the angle stays within -pi/2..pi/2.
    angles.push(std::atan2(x, std::sqrt(y * y + z * z)));
  }
  const float m = angles.getMean();
  const float v = angles.getVariance();
  fAngleMetric = std::fabs(m) < 1e-6f ? 0.f : std::sqrt(v) / std::fabs(m);
}

float MVOnBodyDetector::computeOdds(float low, float high) const {
  const float L = 100.f * low;
  const float H = 100.f * high;
  // The outright answers come before the logistic, and their order matters: the low band's limits
  // win over the high band's. A low power of 0.4 gives L = 40, which is above a limit of 31.6
  // whatever H is.
  if (L > 100.f * fClassifierMaxLowPower) return 1.f;
  if (L < 100.f * fClassifierMinLowPower) return 0.f;
  if (fParameterSet >= 6 && fParameterSet <= 9 && H > 100.f * fClassifierMaxHighPower) return 1.f;
  const float z = fTheta[0] + fTheta[1] * L + fTheta[2] * H + fTheta[3] * L * H + fTheta[4] * L * L +
                  fTheta[5] * H * H;
  const float e = std::exp(z);
  // A large z overflows the float exponential, and infinity over infinity would be NaN, which
  // fails the threshold comparison and would count as an off-body vote.
  if (std::isinf(e)) return 1.f;
  return e / (e + 1.f);
}

MVOnBodyDetector::Result MVOnBodyDetector::processSample() {
  if (!fIsConfigured) return Result{3, 0};
  fOdds = computeOdds(fLowPower, fHighPower);
  if (fUseAngleOverride) fAngleMetrics.push(fAngleMetric);
  const bool vote = fOdds > fOddsThreshold;
  fDecisions.push(vote);  // a full queue drops its oldest vote
  const size_t n = fDecisions.size();

  int32_t status;
  float reference;
  // n already includes the new vote, so the count trails it by one while the queue fills. With a
  // capacity of 8, the eighth window still finds 7 < 8 and reports 3; the ninth is the first to
  // decide.
  if (fNumDecisions < n) {
    ++fNumDecisions;
    status = 3;
    reference = fOdds;
  } else {
    size_t onBody = 0;
    for (size_t i = 0; i < n; ++i) onBody += fDecisions[i] ? 1 : 0;
    // Without hysteresis a tie counts as on-body: (6 + 1) / 2 is 3, so three votes of six are
    // enough.
    if (fUseHysteresis)
      status = onBody > 0 ? 1 : 0;
    else
      status = onBody >= (n + 1) / 2 ? 1 : 0;
    // The probability of the status being reported, taken from the newest window alone: odds of
    // 0.1 support an off-body status with 0.9.
    reference = status == 1 ? fOdds : 1.f - fOdds;
  }
  int32_t confidence = (fUseHysteresis && status == 1 && !vote) ? 0 : (reference > fConfidenceThreshold ? 1 : 0);
  // Applies only to an on-body status, so it cannot cut the filling phase short. The mean already
  // includes this window's metric.
  if (status == 1 && fUseAngleOverride && fAngleMetrics.getMean() > fAngleMetricThreshold) {
    status = 0;
    confidence = 1;
  }
  return Result{status, confidence};
}

void MVOnBodyDetector::setParameters(const GXOnBodyNotifier_Type::Params& p) {
  if (p.parameterSet == 0) {
    fIsConfigured = false;
    return;
  }
  fTheta[0] = p.theta0;
  fTheta[1] = p.theta1;
  fTheta[2] = p.theta2;
  fTheta[3] = p.theta3;
  fTheta[4] = p.theta4;
  fTheta[5] = p.theta5;
  fClassifierMinLowPower = p.minLowPower;
  fClassifierMaxLowPower = p.maxLowPower;
  fClassifierMaxHighPower = p.maxHighPower;
  fLowBandStart = bin(p.lowBandStart);
  fLowBandStop = bin(p.lowBandStop);
  fHighBandStart = bin(p.highBandStart);
  fHighBandStop = bin(p.highBandStop);
  fOddsThreshold = p.oddsThreshold;
  fAngleMetricThreshold = p.angleMetricThreshold;
  fMedianFilterSize = p.medianFilterSize;
  fConfidenceThreshold = p.confidenceThreshold;
  fUseHysteresis = p.useHysteresis != 0;
  fUseAngleOverride = p.useAngleOverride != 0;
  fParameterSet = p.parameterSet;
  fDecisions.clear();
  // Any other size keeps the capacity already set: 12 after 6 leaves it at 6.
  if (p.medianFilterSize >= 1 && p.medianFilterSize <= 11) fDecisions.setCapacity(p.medianFilterSize);
  fIsConfigured = true;
}

void MVOnBodyDetector::reset() {
  fOdds = 1.f;
  // The count and the queue restart together; with the count left at 8, the first vote in an
  // emptied queue would decide at once.
  fNumDecisions = 0;
  fDecisions.clear();
}

void MVOnBodyDetector::printParameters() const {
  GXLOG("Motion", kGXLogStatus, "configuration: low band = [%d %d] high band [%d %d]\n", int(fLowBandStart),
        int(fLowBandStop), int(fHighBandStart), int(fHighBandStop));
  GXLOG("Motion", kGXLogStatus,
        "configuration: classifierMinLowPower = %f, classifierMaxLowPower = %f, classifierMaxHighPower = %f\n",
        double(fClassifierMinLowPower), double(fClassifierMaxLowPower), double(fClassifierMaxHighPower));
  GXLOG("Motion", kGXLogStatus, "configuration: theta = [%.2f %.2f %.2f %.2f %.2f %.2f]\n", double(fTheta[0]),
        double(fTheta[1]), double(fTheta[2]), double(fTheta[3]), double(fTheta[4]), double(fTheta[5]));
  GXLOG("Motion", kGXLogStatus,
        "configuration: oddsThreshold = %f, medianFilterSize = %zu, confidenceThreshold = %f, useHysteresis = %d, "
        "useAngleOverride = %d, angleMetricThreshold = %f\n",
        double(fOddsThreshold), size_t(fMedianFilterSize), double(fConfidenceThreshold), int(fUseHysteresis),
        int(fUseAngleOverride), double(fAngleMetricThreshold));
}
