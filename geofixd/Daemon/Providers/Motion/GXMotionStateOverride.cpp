#include "geofixd/Daemon/Providers/Motion/GXMotionStateOverride.h"

#include <cstdint>

#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator.h"
#include "geofixd/Shared/GXLogInterface.h"

GXMotionStateOverride::GXMotionStateOverride()
    : fPowerAssertion("GXMotionStateOverride", reinterpret_cast<uintptr_t>(this), 0) {
  GXLOG("Generic", kGXLogStatus, "Taking power assertion due to session start.\n");
  fPowerAssertion.takePowerAssertion("ctor");
}

GXMotionStateOverride::~GXMotionStateOverride() {
  GXMotionStateMediator::doSync([](GXMotionStateMediator* mediator) {
    if (mediator) mediator->clearActivityOverride();
  });
  GXLOG("Generic", kGXLogStatus, "Releasing power assertion due to session end.\n");
  fPowerAssertion.releasePowerAssertion();
}
