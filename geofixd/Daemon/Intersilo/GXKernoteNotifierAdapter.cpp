#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLogInterface.h"

// The class is registered with the vendor in GXKernoteNotifier.cpp.

std::shared_ptr<GXSilo> GXKernoteNotifierAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXKernoteNotifierSilo"));  // never destroyed: silos work at exit
  return silo;
}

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

void GXKernoteNotifierAdapter::doAsync(Block block) {
  if (block) block(adaptee());
}

void GXKernoteNotifierAdapter::doAsyncWithReply(Block block, std::function<void()> reply) {
  if (block) block(adaptee());
  if (reply) reply();
}

bool GXKernoteNotifierAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return false;
}
