/*
 * Finds the spectrum's peaks, sets a threshold from its mean and standard deviation, and scans the
 * bins once to cut them into peak and gap clusters. Each cluster goes through addCluster, which
 * keeps the wide ones and scores a peak cluster only when the next cluster arrives, because the
 * score may need both neighbours. The constructor therefore finds the peaks before the scan and
 * adds an empty cluster after it.
 */
#include "geofixd/Quillet/MVFrequencyClusterFinder.h"

#include <algorithm>
#include <cmath>

#include "geofixd/Quillet/MVLibraryCheck.h"
#include "geofixd/Quillet/MVPeakFinderAlgorithm.h"

namespace {

float binWidth100() { return MVFFTProcessor::binWidth(100, kFFTBinCount); }

}  // namespace

// Requires left <= right. The mean takes bins left to right - 1, for example 10, 11 and 12 for 10
// to 13; a one-bin cluster takes its own bin, which avoids dividing by zero.
MVFrequencyCluster::MVFrequencyCluster(MVClusterType t, int32_t l, int32_t r, const float* s)
    : type(t), left(l), right(r) {
  MV_CHECK(left <= right, "left,%d,right,%d.", left, right);
  if (left >= right) {
    mean = s[left];
  } else {
    float sum = 0.f;
    for (int32_t i = left; i < right; ++i) sum += s[i];
    mean = sum / static_cast<float>(right - left);
  }
  const float w = binWidth100();
  startFrequency = static_cast<float>(left) * w;
  width = static_cast<float>(right - left) * w;
  centerFrequency = startFrequency + width / 2.f;
}

MVFrequencyClusterFinder::MVFrequencyClusterFinder(const float* spectrum) : fSpectrum(spectrum) {
  const float* s = spectrum;
  MVPeakFinderAlgorithm().findPeaks(peaks, s, fRate, 8.f, 50.f, 0.05f, 0.f);
  for (const FrequencyPeakType& p : peaks) peakAmplitudeSum += p.amplitude;

  addCluster(MVFrequencyCluster());

  const int first = MVFFTProcessor::idxCeil(MVFFTProcessor::frequencyToBin(fRate, fBinCount, 2.f));
  const int last = MVFFTProcessor::idxRound(MVFFTProcessor::frequencyToBin(fRate, fBinCount, 50.f));
  double sum = 0.0;
  for (int i = first; i < last; ++i) sum += s[i];
  const int n = last - first;
  const double mean = n > 0 ? sum / n : 0.0;
  double squares = 0.0;
  for (int i = first; i < last; ++i) squares += (s[i] - mean) * (s[i] - mean);
  spectrumMean = static_cast<float>(mean);
  spectrumStd = static_cast<float>(n > 0 ? std::sqrt(squares / n) : 0.0);
  // The comparison with it is strict, so a flat spectrum, with deviation 0, has no high bin and
  // becomes one gap from bin 0 to last.
  const float threshold = spectrumMean + spectrumStd;
  const float w = binWidth100();

  bool opened = false, open = false;
  int clusterFirst = 0, lastHigh = 0;
  // The peak cluster ends at the last high bin, not at closing. With lastHigh 20 and closing 30
  // the gap is 21 to 30; with closing 20 or 21 there is no gap.
  auto close = [&](int closing) {
    addCluster(MVFrequencyCluster(kPeakCluster, clusterFirst, lastHigh, s));
    if (closing - lastHigh > 1) addCluster(MVFrequencyCluster(kGapCluster, lastHigh + 1, closing, s));
    open = false;
  };
  for (int b = first; b <= last; ++b) {
    if (s[b] > threshold) {
      if (!opened) {
        if (b != 0) addCluster(MVFrequencyCluster(kGapCluster, 0, b, s));
        opened = open = true;
        clusterFirst = lastHigh = b;
      } else if (static_cast<float>(b - lastHigh) * w < 1.5f) {
        lastHigh = b;
      } else {
        // Must come before clusterFirst and lastHigh move, since it reads both, and before open is
        // set again, since it clears it.
        close(b);
        open = true;
        clusterFirst = lastHigh = b;
      }
    }
    if (b == last) {
      if (open)
        close(b);
      else if (!opened)
        addCluster(MVFrequencyCluster(kGapCluster, 0, last, s));
    }
  }

  // Pushes out the final cluster, so that a peak cluster at the end of the scan is scored too.
  addCluster(MVFrequencyCluster());

  // Widths of 7 and 3 bins give 5, which empties the 3; widths of 7 and 6 both stay.
  const int widest = std::min(5, std::max(widestCluster.binCount(), previousWidestCluster.binCount()));
  if (widest == 0 || widestCluster.binCount() < widest) widestCluster = MVFrequencyCluster();
  if (widest == 0 || previousWidestCluster.binCount() < widest) previousWidestCluster = MVFrequencyCluster();
}

void MVFrequencyClusterFinder::addCluster(const MVFrequencyCluster& c) {
  if (c.type == kPeakCluster && (c.binCount() > 4 || c.binCount() >= widestCluster.binCount())) {
    previousWidestCluster = widestCluster;
    widestCluster = c;
  }
  if (latestCluster.type == kPeakCluster) {
    const float half = binWidth100() / 2.f;
    const float low = latestCluster.startFrequency - half;
    const float high = latestCluster.startFrequency + latestCluster.width + half;
    for (const FrequencyPeakType& p : peaks) {
      // Written as a negation so that a NaN amplitude is skipped as well; it also keeps the
      // division by the amplitude below from meeting zero.
      if (!(p.amplitude > 0.f) || p.frequency < low || p.frequency >= high) continue;
      float reference;
      if (latestCluster.binCount() > 3) {
        reference = latestCluster.mean;
      } else if (c.type == kNoCluster) {
        reference = previousCluster.mean;
      } else {
        float next = c.mean;
        if (c.binCount() > 3) {
          next = 0.f;
          // Only the four bins nearest the peak cluster count, however long the gap is.
          for (int i = 0; i < 4; ++i) next += fSpectrum[c.left + i];
          next /= 4.f;
        }
        reference = (previousCluster.mean + next) / 2.f;
      }
      // An amplitude of 10 over a reference of 3 gives 0.7 and counts; a reference above the
      // amplitude gives 0.
      const float dip = std::max(0.f, (p.amplitude - reference) / p.amplitude);
      if (dip > 0.6f) {
        dipSum += dip;
        ++dipCount;
      }
    }
  }
  // Shifts only after scoring, which still needs the old left neighbour.
  previousCluster = latestCluster;
  latestCluster = c;
}
