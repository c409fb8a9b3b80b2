#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

// Registered with the vendor in GXNetworkLocationProvider.cpp.

void GXNetworkLocationProviderAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXNetworkLocationProviderProtocol::protocol(),
                          &GXNetworkLocationProviderClientProtocol::protocol(), silo);
}

void GXNetworkLocationProviderAdapter::beginService() {
  silo()->assertInside();
  setAdaptedNotifier(GXNetworkLocationProvider::instanceForSilo(silo()));
  GXASSERT(notifier() != nullptr);
}

void GXNetworkLocationProviderAdapter::endService() {
  silo()->assertInside();
  if (GXNetworkLocationProvider* service = adaptee()) service->shutdown();
}

GXNetworkLocationProvider* GXNetworkLocationProviderAdapter::adaptee() const {
  return static_cast<GXNetworkLocationProvider*>(notifier());
}
