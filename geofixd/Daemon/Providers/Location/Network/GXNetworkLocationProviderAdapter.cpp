#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProviderAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

// Registered with the vendor in GXNetworkLocationProvider.cpp.

std::shared_ptr<GXSilo> GXNetworkLocationProviderAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXNetworkLocationProviderSilo"));  // never destroyed: silos work at exit
  return silo;
}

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

void GXNetworkLocationProviderAdapter::doAsync(Block block) {
  if (block) block(adaptee());
}

void GXNetworkLocationProviderAdapter::doAsyncWithReply(Block block, std::function<void()> reply) {
  if (block) block(adaptee());
  if (reply) reply();
}

bool GXNetworkLocationProviderAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return false;
}
