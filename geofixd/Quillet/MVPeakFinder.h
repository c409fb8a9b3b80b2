// MVPeakFinder: the spectrum consumer that keeps the pedestrian-band peaks
// (0.4 to 12 Hz) of the x, y, z and summed spectra at 100, 50 and 25 samples
// per second, and at 50 per second the low (bins 2..15) and high (16..45)
// band energies of the summed spectrum. Another rate is logged and changes
// nothing.
//
//   MVPeakFinder peaks;
//   processor.addConsumer(&peaks);
//   const MVPeakList& sum100 = peaks.peaks(100, 3);
#pragma once

#include "geofixd/Quillet/MVFFTProcessor.h"
#include "geofixd/Quillet/MVPeakFinderAlgorithm.h"

class MVPeakFinder : public MVFFTProcessor {
 public:
  bool supportsRate(int rate) override;
  void processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                      const FrequencyData& z, const FrequencyData& sum) override;

  // axis 0 to 2, or 3 for the summed spectrum; rates 100, 50, 25 (others: 100).
  const MVPeakList& peaks(int rate, int axis) const;
  float lowBandEnergy() const { return fBandEnergies[0]; }
  float highBandEnergy() const { return fBandEnergies[1]; }

 private:
  float fBandEnergies[2] = {};
  MVPeakList fPeaks[3][4] = {};
  MVPeakFinderAlgorithm fAlgorithm;
};
