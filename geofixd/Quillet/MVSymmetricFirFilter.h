// MVSymmetricFirFilter<T>: a linear-phase FIR filter whose N taps mirror
// around the centre, kept as the coefficients from the centre tap outward:
// N/2 + 1 of them for an odd N (c[0] the centre tap), N/2 for an even N
// (c[0] the two middle taps).
//
// batchFilter(samples, offset) filters the N samples starting at `offset`
// (counted from the oldest); a window beyond the queue is reported (library
// check) and the sum still taken over what the queue's index gives.
// batchFilter(array) is the same sum over N plain values; batchFilter(array,
// count, step, out) gives out[o] = batchFilter(array + o * step) for each o
// below count, bit for bit.
//
//   MVSymmetricFirFilter<float> f(41, coefficients);   // 21 coefficients
//   float y = f.batchFilter(window.x.fSamples, 0);
#pragma once

#include <cstddef>

#include "geofixd/Quillet/MVLibraryCheck.h"

template <typename T>
class MVSymmetricFirFilter {
 public:
  static constexpr int kMaxTaps = 64;

  MVSymmetricFirFilter(int fullTapCount, const T* coefficients)
      : fFullTapCount(fullTapCount), fCoefficients(coefficients) {}

  template <typename Queue>
  T batchFilter(const Queue& samples, int offset) const {
    MV_CHECK_AS((offset >= 0) && (offset + fFullTapCount - 1 < static_cast<int>(samples.size())),
                "(offset >= 0) && (offset + fFullTapCount - 1 < samples.size())", "offset,%d,taps,%d,size,%zu.",
                offset, fFullTapCount, samples.size());
    const int half = fFullTapCount / 2;
    T sum = T(0);
    if (offset >= 0 && offset + fFullTapCount <= static_cast<int>(samples.size()) && fFullTapCount <= kMaxTaps) {
      // The window copied out of the ring in at most two runs, then summed.
      T s[kMaxTaps];
      samples.copyOut(static_cast<size_t>(offset), static_cast<size_t>(fFullTapCount), s);
      return batchFilter(s);
    }
    for (int k = 0; k < half; ++k)
      sum += (samples[static_cast<size_t>(offset + k)] + samples[static_cast<size_t>(offset + fFullTapCount - 1 - k)]) *
             fCoefficients[outer() - k];
    if (fFullTapCount % 2 == 1) sum += samples[static_cast<size_t>(offset + half)] * fCoefficients[0];
    return sum;
  }

  // The same sum over a plain array of the filter's tap count.
  T batchFilter(const T* s) const {
    const int half = fFullTapCount / 2;
    T sum = T(0);
    for (int k = 0; k < half; ++k) sum += (s[k] + s[fFullTapCount - 1 - k]) * fCoefficients[outer() - k];
    if (fFullTapCount % 2 == 1) sum += s[half] * fCoefficients[0];
    return sum;
  }

  // The windows' sums are independent chains: run side by side, tap by tap,
  // the compiler keeps several in one vector, while each still adds its terms
  // in the order above, so the outputs keep their bits.
  void batchFilter(const T* __restrict s, int count, int step, T* __restrict out) const {
    const int half = fFullTapCount / 2;
    for (int o = 0; o < count; ++o) out[o] = T(0);
    for (int k = 0; k < half; ++k) {
      const T c = fCoefficients[outer() - k];
      for (int o = 0; o < count; ++o) out[o] += (s[o * step + k] + s[o * step + fFullTapCount - 1 - k]) * c;
    }
    if (fFullTapCount % 2 == 1)
      for (int o = 0; o < count; ++o) out[o] += s[o * step + half] * fCoefficients[0];
  }

 private:
  // The index of the outermost coefficient.
  int outer() const { return fFullTapCount % 2 == 1 ? fFullTapCount / 2 : fFullTapCount / 2 - 1; }

  int fFullTapCount;
  const T* fCoefficients;
};
