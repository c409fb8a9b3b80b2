// MVAccumulationBuffer<N>: a window of the last N floats whose sum and sum of
// squares are kept up to date on every push with Kahan compensation, so the
// mean and variance cost no rescan.
//
// Contract:
//  - push: on a full window the value about to be overwritten leaves the
//    sums (value - oldest, value^2 - oldest^2), else value and value^2 enter;
//    the statistics are marked stale.
//  - getMean/getVariance: one sample gives itself and 0, none 0 and 0,
//    otherwise sum / n and (sum of squares - sum^2 / n) / n.
//  - getWindowMean(start, count) and getWindowVariance(start, count, mean)
//    sum elements start..start+count-1 with the same compensation.
//  - getMin/getMax: the first extreme wins; an empty window is reported and
//    the head slot returned.
//
//   MVAccumulationBuffer<64> b;
//   b.push(1.f); b.push(3.f);
//   float m = b.getMean();   // 2
#pragma once

#include <cstddef>

#include "geofixd/Quillet/MVQueue.h"

template <size_t N>
class MVAccumulationBuffer {
 public:
  void push(float value) {
    float dSum = value;
    float dSquares = value * value;
    if (fSamples.full()) {
      const float oldest = fSamples[0];
      dSum = value - oldest;
      dSquares = value * value - oldest * oldest;
    }
    add(fSum, fSumCompensation, dSum);
    add(fSumSquares, fSumSquaresCompensation, dSquares);
    fSamples.push(value);
    fStatsStale = true;
  }

  size_t size() const { return fSamples.size(); }
  const float& operator[](size_t i) const { return fSamples[i]; }

  float getMin() const {
    MV_CHECK_AS(fSamples.size() > 0, "fSamples.size() > 0", "%s", "");
    size_t best = 0;
    for (size_t i = 1; i < fSamples.size(); ++i)
      if (fSamples[i] < fSamples[best]) best = i;
    return fSamples[best];
  }
  float getMax() const {
    MV_CHECK_AS(fSamples.size() > 0, "fSamples.size() > 0", "%s", "");
    size_t best = 0;
    for (size_t i = 1; i < fSamples.size(); ++i)
      if (fSamples[i] > fSamples[best]) best = i;
    return fSamples[best];
  }
  float getMean() {
    update();
    return fMean;
  }
  float getVariance() {
    update();
    return fVariance;
  }

  float getWindowMean(size_t start, size_t count) const {
    if (count == 0) return 0.f;
    float sum = 0.f, c = 0.f;
    for (size_t i = start; i < start + count; ++i) add(sum, c, fSamples[i]);
    return sum / static_cast<float>(count);
  }
  float getWindowVariance(size_t start, size_t count, float mean) const {
    if (count == 0) return 0.f;
    float sum = 0.f, c = 0.f;
    for (size_t i = start; i < start + count; ++i) {
      const float d = fSamples[i] - mean;
      add(sum, c, d * d);
    }
    return sum / static_cast<float>(count);
  }

 private:
  static void add(float& sum, float& compensation, float increment) {
    const float d = increment - compensation;
    const float t = sum + d;
    compensation = (t - sum) - d;
    sum = t;
  }
  void update() {
    if (!fStatsStale) return;
    const size_t n = fSamples.size();
    if (n == 0) {
      fMean = fVariance = 0.f;
    } else if (n == 1) {
      fMean = fSamples[0];
      fVariance = 0.f;
    } else {
      const float count = static_cast<float>(n);
      fMean = fSum / count;
      fVariance = (fSumSquares - fSum * fSum / count) / count;
    }
    fStatsStale = false;
  }

  MVQueue<float, N> fSamples;
  float fSum = 0.f;
  float fSumCompensation = 0.f;
  float fSumSquares = 0.f;
  float fSumSquaresCompensation = 0.f;
  bool fStatsStale = true;
  float fMean = 0.f;
  float fVariance = 0.f;
};
