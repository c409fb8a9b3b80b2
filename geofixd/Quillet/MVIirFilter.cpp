#include "geofixd/Quillet/MVIirFilter.h"

#include "geofixd/Quillet/MVLibraryCheck.h"

namespace {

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

void MVIirFilter::reset() {
  fInputs.clear();
  fOutputs.clear();
  if (usable()) {
    // Histories hold exactly order + 1 inputs and order outputs, so that
    // index 0 is always the oldest term of the difference equation.
    fInputs.setCapacity(static_cast<size_t>(fIirFilterParams->filterOrder) + 1);
    if (fIirFilterParams->filterOrder > 0) fOutputs.setCapacity(static_cast<size_t>(fIirFilterParams->filterOrder));
  }
}

float MVIirFilter::filterSample(float input) {
  if (!usable()) {
    fLastOutput = input;
    return input;
  }
  const int32_t n = fIirFilterParams->filterOrder;
  fInputs.push(input);
  if (fOutputs.size() < static_cast<size_t>(n)) {
    fOutputs.push(input);
    fLastOutput = input;
    return input;
  }
  const float* b = fIirFilterParams->numerator;
  const float* a = fIirFilterParams->denominator;
  float sum = 0.f;
  for (int32_t i = 0; i <= n; ++i) sum += b[i] * fInputs[static_cast<size_t>(n - i)];
  for (int32_t i = 1; i <= n; ++i) sum -= a[i] * fOutputs[static_cast<size_t>(n - i)];
  const float y = sum / a[0];
  fLastOutput = y;
  if (n > 0) fOutputs.push(y);
  return y;
}

float MVIirFilter::getSamplingRate() const { return fIirFilterParams != nullptr ? fIirFilterParams->samplingRate : 0.f; }
