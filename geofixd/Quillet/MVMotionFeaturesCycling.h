// MVMotionFeaturesCycling: three band energies of a 100-samples-per-second
// window: the dominant axis's sum over bins 18..65 (7 to 25 Hz), its excess
// over the mean of the other two axes over bins 18..64, and the largest
// axis sum over bins 2..12 (0.5 to 5 Hz). Other rates are ignored.
//
//   MVMotionFeaturesCycling cycling;
//   processor.addConsumer(&cycling);
#pragma once

#include "geofixd/Quillet/MVMotionFeaturesInterface.h"

class MVMotionFeaturesCycling : public MVMotionFeaturesInterface {
 public:
  static constexpr int kFeatureCount = 3;

  bool supportsRate(int rate) override;
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override;
  const float* getFeatures() override { return fFeatures; }
  bool hasFeatures() const override { return fValid; }

  // The per-axis band sums over bins first..last.
  static void getSums(const FrequencyData* axes[3], int first, int last, float sums[3]);

 private:
  bool fValid = false;
  float fFeatures[kFeatureCount] = {};
};
