#include "geofixd/Shared/GXBTAAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

// The class is registered with the vendor in GXBTA.cpp.

std::shared_ptr<GXSilo> GXBTAAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXBTASilo"));  // never destroyed: silos work at exit
  return silo;
}

void GXBTAAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXBTAProtocol::protocol(), &GXBTAClientProtocol::protocol(), silo);
}

void GXBTAAdapter::beginService() {
  silo()->assertInside();
  setAdaptedNotifier(GXBTA::instance(silo()));
  GXASSERT(notifier() != nullptr);
}

void GXBTAAdapter::endService() {
  silo()->assertInside();
  if (GXBTA* bta = adaptee()) bta->shutdown();
}

GXBTA* GXBTAAdapter::adaptee() const { return static_cast<GXBTA*>(notifier()); }

void GXBTAAdapter::doAsync(Block block) {
  if (block) block(adaptee());
}

void GXBTAAdapter::doAsyncWithReply(Block block, std::function<void()> reply) {
  if (block) block(adaptee());
  if (reply) reply();
}

bool GXBTAAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return false;
}
