#include "geofixd/Shared/GXBTAAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXBTAAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXBTAProtocol::protocol(), &GXBTAClientProtocol::protocol(), silo);
}

void GXBTAAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXBTA>(silo()));
  GXASSERT(notifier() != nullptr);
}

GXBTA* GXBTAAdapter::adaptee() const { return static_cast<GXBTA*>(notifier()); }
