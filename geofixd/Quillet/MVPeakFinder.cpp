/*
 * Routes the four spectra of a window to the peak set of its sample rate and runs one peak rule on
 * each, with a higher floor for the summed one. Band energies are renewed at 50 per second and
 * otherwise keep their last values.
 */
#include "geofixd/Quillet/MVPeakFinder.h"

#include <cmath>

#include "geofixd/Shared/GXLogInterface.h"

namespace {

int setOf(int rate) { return rate == 50 ? 1 : rate == 25 ? 2 : rate == 100 ? 0 : -1; }

}  // namespace

bool MVPeakFinder::supportsRate(int) { return true; }

void MVPeakFinder::processSamples(const MVAccelWindow& window, const FrequencyData& x, const FrequencyData& y,
                                  const FrequencyData& z, const FrequencyData& sum) {
  const int rate = window.sampleRate;
  const int set = setOf(rate);
  if (set < 0) {
    GXLOG("Motion", kGXLogStatus, "Unexpected data rate!\n\n");
    return;
  }
  const float* spectra[4] = {x, y, z, sum};
  for (int axis = 0; axis < 4; ++axis)
    fAlgorithm.findPeaks(fPeaks[set][axis], spectra[axis], rate, 0.4f, 12.f, axis == 3 ? 0.12f : 0.08f, 0.42f);
  if (rate == 50) {
    // A bin is 25 / 127 = 0.197 Hz here: 3 Hz gives 15.74, cut to 15, and 9 Hz gives 46.22, cut to
    // 46, which the high sum leaves out.
    const float w = 50.f * 0.5f / 127.f;
    const int a = static_cast<int>(3.f / w + 0.5f);
    const int b = static_cast<int>(9.f / w + 0.5f);
    float low = 0.f, high = 0.f;
    for (int i = 2; i <= a; ++i) low += std::sqrt(sum[i]) * 0.25f;
    for (int i = a + 1; i <= b - 1; ++i) high += std::sqrt(sum[i]) * 0.25f;
    fBandEnergies[0] = low;
    fBandEnergies[1] = high;
  }
}

const MVPeakList& MVPeakFinder::peaks(int rate, int axis) const {
  const int set = setOf(rate);
  return fPeaks[set < 0 ? 0 : set][axis < 0 || axis > 3 ? 3 : axis];
}
