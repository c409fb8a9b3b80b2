// MVMotionFeaturesInterface: the spectrum consumers that turn a window into a
// short vector of frequency features for the activity classifiers. Each set
// reads its features through getFeatures once hasFeatures is true.
//
// bandSum(spectrum, first, last) sums bins first..last, both included; a
// range with first not below last is reported (library check) and summed as
// far as it goes.
#pragma once

#include "geofixd/Quillet/MVFFTProcessor.h"
#include "geofixd/Quillet/MVRunningBuffer.h"

class MVMotionFeaturesInterface : public MVFFTProcessor {
 public:
  virtual const float* getFeatures() = 0;
  virtual void setContext(const void* context);
  virtual void setMagnitudeBuffer(MVRunningBuffer<float, kFFTWindowSize>* buffer);
  virtual bool hasFeatures() const = 0;

  static float bandSum(const float* spectrum, int first, int last);
};
