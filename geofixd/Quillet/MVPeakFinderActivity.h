// MVPeakFinderActivity: the peaks of the summed spectrum for the motion
// features: at 100 samples per second (12 to 50 Hz) alternately into two
// lists, at 50 per second (0.5 to 6.8 Hz) into one. bothWritten() once each
// 100 list was written. Another rate is logged and changes nothing.
//
//   MVPeakFinderActivity finder;
//   finder.processSamples(window, sum);
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVPeakFinderActivityAlgorithm.h"

class MVPeakFinderActivity {
 public:
  void processSamples(const MVAccelWindow& window, const FrequencyData& sum);

  int16_t toggle() const { return fToggle; }
  const MVPeakList& peaks50() const { return fPeaks50; }
  const MVPeakList& peaks100(int which) const { return fPeaks100[which == 1 ? 1 : 0]; }
  bool bothWritten() const { return fBothWritten; }

 private:
  int16_t fToggle = 0;
  MVPeakList fPeaks50 = {};
  MVPeakList fPeaks100[2] = {};
  bool fBothWritten = false;
  MVPeakFinderActivityAlgorithm fAlgorithm;
};
