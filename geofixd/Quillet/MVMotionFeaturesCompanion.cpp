#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geofixd/Quillet/MVFrequencyClusterFinder.h"
#include "geofixd/Quillet/MVLibraryCheck.h"
#include "geofixd/Quillet/MVPeakFinderAlgorithm.h"

namespace {

constexpr uint64_t kPreviousSpectrumAge = 10240000;  // µs

float populationStd(const float* values, size_t n) {
  if (n == 0) return 0.f;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) sum += values[i];
  const double mean = sum / static_cast<double>(n);
  double squares = 0.0;
  for (size_t i = 0; i < n; ++i) squares += (values[i] - mean) * (values[i] - mean);
  return static_cast<float>(std::sqrt(squares / static_cast<double>(n)));
}

}  // namespace

bool MVMotionFeaturesCompanion::supportsRate(int rate) { return rate == 100 || rate == 50; }

bool MVMotionFeaturesCompanion::wantsWindowedSpectrum(int rate) { return rate == 50; }

void MVMotionFeaturesCompanion::processSamples(const MVAccelWindow& window, const FrequencyData& x,
                                               const FrequencyData& y, const FrequencyData& z,
                                               const FrequencyData& sum) {
  if (window.sampleRate == 100)
    process100(window, sum);
  else if (window.sampleRate == 50)
    process50(window, x, y, z, sum);
}

float MVMotionFeaturesCompanion::fftMaxVsAve(const float* s, int beg, int end) {
  const int length = end - beg + 1;
  MV_CHECK(length > 0, "beg,%d,end,%d.", beg, end);
  if (length <= 0) return std::numeric_limits<float>::quiet_NaN();
  double sum = 0.0;
  for (int i = beg; i <= end; ++i) sum += s[i];
  const double mean = sum / length;
  double squares = 0.0;
  for (int i = beg; i <= end; ++i) squares += (s[i] - mean) * (s[i] - mean);
  const double threshold = mean + std::sqrt(squares / length);
  double above = 0.0;
  int count = 0;
  for (int i = beg; i <= end; ++i)
    if (s[i] > threshold) {
      above += s[i];
      ++count;
    }
  if (count == 0 || mean == 0.0) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(above / count / mean);
}

void MVMotionFeaturesCompanion::process100(const MVAccelWindow& window, const FrequencyData& sum) {
  float working[kFFTBinCount];
  const bool recent = fPreviousTimestamp != 0 && window.timestamp >= fPreviousTimestamp &&
                      window.timestamp - fPreviousTimestamp < kPreviousSpectrumAge;
  for (int k = 0; k < kFFTBinCount; ++k) working[k] = recent ? fPreviousSum[k] + sum[k] : 2.f * sum[k];
  const MVFrequencyClusterFinder clusters(working);
  fFeatures[5] = clusters.peakAmplitudeSum;
  fFeatures[6] = clusters.widestCluster.centerFrequency;
  fFeatures[7] = clusters.previousWidestCluster.centerFrequency;
  fFeatures[8] = clusters.widestCluster.mean;
  fFeatures[9] = clusters.previousWidestCluster.mean;
  fFeatures[10] = clusters.widestCluster.width;
  fFeatures[11] = clusters.previousWidestCluster.width;
  fFeatures[13] = clusters.dipCount > 0 ? clusters.dipSum / static_cast<float>(clusters.dipCount) : 0.f;
  std::copy(sum, sum + kFFTBinCount, fPreviousSum);
  fPreviousTimestamp = window.timestamp;
}

void MVMotionFeaturesCompanion::process50(const MVAccelWindow& window, const FrequencyData& x,
                                          const FrequencyData& y, const FrequencyData& z, const FrequencyData& sum) {
  const float* axes[3] = {x, y, z};
  const int a = idxCeil(frequencyToBin(50, kFFTBinCount, 7.f));
  const int b = static_cast<int>(frequencyToBin(50, kFFTBinCount, 25.f));
  float sums[3];
  for (int i = 0; i < 3; ++i) sums[i] = bandSum(axes[i], a, b);
  const int most = static_cast<int>(std::max_element(sums, sums + 3) - sums);
  const int least = static_cast<int>(std::min_element(sums, sums + 3) - sums);
  float contrast = 0.f;
  for (int k = a; k < b; ++k) contrast += axes[most][k] - axes[least][k];
  fFeatures[0] = sums[most];
  fFeatures[1] = contrast;

  const int lowFirst = idxCeil(frequencyToBin(50, kFFTBinCount, 0.5f));
  const int lowLast = static_cast<int>(frequencyToBin(50, kFFTBinCount, 5.f));
  float low = 0.f;
  for (int i = 0; i < 3; ++i) low = std::max(low, bandSum(axes[i], lowFirst, lowLast));
  fFeatures[2] = low;

  const size_t n = window.x.size();
  float magnitudes[kFFTWindowSize];
  float tilts[kFFTWindowSize];
  float headings[kFFTWindowSize];
  float meanMagnitude = 0.f;
  for (size_t i = 0; i < n; ++i) {
    const float xi = window.x[i], yi = window.y[i], zi = window.z[i];
    magnitudes[i] = std::sqrt(xi * xi + yi * yi + zi * zi) * 0.125f;
    meanMagnitude += magnitudes[i];
    tilts[i] = std::atan2(std::sqrt(xi * xi + yi * yi), -zi);
    headings[i] = std::atan2(yi, xi);
  }
  if (n > 0) meanMagnitude /= static_cast<float>(n);
  float spread = 0.f;
  for (size_t i = 0; i < n; ++i) spread += std::fabs(magnitudes[i] - meanMagnitude);
  fFeatures[3] = spread;
  fFeatures[4] = fftMaxVsAve(sum, idxRound(frequencyToBin(50, kFFTBinCount, 0.5f)),
                             idxRound(frequencyToBin(50, kFFTBinCount, 25.f)));
  fFeatures[12] = (populationStd(tilts, n) + populationStd(headings, n)) * 180.f / static_cast<float>(M_PI);

  MVPeakList harmonics;
  MVPeakFinderAlgorithm().findPeaks(harmonics, sum, 50, 0.5f, 7.f, 0.125f, 0.f);
  float harmonicSum = 0.f;
  int pairs = 0;
  std::fill(fFeatures + 15, fFeatures + kFeatureCount, 0.f);
  for (const FrequencyPeakType& p : harmonics) {
    if (!(p.prominence > 0.3f) || pairs == 5) continue;
    fFeatures[15 + 2 * pairs] = p.prominence;
    fFeatures[16 + 2 * pairs] = p.amplitude;
    harmonicSum += p.amplitude;
    ++pairs;
  }
  fFeatures[14] = harmonicSum;
  fValid = true;
}
