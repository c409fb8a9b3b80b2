#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXKernoteNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXKernoteNotifierProtocol::protocol(), &GXKernoteNotifierClientProtocol::protocol(),
                          silo);
}

void GXKernoteNotifierAdapter::beginService() {
  silo()->assertInside();
  setAdaptedNotifier(GXKernoteNotifier::instance(silo()));
  GXASSERT(notifier() != nullptr);
}

void GXKernoteNotifierAdapter::endService() {
  silo()->assertInside();
  if (GXKernoteNotifier* kernote = adaptee()) kernote->shutdown();
}

GXKernoteNotifier* GXKernoteNotifierAdapter::adaptee() const { return static_cast<GXKernoteNotifier*>(notifier()); }
