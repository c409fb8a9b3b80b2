#include "geofixd/Quillet/MVKestrelStepFrequencyEstimator.h"

const std::vector<float>& MVKestrelStepFrequencyEstimator::initialLowBins() {
  static const std::vector<float>& table = *new std::vector<float>(kLowBinCount, 0.0f);
  return table;
}

// A throwing copy unwinds through the base's destructor, which takes the
// processor off the list again.
MVKestrelStepFrequencyEstimator::MVKestrelStepFrequencyEstimator() : MVFFTProcessor(), fLowBins(initialLowBins()) {}
