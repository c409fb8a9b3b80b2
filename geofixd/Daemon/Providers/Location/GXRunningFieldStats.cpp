#include "geofixd/Daemon/Providers/Location/GXRunningFieldStats.h"

#include <cmath>

namespace {

constexpr float kUncalibrated = -1.f;
// Base accuracy by how many levels the calibration lies below the highest.
constexpr float kBaseSteps[] = {10.f, 15.f, 25.f, 30.f, 35.f};
constexpr float kLargestStep = 40.f;
// The model expects a steep field here; headings get harder.
constexpr float kSteepInclination = 70.f;
constexpr float kSteepInclinationAllowance = 10.f;
// Inclination error bounds of the steps 10 ... 35.
constexpr float kInclinationErrorBounds[] = {15.f, 30.f, 45.f, 60.f, 75.f, 90.f};
constexpr float kInclinationSteps[] = {10.f, 15.f, 20.f, 25.f, 30.f, 35.f};
constexpr float kAccuracySteps[] = {10.f, 15.f, 20.f, 25.f, 30.f, 35.f};
// Magnitude of the field disturbance that the allowance assumes.
constexpr float kAssumedDisturbance = 5.f;
constexpr float kFullDeviation = 180.f;
constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

GXRunningFieldStats::GXRunningFieldStats(uint64_t n, uint64_t m, float referenceInclination, float inclinationScale,
                                         bool useHorizontalField)
    : fReferenceInclination(referenceInclination),
      fInclinationScale(inclinationScale),
      fInclinationErrorStats(n),
      fInclinationErrorMax(m),
      fHorizontalFieldStats(n),
      fUseHorizontalField(useHorizontalField) {}

void GXRunningFieldStats::configure(uint64_t n, uint64_t m, float referenceInclination, float inclinationScale) {
  fUncalibratedUncertainty = kUncalibrated;
  fReferenceInclination = referenceInclination;
  fInclinationScale = inclinationScale;
  fInclinationErrorStats.setWindowSize(n);
  fInclinationErrorMax.setWindowSize(m);
}

void GXRunningFieldStats::configure(uint64_t n, uint64_t m, float referenceInclination, float inclinationScale,
                                    bool useHorizontalField) {
  configure(n, m, referenceInclination, inclinationScale);
  fUseHorizontalField = useHorizontalField;
}

void GXRunningFieldStats::reset() {
  fInclinationErrorStats.reset();
  fInclinationErrorMax.reset();
}

void GXRunningFieldStats::update(float inclination, float horizontalField) {
  if (fInclinationCheckEnabled) {
    const float d = inclination - fReferenceInclination;
    fInclinationErrorStats.addSample(d * d);
    fInclinationErrorMax.addValue(fInclinationErrorStats.getMean());
  }
  fHorizontalFieldStats.addSample(horizontalField);
}

float GXRunningFieldStats::getUncertainty(int32_t calibrationLevel) const {
  if (calibrationLevel < 1) return fUncalibratedUncertainty;
  float u = getBaseUncertainty(calibrationLevel);
  if (fInclinationCheckEnabled) {
    if (fReferenceInclination >= kSteepInclination) u += kSteepInclinationAllowance;
    const float s = getInclinationUncertainty();
    if (s >= u) u = s;
  }
  if (fUseHorizontalField) return binUncertainty(u + getFieldDisturbanceUncertainty());
  return u;
}

float GXRunningFieldStats::getBaseUncertainty(int32_t calibrationLevel) const {
  const int64_t k = static_cast<int64_t>(fMaxCalibrationLevel) - calibrationLevel;
  if (k >= 0 && k < static_cast<int64_t>(std::size(kBaseSteps))) return kBaseSteps[k];
  return kLargestStep;
}

float GXRunningFieldStats::getInclinationUncertainty() const {
  const uint64_t n = fInclinationErrorStats.getWindowSize();
  float e = 0.f;
  if (n != 0) {
    const float rms = static_cast<float>(std::sqrt(static_cast<double>(fInclinationErrorMax.getMaximum())) /
                                         std::sqrt(static_cast<double>(n)));
    e = rms * fInclinationScale;
  }
  for (size_t i = 0; i < std::size(kInclinationErrorBounds); ++i) {
    if (e < kInclinationErrorBounds[i]) return kInclinationSteps[i];
  }
  return kLargestStep;
}

float GXRunningFieldStats::getFieldDisturbanceUncertainty() const {
  const uint64_t w = fHorizontalFieldStats.getWindowSize();
  if (w == 0 || fHorizontalFieldStats.size() < w) return 0.f;
  return maxHeadingError(fHorizontalFieldStats.getMean(), kAssumedDisturbance);
}

float GXRunningFieldStats::binUncertainty(float x) {
  if (x <= 0.f) return kUncalibrated;
  for (float step : kAccuracySteps) {
    if (x <= step) return step;
  }
  return kLargestStep;  // also a value that is not a number
}

float GXRunningFieldStats::maxHeadingError(float h, float b) {
  if (b > h) return kFullDeviation;
  const float r = -b / h;
  const float deviation = std::atan2(std::sin(std::acos(r)) * b, r * b + h);
  return static_cast<float>(static_cast<double>(std::fabs(deviation)) * kDegreesPerRadian);
}
