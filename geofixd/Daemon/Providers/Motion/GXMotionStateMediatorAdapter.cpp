/*
 * Builds the mediator over coprocessor interface 0 when the service begins, after initInSilo has
 * bound its service and client protocols to the silo.
 */
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediatorAdapter.h"

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"

bool GXMotionStateMediatorAdapter::isSupported() {
  return GXMotionCoprocessorInterface::instance(0) != nullptr && !GXPlatformInfo::instance().isTabletClass();
}

void GXMotionStateMediatorAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXMotionStateMediatorProtocol::protocol(),
                          &GXMotionStateMediatorClientProtocol::protocol(), silo);
}

void GXMotionStateMediatorAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXMotionStateMediator>(silo(), GXMotionCoprocessorInterface::instance(0)));
  GXASSERT(notifier() != nullptr);
}

// The cast relies on beginService adopting a GXMotionStateMediator.
GXMotionStateMediator* GXMotionStateMediatorAdapter::adaptee() const {
  return static_cast<GXMotionStateMediator*>(notifier());
}
