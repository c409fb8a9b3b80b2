#include "geofixd/Daemon/Utilities/GXTimeManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

std::shared_ptr<GXSilo> GXTimeManagerAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXTimeManagerSilo"));
  return silo;
}

void GXTimeManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXTimeManagerProtocol::protocol(), &GXTimeManagerClientProtocol::protocol(), silo);
}

void GXTimeManagerAdapter::beginService() {
  silo()->assertInside();
  // One manager per process, never deleted: a later start reuses it.
  static GXTimeManager* const manager = new GXTimeManager(silo());
  setAdaptedNotifier(manager);
  GXASSERT(notifier() != nullptr);
}

void GXTimeManagerAdapter::endService() {
  silo()->assertInside();
  if (GXTimeManager* manager = adaptee()) manager->shutdown();
}

void GXTimeManagerAdapter::doAsync(Block block) {
  if (block) block(adaptee());
}

void GXTimeManagerAdapter::doAsyncWithReply(Block block, std::function<void()> reply) {
  if (block) block(adaptee());
  if (reply) reply();
}

bool GXTimeManagerAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return false;
}
