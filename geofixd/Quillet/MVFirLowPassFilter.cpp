#include "geofixd/Quillet/MVFirLowPassFilter.h"

// One chain of additions in tap order: the counter's crossings depend on the
// exact single-precision sum.
float MVFirLowPassFilter::sum(const float* s, int32_t n) const {
  const float* c = fParams->coefficients;
  float y = 0.f;
  for (int32_t i = 0; i < n / 2; ++i) y += c[i] * (s[i] + s[n - 1 - i]);
  return y;
}

// The windows' sums are independent chains: running them side by side, tap
// by tap, lets the compiler keep several in one vector while each still adds
// its terms in tap order from 0, so every output keeps sum()'s bits.
void MVFirLowPassFilter::filterSlidingWindows(const float* __restrict series, size_t windowLength, size_t count,
                                              float* __restrict out) {
  if (count == 0) return;
  for (size_t j = 0; j < count; ++j) out[j] = 0.f;
  const int32_t n = fParams == nullptr ? 0 : fParams->tapCount;
  if (n >= 2 && n <= kMaxTaps && windowLength >= static_cast<size_t>(n)) {
    const float* c = fParams->coefficients;
    for (int32_t i = 0; i < n / 2; ++i) {
      const float ci = c[i];
      const float* a = series + i;
      const float* b = series + (n - 1 - i);
      for (size_t j = 0; j < count; ++j) out[j] += ci * (a[j] + b[j]);
    }
  }
  fOutput = out[count - 1];
}
