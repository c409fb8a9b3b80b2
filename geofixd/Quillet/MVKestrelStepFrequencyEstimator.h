// MVKestrelStepFrequencyEstimator: the step-frequency estimator of the
// calorie features, a consumer of accelerometer spectra (MVFFTProcessor).
//
// For now only its construction: the base enters the processor list and the
// estimator's low-bin state is copied from the estimator's process-wide
// constant table. When that copy fails (out of memory), the base is
// destroyed again, so the list keeps no half-built processor, and the
// failure goes on to the caller. The estimates come with the motion activity
// subsystem.
//
//   MVKestrelStepFrequencyEstimator estimator;   // may throw std::bad_alloc
#pragma once

#include <cstddef>
#include <vector>

#include "geofixd/Quillet/MVFFTProcessor.h"

class MVKestrelStepFrequencyEstimator : public MVFFTProcessor {
 public:
  // Bins 0 to 10 of the summed spectrum at 25 samples per second.
  static constexpr size_t kLowBinCount = 11;

  MVKestrelStepFrequencyEstimator();

  // The table every estimator starts from (made once, never destroyed).
  static const std::vector<float>& initialLowBins();
  const std::vector<float>& lowBins() const { return fLowBins; }

 private:
  std::vector<float> fLowBins;
};
