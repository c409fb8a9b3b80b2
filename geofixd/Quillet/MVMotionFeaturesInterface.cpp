#include "geofixd/Quillet/MVMotionFeaturesInterface.h"

#include "geofixd/Quillet/MVLibraryCheck.h"

void MVMotionFeaturesInterface::setContext(const void*) {}

void MVMotionFeaturesInterface::setMagnitudeBuffer(MVRunningBuffer<float, kFFTWindowSize>*) {}

float MVMotionFeaturesInterface::bandSum(const float* s, int start, int end) {
  MV_CHECK(start < end, "start,%d,end,%d.", start, end);
  float sum = 0.f;
  for (int i = start < 0 ? 0 : start; i <= end && i < kFFTBinCount; ++i) sum += s[i];
  return sum;
}
