/*
 * Reduces a spectrum to its few strongest peaks in three passes: collect local maxima in rising
 * frequency, sort them by amplitude, then keep those that stand out enough from their
 * surroundings. evaluatePeak() measures each one through two calls of the derived class's
 * findPeakExtent(), one per direction, and the derived classes come back to walkExtent() with
 * their own limits.
 */
#include "geofixd/Quillet/MVPeakFinderBase.h"

#include <algorithm>

#include "geofixd/Quillet/MVArrayStatistics.h"
#include "geofixd/Quillet/MVLibraryCheck.h"

namespace {

constexpr int kMaxCandidates = 20;

bool higherAmplitude(const void* best, const void* candidate) {
  return static_cast<const float*>(best)[1] < static_cast<const float*>(candidate)[1];
}

}  // namespace

void MVPeakFinderBase::findPeaks(MVPeakList& out, const float* s, int rate, float lowest, float highest,
                                 float floor, float minProminence) const {
  int startIdx = MVFFTProcessor::idxRound(MVFFTProcessor::frequencyToBin(rate, kFFTBinCount, lowest));
  int endIdx = static_cast<int>(MVFFTProcessor::frequencyToBin(rate, kFFTBinCount, highest));
  MV_CHECK(startIdx < endIdx, "startIdx,%d,endIdx,%d,samplingFreq,%d.", startIdx, endIdx, rate);
  // The maximum test reads two bins below and one above, so the search keeps to bins 2 to 125.
  if (startIdx < 2 && endIdx > 1) startIdx = 2;
  endIdx = std::min(endIdx, kFFTBinCount - 2);
  const float width = MVFFTProcessor::binWidth(rate, kFFTBinCount);

  Candidate candidates[kMaxCandidates];
  int count = 0;
  for (int i = std::max(startIdx, 2); i < endIdx && count < kMaxCandidates; ++i) {
    const float v = s[i];
    // The negated comparison also drops a zero bin above another zero bin, where 0 / 0 is not a
    // number.
    if (v < s[i - 1] || v < s[i + 1] || !(s[i - 2] / v <= 1.2f)) continue;
    const float frequency = static_cast<float>(i) * width;
    if (count > 0 && frequency - candidates[count - 1].frequency < 2.5f * width) {
      // After a 1.0, a 1.2 two bins higher gives 0.83 and takes its place; a 1.05 gives 0.95 and
      // is dropped.
      if (candidates[count - 1].amplitude / v < 0.9f) candidates[count - 1] = Candidate{frequency, v};
      continue;
    }
    candidates[count++] = Candidate{frequency, v};
  }
  MVSelectionSort(candidates, sizeof(Candidate), static_cast<size_t>(count), higherAmplitude);

  int filled = 0;
  for (int c = 0; c < count && c < kMVPeakCount; ++c) {
    const int bin = static_cast<int>(candidates[c].frequency / width);
    // A refused candidate leaves out[filled] unwritten, so the next one uses the same slot and the
    // list has no holes.
    if (evaluatePeak(out[filled], bin, candidates[c].amplitude, s, static_cast<float>(rate), floor, minProminence)) {
      out[filled].frequency = candidates[c].frequency;
      ++filled;
    }
  }
  for (int k = filled; k < kMVPeakCount; ++k) out[k] = FrequencyPeakType{};
}

bool MVPeakFinderBase::evaluatePeak(FrequencyPeakType& out, int bin, float amplitude, const float* s, float rate,
                                    float floor, float minProminence) const {
  int leftExtent = 0, leftEnd = 0, rightExtent = 0, rightEnd = 0;
  findPeakExtent(leftExtent, leftEnd, -1, s, bin, rate);
  findPeakExtent(rightExtent, rightEnd, +1, s, bin, rate);
  // A peak of 1 falling to 0 on both sides with a floor of 0.08 has base 0.08 and prominence 0.92.
  const float base = (std::max(floor, s[bin - leftExtent]) + std::max(floor, s[bin + rightExtent])) * 0.5f;
  const float prominence = (amplitude - base) / amplitude;
  if (!(prominence >= minProminence)) return false;
  float area = 0.f;
  // The right end is excluded: ends of 3 and 1 around bin 125 add bins 122 to 125.
  for (int k = -leftEnd; k < rightEnd; ++k) area += s[bin + k];
  out.amplitude = amplitude;
  out.prominence = prominence;
  out.area = area;
  return true;
}

void MVPeakFinderBase::walkExtent(int& extent, int& end, int d, const float* s, int b, int stepLimit,
                                  float fraction, int forcedStep) {
  extent = 0;
  end = 0;
  // Step i reads bin b + (i + 1) * d, so m may not exceed the bins left on that side. The loop
  // ends at m - 1: a limit of 4 gives an end of 3 at most.
  int m = std::min(b, stepLimit);
  if (d > 0) m = std::min(m, kFFTBinCount - 1 - b);  // the top bin bounds the walk upwards
  if (b + d < 0 || b + d >= kFFTBinCount) return;
  float largest = s[b] - s[b + d];
  for (int i = 1; i < m; ++i) {
    const float drop = s[b + i * d] - s[b + (i + 1) * d];
    largest = std::max(largest, drop);
    // Zero means not yet found, as i starts at 1. The extent is fixed at the first small drop,
    // while the end moves on until the spectrum rises or the steps run out.
    if (extent == 0 && (drop < fraction * largest || i == forcedStep)) extent = i;
    if (drop < 0.f || i == m - 1) {
      end = i;
      if (extent == 0) extent = i;
      return;
    }
  }
}
