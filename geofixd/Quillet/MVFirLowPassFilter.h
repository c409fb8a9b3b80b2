// MVFirLowPassFilter: the step counter's 64-tap linear-phase low-pass over a
// window of raw samples, with the five designs it chooses from (2.0 to 4.0 Hz
// cut-offs at 50 samples per second, from scripts/make-step-filters).
//
// Contract:
//  - A design (MVFirLowPassParams) holds the first half of a symmetric filter,
//    outermost tap first, the centre tap last; it is not owned.
//  - filterWindow(buffer) sums c[i] (s[i] + s[N-1-i]) over the N samples from
//    the oldest (i from 0 to N/2 - 1, in order), stores the sum as the output
//    and returns it; a buffer of fewer than N samples, or N below 2, gives 0.
//    The buffer is only read. setParams keeps the output.
//  - filterSlidingWindows(series, windowLength, count, out): filterWindow of
//    each of the `count` windows series[j .. j + windowLength - 1] (oldest
//    first) into out[j], the same floats one call per window gives; the
//    output becomes the last of them (kept when count is 0).
//  - No allocation; no locking.
//
//   MVFirLowPassFilter lowPass(&kMVFirLowPassDesigns[0]);
//   float y = lowPass.filterWindow(rawWindow);
#pragma once

#include <cstddef>
#include <cstdint>

struct MVFirLowPassParams {
  const float* coefficients;  // first half, outermost to centre
  float cutoff;               // Hz
  int32_t tapCount;           // always 64
};

constexpr size_t kMVFirLowPassDesignCount = 5;
// 2.0, 2.5, 3.0, 3.5 and 4.0 Hz, in that order.
extern const MVFirLowPassParams kMVFirLowPassDesigns[kMVFirLowPassDesignCount];

class MVFirLowPassFilter {
 public:
  static constexpr int32_t kMaxTaps = 64;

  explicit MVFirLowPassFilter(const MVFirLowPassParams* params) : fParams(params) {}

  void setParams(const MVFirLowPassParams* params) { fParams = params; }
  const MVFirLowPassParams* params() const { return fParams; }
  float output() const { return fOutput; }

  void filterSlidingWindows(const float* series, size_t windowLength, size_t count, float* out);

  template <typename Buffer>
  float filterWindow(const Buffer& samples) {
    fOutput = 0.f;
    const int32_t n = fParams == nullptr ? 0 : fParams->tapCount;
    if (n < 2 || n > kMaxTaps || samples.size() < static_cast<size_t>(n)) return fOutput;
    float s[kMaxTaps];
    if constexpr (requires { samples.fSamples.copyOut(0, 0, s); })
      samples.fSamples.copyOut(0, static_cast<size_t>(n), s);  // a ring in at most two runs
    else
      for (int32_t i = 0; i < n; ++i) s[i] = samples[static_cast<size_t>(i)];
    fOutput = sum(s, n);
    return fOutput;
  }

 private:
  float sum(const float* s, int32_t n) const;

  const MVFirLowPassParams* fParams;
  float fOutput = 0.f;
};
