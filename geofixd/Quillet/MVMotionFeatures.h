// MVMotionFeatures: six features from the peaks of the summed spectrum at 100
// and 50 samples per second: the largest amplitude and highest frequency of
// the peaks in 25..50 Hz, the amplitude sums in 15..25 Hz, 5..15 Hz (above
// 0.1) and 0.9..5 Hz (the five most prominent above 0.5), and the spread of
// the magnitude buffer (sum of |value - mean| x 0.125; 0 without one).
// Features are computed when read; they exist once both 100 lists of the
// peak finder were written.
//
//   MVMotionFeatures features;
//   features.setMagnitudeBuffer(&processor.magnitudeBuffer());
//   if (features.hasFeatures()) const float* f = features.getFeatures();
#pragma once

#include "geofixd/Quillet/MVMotionFeaturesInterface.h"
#include "geofixd/Quillet/MVPeakFinderActivity.h"

class MVMotionFeatures : public MVMotionFeaturesInterface {
 public:
  static constexpr int kFeatureCount = 6;

  bool supportsRate(int rate) override;
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override;
  const float* getFeatures() override;
  void setMagnitudeBuffer(MVRunningBuffer<float, kFFTWindowSize>* buffer) override { fMagnitude = buffer; }
  bool hasFeatures() const override { return fValid; }

  const MVPeakFinderActivity& peakFinder() const { return fPeakFinder; }

 private:
  bool fValid = false;
  float fFeatures[kFeatureCount] = {};
  MVPeakFinderActivity fPeakFinder;
  MVRunningBuffer<float, kFFTWindowSize>* fMagnitude = nullptr;
};
