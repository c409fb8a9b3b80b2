// GXMotionStateOverride: one open workout session of the motion state
// mediator. While it lives it holds the power assertion
// "com.zarvo.geofixd.GXMotionStateOverride.<its address in hex>", so the
// device keeps processing motion through the workout; destroying it clears
// the mediator's override (synchronously, in the mediator's silo) and
// releases the assertion. Made only by GXMotionStateMediator::createOverride;
// destroy it outside the mediator's silo.
//
//   std::unique_ptr<GXMotionStateOverride> session = mediator->createOverride();
//   session.reset();  // the session ends
#pragma once

#include "geofixd/Shared/GXPowerAssertion.h"

class GXMotionStateOverride {
 public:
  GXMotionStateOverride();
  ~GXMotionStateOverride();
  GXMotionStateOverride(const GXMotionStateOverride&) = delete;
  GXMotionStateOverride& operator=(const GXMotionStateOverride&) = delete;

  const GXPowerAssertion& powerAssertion() const { return fPowerAssertion; }

 private:
  GXPowerAssertion fPowerAssertion;
};
