// MVIirFilter: a direct-form I recursive filter of order at most 2, driven
// one sample at a time by a constant parameter record it does not own.
//
// Contract:
//  - The first `filterOrder` outputs after construction or reset are the
//    inputs themselves; later ones follow
//    a0 y[k] = b0 x[k] + b1 x[k-1] + b2 x[k-2] - a1 y[k-1] - a2 y[k-2].
//  - A null record or an order above 2 is reported (library check); such a
//    filter then passes every input through unchanged.
//  - No allocation; no locking.
//
//   MVIirFilter lowPass(&kMVIirButterworthLowPass2HzAt25);
//   float y = lowPass.filterSample(x);
#pragma once

#include <cstdint>

struct MVIirFilterParams {
  const float* numerator;    // b0..b(order)
  const float* denominator;  // a0..a(order); a0 normalises
  float samplingRate;
  int32_t filterOrder;
};

// Second-order Butterworth low-pass, 2 Hz cut-off at 25 samples per second
// (bilinear design).
extern const MVIirFilterParams kMVIirButterworthLowPass2HzAt25;

class MVIirFilter {
 public:
  static constexpr int32_t kMaxFilterOrder = 2;

  explicit MVIirFilter(const MVIirFilterParams* params);

  void reset();
  float filterSample(float input);
  float getSamplingRate() const;

 private:
  bool usable() const { return fIirFilterParams != nullptr && fIirFilterParams->filterOrder >= 0 &&
                               fIirFilterParams->filterOrder <= kMaxFilterOrder; }

  const MVIirFilterParams* fIirFilterParams;
  float fLastOutput = 0.f;
  // The histories, newest first: x[k], x[k-1], ... and y[k-1], y[k-2]. Plain
  // arrays shifted per sample: at three and two terms that is cheaper than
  // rings, and the zero-crossing estimator filters 256 samples per window.
  float fInputs[kMaxFilterOrder + 1] = {};
  float fOutputs[kMaxFilterOrder] = {};
  int32_t fPassed = 0;  // the inputs passed through since construction or reset
};
