/*
 * Files the summed spectrum's peaks by sample rate, alternating between two lists at 100.
 */
#include "geofixd/Quillet/MVPeakFinderActivity.h"

#include "geofixd/Shared/GXLogInterface.h"

void MVPeakFinderActivity::processSamples(const MVAccelWindow& window, const FrequencyData& sum) {
  switch (window.sampleRate) {
    case 100:
      // Flipped before the search, so it names the newest list: 1 first, then 0, which completes
      // the pair.
      fToggle = fToggle == 0 ? 1 : 0;
      fAlgorithm.findPeaks(fPeaks100[fToggle], sum, 100, 12.f, 50.f, 0.f, 0.2f);
      if (fToggle == 0) fBothWritten = true;
      break;
    case 50:
      fAlgorithm.findPeaks(fPeaks50, sum, 50, 0.5f, 6.8f, 0.f, 0.2f);
      break;
    default:
      GXLOG("Motion", kGXLogStatus, "Unexpected data rate!\n\n");
      break;
  }
}
