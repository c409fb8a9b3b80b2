// MVMotionFeaturesCompanion: band energies, spectral clusters, harmonics and
// orientation spread, from windows at 50 (Hamming-windowed spectra) and 100
// samples per second.
//
// Features, in order:
//   50:  0 dominant-axis energy (bins 36..127), 1 axis contrast, 2 low-band
//        energy (bins 3..25), 3 magnitude spread, 4 spectral peakiness
//        (fftMaxVsAve: mean of the bins above mean + std over the mean; not a
//        number when no bin is above, which readers take as unclear)
//   100: 5 peak amplitude sum, 6/7 widest and previous widest cluster centre,
//        8/9 their means, 10/11 their widths
//   50:  12 orientation spread (degrees)
//   100: 13 mean dip
//   50:  14 harmonic amplitude sum, 15..24 up to five (prominence, amplitude)
//        pairs
// At 100 the clusters are found over the sum of this and the previous summed
// spectrum when that one is less than 10.24 s older, else twice this one.
//
//   MVMotionFeaturesCompanion companion;
//   processor.addConsumer(&companion);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVMotionFeaturesInterface.h"

class MVMotionFeaturesCompanion : public MVMotionFeaturesInterface {
 public:
  static constexpr int kFeatureCount = 25;

  bool supportsRate(int rate) override;
  bool wantsWindowedSpectrum(int rate) override;
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override;
  const float* getFeatures() override { return fFeatures; }
  bool hasFeatures() const override { return fValid; }

  // The spectral peakiness of bins first..last (both included).
  static float fftMaxVsAve(const float* spectrum, int first, int last);

 private:
  void process100(const MVAccelWindow& window, const FrequencyData& sum);
  void process50(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                 const FrequencyData& z, const FrequencyData& sum);

  bool fValid = false;
  float fPreviousSum[kFFTBinCount] = {};
  uint64_t fPreviousTimestamp = 0;
  float fFeatures[kFeatureCount] = {};
};
