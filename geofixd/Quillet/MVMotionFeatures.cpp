/*
 * Condenses the spectral peaks of three lists into six numbers for a classifier: the strongest and
 * the highest-frequency peak of the top band, amplitude sums of three lower bands, and the spread
 * of the magnitude series. processSamples feeds the peak finder and getFeatures reads from it.
 */
#include "geofixd/Quillet/MVMotionFeatures.h"

#include <cmath>

#include "geofixd/Quillet/MVArrayStatistics.h"

namespace {

// Room for all three lists in full, so select cannot overrun it before trimming.
struct Selection {
  FrequencyPeakType peaks[3 * kMVPeakCount];
  int count = 0;
};

bool higherAmplitude(const void* best, const void* candidate) {
  return static_cast<const FrequencyPeakType*>(best)->amplitude <
         static_cast<const FrequencyPeakType*>(candidate)->amplitude;
}

// The peaks strictly inside (low, high) whose amplitude (or prominence) is
// above `threshold`, highest first, at most `most`.
Selection select(const FrequencyPeakType* const* lists, float low, float high, float threshold, bool byProminence,
                 int most) {
  Selection s;
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < kMVPeakCount; ++k) {
      const FrequencyPeakType& p = lists[l][k];
      const float test = byProminence ? p.prominence : p.amplitude;
      // Both bounds are strict, so a peak at exactly 15 Hz enters neither neighbouring band.
      if (p.frequency > low && p.frequency < high && test > threshold) s.peaks[s.count++] = p;
    }
  // Sorting precedes the cut so that the strongest peaks survive; the order is by amplitude even
  // when prominence did the selecting.
  MVSelectionSort(s.peaks, sizeof(FrequencyPeakType), static_cast<size_t>(s.count), higherAmplitude);
  if (s.count > most) s.count = most;
  return s;
}

float amplitudeSum(const Selection& s) {
  float sum = 0.f;
  for (int i = 0; i < s.count; ++i) sum += s.peaks[i].amplitude;
  return sum;
}

}  // namespace

bool MVMotionFeatures::supportsRate(int rate) { return rate == 50 || rate == 100; }

void MVMotionFeatures::processSamples(const MVAccelWindow& window, const FrequencyData&, const FrequencyData&,
                                      const FrequencyData&, const FrequencyData& sum) {
  if (!supportsRate(window.sampleRate)) return;  // windows of other rates reach every consumer
  fPeakFinder.processSamples(window, sum);
  fValid = fPeakFinder.bothWritten();
}

const float* MVMotionFeatures::getFeatures() {
  const int selected = fPeakFinder.toggle();
  const FrequencyPeakType* lists[3] = {fPeakFinder.peaks50(), fPeakFinder.peaks100(1 - selected),
                                       fPeakFinder.peaks100(selected)};
  const Selection top = select(lists, 25.f, 50.f, 0.f, false, 10);
  // The first entry is the strongest; an empty band gives 0.
  fFeatures[0] = top.count > 0 ? top.peaks[0].amplitude : 0.f;
  float highest = 0.f;
  for (int i = 0; i < top.count; ++i) highest = std::fmax(highest, top.peaks[i].frequency);
  fFeatures[1] = highest;
  fFeatures[2] = amplitudeSum(select(lists, 15.f, 25.f, 0.f, false, 10));
  fFeatures[3] = amplitudeSum(select(lists, 5.f, 15.f, 0.1f, false, 10));
  fFeatures[4] = amplitudeSum(select(lists, 0.9f, 5.f, 0.5f, true, 5));
  float spread = 0.f;
  if (fMagnitude != nullptr && fMagnitude->size() > 0) {
    const float mean = fMagnitude->getMean();
    // The sum of absolute deviations over eight: deviations of 1, 1 and 2 give 0.5. It grows with
    // the series length.
    for (size_t i = 0; i < fMagnitude->size(); ++i) spread += std::fabs((*fMagnitude)[i] - mean) * 0.125f;
  }
  fFeatures[5] = spread;
  return fFeatures;
}
