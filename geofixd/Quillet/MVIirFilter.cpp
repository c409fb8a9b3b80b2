/*
 * Runs a short recursive filter one sample at a time: each call shifts the input history, computes
 * an output from a borrowed coefficient record and stores it as feedback for the next call. The
 * record is read on each call, so it must outlive the filter. A reset only restarts the
 * pass-through count, because the inputs passed through afterwards overwrite the old histories
 * before the equation reads them.
 */
#include "geofixd/Quillet/MVIirFilter.h"

#include <cstddef>

#include "geofixd/Quillet/MVLibraryCheck.h"

namespace {

// The numerator sums to 0.184528 and the denominator to 0.184527, so a constant input settles at
// practically its own value.
const float kButterworthB[] = {0.046132f, 0.092264f, 0.046132f};
const float kButterworthA[] = {1.0f, -1.307285f, 0.491812f};

}  // namespace

const MVIirFilterParams kMVIirButterworthLowPass2HzAt25 = {kButterworthB, kButterworthA, 25.0f, 2};

MVIirFilter::MVIirFilter(const MVIirFilterParams* params) : fIirFilterParams(params) {
  MV_CHECK((fIirFilterParams != NULL) && (fIirFilterParams->filterOrder <= kMaxFilterOrder),
           "IirFilterParams,%p,filterOrder,%d,maxFilterOrder,%d.", static_cast<const void*>(fIirFilterParams),
           fIirFilterParams != nullptr ? fIirFilterParams->filterOrder : 0, kMaxFilterOrder);
  reset();
}

void MVIirFilter::reset() { fPassed = 0; }

float MVIirFilter::filterSample(float input) {
  // The constructor's check only logs, so this test is what keeps a null record from being read
  // and a third-order one from overrunning the arrays. A negative order, which the check lets
  // through, also ends here.
  if (!usable()) {
    fLastOutput = input;
    return input;
  }
  const int32_t n = fIirFilterParams->filterOrder;
  // Moves the oldest slot first; in ascending order the newest input would be smeared over the
  // whole history.
  for (int32_t i = n; i > 0; --i) fInputs[i] = fInputs[i - 1];
  fInputs[0] = input;
  float y = input;
  if (fPassed < n) {
    ++fPassed;
  } else {
    const float* b = fIirFilterParams->numerator;
    const float* a = fIirFilterParams->denominator;
    float sum = 0.f;
    for (int32_t i = 0; i <= n; ++i) sum += b[i] * fInputs[i];
    for (int32_t i = 1; i <= n; ++i) sum -= a[i] * fOutputs[i - 1];
    y = sum / a[0];
  }
  fLastOutput = y;
  for (int32_t i = n - 1; i > 0; --i) fOutputs[i] = fOutputs[i - 1];
  if (n > 0) fOutputs[0] = y;
  return y;
}

float MVIirFilter::getSamplingRate() const { return fIirFilterParams != nullptr ? fIirFilterParams->samplingRate : 0.f; }
