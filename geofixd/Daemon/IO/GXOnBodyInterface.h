// GXOnBodyInterface: the on-body detector's parameters, as a client
// dictionary (GXOnBodyNotifier_Type::Params::getParams reads it); none
// chooses the built-in set.
#pragma once

#include "platform/value/Value.h"

class GXOnBodyInterface {
 public:
  virtual ~GXOnBodyInterface() = default;
  virtual void setOnBodyParameters(const plat::ValueRef& parameters) = 0;
};
