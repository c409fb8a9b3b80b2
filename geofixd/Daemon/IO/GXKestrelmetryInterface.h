// GXKestrelmetryInterface: what calorie estimation tells the coprocessor: the
// user configuration (height in centimetres, rounded), a workout session that
// overrides the activity, and the body metrics. Sessions and body metrics
// belong to the fitness subsystem; here they are passed through as values.
#pragma once

#include <cstdint>

#include "platform/value/Value.h"

class GXKestrelmetryInterface {
 public:
  virtual ~GXKestrelmetryInterface() = default;
  virtual void setStrideWithParams(uint16_t userConfig) = 0;
  virtual void setActivityOverride(const plat::ValueRef& session) = 0;
  virtual void setUserInfo(const plat::ValueRef& bodyMetrics) = 0;
};
