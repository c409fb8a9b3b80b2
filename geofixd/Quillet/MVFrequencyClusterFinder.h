// MVFrequencyClusterFinder: splits a 100-samples-per-second spectrum into
// clusters of strong bins (above the mean plus one standard deviation of
// bins 6..126) and the gaps between them, keeping the widest two, and scores
// how deep the peaks (8 to 50 Hz) stand above their cluster's surroundings.
// Everything is computed by the constructor; the spectrum is not owned and
// is not read afterwards.
//
// Contract:
//  - High bins closer than 1.5 Hz join one peak cluster; a cluster is widest
//    when it has more than 4 bins or at least as many as the widest so far.
//  - A peak in a scored cluster whose dip (amplitude - reference) / amplitude
//    exceeds 0.6 adds to dipSum and dipCount.
//  - At the end a widest cluster with fewer bins than the larger of the two
//    (at most 5) is emptied; both when neither has bins.
//
//   MVFrequencyClusterFinder clusters(spectrum);
//   float centre = clusters.widestCluster.centerFrequency;
#pragma once

#include <cstdint>

#include "geofixd/Quillet/MVPeakFinderBase.h"

enum MVClusterType : int32_t { kPeakCluster = 0, kGapCluster = 1, kNoCluster = 2 };

struct MVFrequencyCluster {
  MVClusterType type = kNoCluster;
  int32_t left = 0;
  int32_t right = 0;
  float mean = 0.f;
  float startFrequency = 0.f;
  float width = 0.f;
  float centerFrequency = 0.f;

  MVFrequencyCluster() = default;
  MVFrequencyCluster(MVClusterType type, int32_t left, int32_t right, const float* spectrum);
  int32_t binCount() const { return type == kNoCluster ? 0 : right - left + 1; }
};

class MVFrequencyClusterFinder {
 public:
  explicit MVFrequencyClusterFinder(const float* spectrum);

  const float* fSpectrum;
  int fRate = 100;
  int fBinCount = kFFTBinCount;
  float peakAmplitudeSum = 0.f;
  float spectrumMean = 0.f;
  float spectrumStd = 0.f;
  MVFrequencyCluster widestCluster;
  MVFrequencyCluster previousWidestCluster;
  MVFrequencyCluster latestCluster;
  MVFrequencyCluster previousCluster;
  MVPeakList peaks = {};
  float dipSum = 0.f;
  int dipCount = 0;

 private:
  void addCluster(const MVFrequencyCluster& c);
};
