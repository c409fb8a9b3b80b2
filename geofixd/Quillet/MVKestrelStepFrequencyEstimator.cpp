/*
 * Derives a step frequency by two separate routes, from spectral peaks and from zero crossings,
 * and keeps band energies. processSamples stores the low bins that estimateFromPeaks reads, so it
 * has to see a window before that window's peaks are judged; until then the bins are zero. The
 * zero-crossing route works on raw samples and carries its low-pass history from call to call, so
 * its calls should follow the signal's order.
 */
#include "geofixd/Quillet/MVKestrelStepFrequencyEstimator.h"

#include <cmath>

#include "geofixd/Quillet/MVLibraryCheck.h"

const std::vector<float>& MVKestrelStepFrequencyEstimator::initialLowBins() {
  static const std::vector<float>& table = *new std::vector<float>(kLowBinCount, 0.0f);
  return table;
}

// A throwing copy unwinds through the base's destructor, which takes the
// processor off the list again.
MVKestrelStepFrequencyEstimator::MVKestrelStepFrequencyEstimator() : MVFFTProcessor(), fLowBins(initialLowBins()) {}

bool MVKestrelStepFrequencyEstimator::supportsRate(int rate) { return rate == 25; }

bool MVKestrelStepFrequencyEstimator::wantsWindowedSpectrum(int) { return false; }

// The end bin is included and both bounds are clamped to the spectrum. Equal bounds are logged but
// still sum one bin, while reversed bounds sum nothing.
float MVKestrelStepFrequencyEstimator::getSum(int start, int end, const FrequencyData& spectrum) {
  MV_CHECK(start < end, "start,%d,end,%d.", start, end);
  float sum = 0.f;
  for (int k = start < 0 ? 0 : start; k <= end && k < kFFTBinCount; ++k) sum += spectrum[k];
  return sum;
}

void MVKestrelStepFrequencyEstimator::processSamples(const MVAccelWindow& window, const FrequencyData& x,
                                                     const FrequencyData& y, const FrequencyData& z,
                                                     const FrequencyData& sum) {
  if (window.sampleRate != 25) return;
  for (size_t k = 0; k < kLowBinCount; ++k) fLowBins[k] = sum[k];
  // A bin is 25/256 Hz wide, so 2 Hz lies at 20.48 and 4 Hz at 40.96, which round up to bins 21
  // and 41.
  const int from2 = idxCeil(frequencyToBin(25, kFFTBinCount, 2.f)), to4 = idxCeil(frequencyToBin(25, kFFTBinCount, 4.f));
  fEnergy2To4 = getSum(from2, to4, x) + getSum(from2, to4, y) + getSum(from2, to4, z);
  fXEnergy = getSum(idxCeil(frequencyToBin(25, kFFTBinCount, 0.1f)), idxCeil(frequencyToBin(25, kFFTBinCount, 10.f)), x);
}

float MVKestrelStepFrequencyEstimator::estimateFromPeaks(const FrequencyPeakType* peaks, int count) const {
  if (peaks == nullptr) return 0.f;
  // These are 1.1 and 2.2 bins of 25/256 Hz; the window for the doubled frequency is twice as wide
  // because doubling also doubles the error of f.
  constexpr float kHalfWindow = 0.107421875f, kDoubleWindow = 0.21484375f;
  // Input order is kept, so the first peak in range becomes the reference and the caller's
  // ordering decides the result.
  FrequencyPeakType kept[kMVPeakCount];
  int n = 0;
  for (int i = 0; i < count && i < kMVPeakCount; ++i)
    if (peaks[i].frequency >= 0.3f && peaks[i].frequency <= 3.0f) kept[n++] = peaks[i];
  if (n == 0) return 0.f;
  const float f = kept[0].frequency, a = kept[0].amplitude;
  // The first later kept peak within `window` of `target` and above `floor`.
  auto later = [&](float target, float window, float floor) -> const FrequencyPeakType* {
    for (int j = 1; j < n; ++j)
      if (std::fabs(kept[j].frequency - target) < window && kept[j].amplitude > floor) return &kept[j];
    return nullptr;
  };
  const bool halfStrong = later(f / 2.f, kHalfWindow, a / 2.f) != nullptr;
  if (const FrequencyPeakType* twice = later(2.f * f, kDoubleWindow, a / 2.f)) return halfStrong ? f : twice->frequency;
  if (halfStrong || later(f / 2.f, kHalfWindow, a / 8.f) != nullptr) return f;
  // The position of f/2 in bins: 0.9 Hz gives 0.45 / 25 * 256 = 4.608, so bins 4 and 5 are
  // examined below.
  const float k = (f / 2.f) / 25.f * 256.f;
  // A peak at 3 Hz puts k at 15.36, past the eleven stored bins, hence the clamp to 0..10.
  auto bin = [&](float index) {
    const int i = static_cast<int>(index);
    return fLowBins[static_cast<size_t>(i < 0 ? 0 : i > 10 ? 10 : i)];
  };
  // A weak double is considered only for a strong peak at 1 Hz or below with quiet bins around
  // f/2. For 0.9 Hz at amplitude 1.5, a 1.8 Hz peak must then exceed 0.375.
  if (bin(std::floor(k)) > a / 4.f || !(a > 1.f) || f > 1.f || bin(std::ceil(k)) > a / 4.f || n < 2) return f;
  if (const FrequencyPeakType* twice = later(2.f * f, kDoubleWindow, a / 4.f)) return twice->frequency;
  return f;
}

void MVKestrelStepFrequencyEstimator::estimateFromZeroCrossings(const MVRunningBuffer<float, kFFTWindowSize>& axis,
                                                                float& frequency, float& range, float minInterval,
                                                                float hysteresis) {
  frequency = 0.f;
  range = 0.f;
  if (axis.size() != kFFTWindowSize) return;
  float filtered[kFFTWindowSize];
  size_t n = 0;
  for (size_t i = 0; i < kFFTWindowSize; ++i) {
    // A NaN let into the recursive filter would feed back into later outputs. Skipping closes the
    // sequence up, so the intervals below count kept samples.
    if (fSkipped.skip(axis[i])) continue;
    filtered[n++] = fLowPass.filterSample(axis[i]);
  }
  if (n == 0) return;
  float lo = filtered[0], hi = filtered[0];
  for (size_t i = 1; i < n; ++i) {
    lo = std::fmin(lo, filtered[i]);
    hi = std::fmax(hi, filtered[i]);
  }
  range = hi - lo;
  size_t crossings[10];
  size_t count = 0;
  // Neighbouring samples must lie on opposite sides of the hysteresis band; a slow rise that lands
  // inside the band is not counted.
  for (size_t j = 0; j + 1 < n && count < 10; ++j)
    if (filtered[j] < -hysteresis && filtered[j + 1] > hysteresis) crossings[count++] = j;
  if (count < 2) return;
  float sum = 0.f;
  int intervals = 0;
  for (size_t i = 1; i < count; ++i) {
    const float seconds = static_cast<float>(crossings[i] - crossings[i - 1]) / 25.f;
    // A short interval is left out of both the sum and the count, so the result stays the
    // reciprocal of the mean accepted interval: 50 samples are 2 s, or 0.5 Hz.
    if (seconds > minInterval) {
      sum += seconds;
      ++intervals;
    }
  }
  if (sum > 0.f) frequency = static_cast<float>(intervals) / sum;
}
