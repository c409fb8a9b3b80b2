// MVKestrelStepFrequencyEstimator: the walking or running cadence and two
// band energies of the calorie features, a consumer of accelerometer spectra
// (MVFFTProcessor) at 25 samples per second.
//
// Contract:
//  - Construction enters the processor list and copies the low-bin table
//    (bins 0 to 10); when that copy fails (out of memory) the base is
//    destroyed again, so the list keeps no half-built processor, and the
//    failure goes on to the caller. Nothing allocates after construction.
//  - processSamples keeps bins 0..10 of the summed spectrum, the 2 to 4 Hz
//    energy of the three axes and the 0.1 to 10 Hz energy of x; other rates
//    are ignored.
//  - estimateFromPeaks turns the summed spectrum's peaks into a step
//    frequency with harmonic correction (0 when none lies in 0.3..3 Hz).
//  - estimateFromZeroCrossings low-passes a 256-sample axis (2 Hz
//    Butterworth, history kept across windows) and times its upward zero
//    crossings; non-finite samples are skipped (logged at most once a
//    minute).
//
//   MVKestrelStepFrequencyEstimator estimator;   // may throw std::bad_alloc
//   float hz = estimator.estimateFromPeaks(peaks.peaks(25, 3), 6);
#pragma once

#include <cstddef>
#include <vector>

#include "geofixd/Quillet/MVFFTProcessor.h"
#include "geofixd/Quillet/MVIirFilter.h"
#include "geofixd/Quillet/MVNonFiniteSampleLog.h"
#include "geofixd/Quillet/MVPeakFinderBase.h"

class MVKestrelStepFrequencyEstimator : public MVFFTProcessor {
 public:
  // Bins 0 to 10 of the summed spectrum at 25 samples per second.
  static constexpr size_t kLowBinCount = 11;

  MVKestrelStepFrequencyEstimator();

  // The table every estimator starts from (made once, never destroyed).
  static const std::vector<float>& initialLowBins();
  const std::vector<float>& lowBins() const { return fLowBins; }

  bool supportsRate(int rate) override;
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override;
  bool wantsWindowedSpectrum(int rate) override;

  float estimateFromPeaks(const FrequencyPeakType* peaks, int count) const;
  void estimateFromZeroCrossings(const MVRunningBuffer<float, kFFTWindowSize>& axis, float& frequency, float& range,
                                 float minInterval, float hysteresis);
  static float getSum(int start, int end, const FrequencyData& spectrum);

  float bandEnergy2To4() const { return fEnergy2To4; }
  float xEnergy() const { return fXEnergy; }

 private:
  std::vector<float> fLowBins;
  float fEnergy2To4 = 0.f;
  float fXEnergy = 0.f;
  MVIirFilter fLowPass{&kMVIirButterworthLowPass2HzAt25};
  MVNonFiniteSampleLog fSkipped{"MVKestrelStepFrequencyEstimator"};
};
