// MVPeakFinderBase: finds up to six peaks of one spectrum inside a band and
// measures each one's prominence and area; the derived rules decide how far
// a peak extends (findPeakExtent).
//
// Contract:
//  - findPeaks: candidates are the local maxima of bins start..end-1 whose
//    bin two below is at most 1.2 times their value; a candidate within 2.5
//    bins above the previous one replaces it only when 10 % higher or more
//    (previous / new below 0.9). At most 20 candidates; the six highest are
//    evaluated in amplitude order, the accepted ones filling the list, the
//    rest of it zero.
//  - Extents never read outside the 128 bins: towards the top they stop at
//    bin 127.
//  - All work is on the caller's stack.
//
//   MVPeakFinderAlgorithm finder;
//   FrequencyPeakType peaks[6];
//   finder.findPeaks(peaks, spectrum, 100, 0.4f, 12.f, 0.08f, 0.42f);
#pragma once

#include "geofixd/Quillet/MVFFTProcessor.h"

struct FrequencyPeakType {
  float frequency = 0.f;   // Hz
  float amplitude = 0.f;   // the bin's magnitude
  float prominence = 0.f;  // 0 to 1
  float area = 0.f;        // sum of the bins the peak covers
};

constexpr int kMVPeakCount = 6;
using MVPeakList = FrequencyPeakType[kMVPeakCount];

class MVPeakFinderBase {
 public:
  struct Candidate {
    float frequency;
    float amplitude;
  };

  virtual ~MVPeakFinderBase() = default;
  virtual void findPeakExtent(int& extent, int& end, int direction, const float* spectrum, int bin,
                              float rate) const = 0;

  void findPeaks(MVPeakList& out, const float* spectrum, int rate, float lowest, float highest, float floor,
                 float minProminence) const;
  bool evaluatePeak(FrequencyPeakType& out, int bin, float amplitude, const float* spectrum, float rate,
                    float floor, float minProminence) const;

 protected:
  // The walk both rules share: steps up to `stepLimit`, the extent where a
  // step's drop falls below `fraction` of the largest drop, or at
  // `forcedStep` (0: never).
  static void walkExtent(int& extent, int& end, int direction, const float* spectrum, int bin, int stepLimit,
                         float fraction, int forcedStep);
};
