#include "geofixd/Quillet/MVFirLowPassFilter.h"

// One chain of additions in tap order: the counter's crossings depend on the
// exact single-precision sum.
float MVFirLowPassFilter::sum(const float* s, int32_t n) const {
  const float* c = fParams->coefficients;
  float y = 0.f;
  for (int32_t i = 0; i < n / 2; ++i) y += c[i] * (s[i] + s[n - 1 - i]);
  return y;
}
