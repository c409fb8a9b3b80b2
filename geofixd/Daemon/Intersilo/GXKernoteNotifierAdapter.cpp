/*
 * Binds the service's inbound and outbound protocols to its silo, and gives each start of the
 * service a freshly built notifier, which the adapter then owns.
 */
#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXKernoteNotifierAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXKernoteNotifierProtocol::protocol(), &GXKernoteNotifierClientProtocol::protocol(),
                          silo);
}

void GXKernoteNotifierAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXKernoteNotifier>(silo()));
  GXASSERT(notifier() != nullptr);
}

// The downcast holds because beginService adopts nothing but a GXKernoteNotifier.
GXKernoteNotifier* GXKernoteNotifierAdapter::adaptee() const { return static_cast<GXKernoteNotifier*>(notifier()); }
