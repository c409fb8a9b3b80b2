#include "geofixd/Quillet/MVMotionFeaturesCycling.h"

#include <algorithm>

bool MVMotionFeaturesCycling::supportsRate(int rate) { return rate == 100; }

void MVMotionFeaturesCycling::getSums(const FrequencyData* axes[3], int first, int last, float sums[3]) {
  for (int a = 0; a < 3; ++a) sums[a] = bandSum(*axes[a], first, last);
}

void MVMotionFeaturesCycling::processSamples(const MVAccelWindow& window, const FrequencyData& x,
                                             const FrequencyData& y, const FrequencyData& z, const FrequencyData&) {
  if (window.sampleRate != 100) return;
  const FrequencyData* axes[3] = {&x, &y, &z};
  const int a = idxCeil(frequencyToBin(100, kFFTBinCount, 7.f));
  const int b = idxCeil(frequencyToBin(100, kFFTBinCount, 25.f));
  float sums[3];
  getSums(axes, a, b, sums);
  const int first = sums[0] > sums[1] ? 0 : 1;
  const int dominant = sums[first] > sums[2] ? first : 2;
  const FrequencyData& d = *axes[dominant];
  const FrequencyData& o1 = *axes[(dominant + 1) % 3];
  const FrequencyData& o2 = *axes[(dominant + 2) % 3];
  float excess = 0.f;
  for (int k = a; k < b; ++k) excess += d[k] - 0.5f * (o1[k] + o2[k]);
  fFeatures[0] = sums[dominant];
  fFeatures[1] = excess;
  float low[3];
  getSums(axes, idxCeil(frequencyToBin(100, kFFTBinCount, 0.5f)),
          static_cast<int>(frequencyToBin(100, kFFTBinCount, 5.f)), low);
  fFeatures[2] = std::max({low[0], low[1], low[2]});
  fValid = true;
}
