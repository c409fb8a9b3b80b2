// MVStrideFeatures: classifies the gait (stride class 0 to 3) from the band
// powers of each 100-samples-per-second window, with a low-energy and a
// high-energy logistic model.
//
// Contract:
//  - Only windows of 100 samples per second change it; spectra unwindowed.
//  - Band sums are sum(bins) / 64: A bins 1..4, B 5..20, C 21..127, the total
//    1..127 of the summed spectrum. Total above 1.9 (or intensity above
//    2.35) selects the high-energy model.
//  - The class and probabilities are computed and kept; the step counter
//    reads the class and the model, and writes the inputs.
//  - No allocation; no locking.
//
//   MVStrideFeatures stride;
//   processor.addConsumer(&stride);
//   int32_t c = stride.strideClass();
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVFFTProcessor.h"

class MVStrideFeatures : public MVFFTProcessor {
 public:
  struct Band {
    int32_t first, last;
  };

  bool supportsRate(int rate) override;
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override;
  bool wantsWindowedSpectrum(int rate) override;

  // The scalar input and the vector input (a, b, c) of the fallback rule.
  void setInputs(float intensity, float a, float b, float c);

  int32_t strideClass() const { return fClass; }
  int32_t model() const { return fModel; }
  float twoClassProbability() const { return fTwoClass; }
  float classProbability(int i) const { return fProbabilities[i < 0 ? 0 : i > 2 ? 2 : i]; }

 private:
  static float bandSum(const FrequencyData& d, Band band);

  int32_t fClass = 3;
  int32_t fModel = 0;
  Band fBandA{1, 4};
  Band fBandB{5, 20};
  Band fBandC{21, 127};
  float fIntensity = 0.f;
  float fOrientation[3] = {0.f, 0.f, 0.f};
  float fProbabilities[3] = {0.f, 0.f, 0.f};
  float fTwoClass = 0.f;
};
