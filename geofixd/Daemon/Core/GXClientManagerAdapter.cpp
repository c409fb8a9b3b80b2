#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

const GXIntersiloProtocol& GXClientManagerProtocol::protocol() {
  static const GXIntersiloProtocol p = GXIntersiloProtocol::Builder("GXClientManagerProtocol")
                                           .adopts(GXNotifierServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, doAsync)
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, doAsyncWithReply)
                                           .GX_INTERSILO_OP(GXClientManagerProtocol, syncgetDoSync)
                                           .build();
  return p;
}

const GXIntersiloProtocol& GXClientManagerClientProtocol::protocol() {
  static const GXIntersiloProtocol p = GXIntersiloProtocol::Builder("GXClientManagerClientProtocol")
                                           .adopts(GXNotifierServiceClientProtocol::protocol())
                                           .build();
  return p;
}

std::shared_ptr<GXSilo> GXClientManagerAdapter::getSilo() {
  static const std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXClientManagerSilo");
  return silo;
}

void GXClientManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXClientManagerProtocol::protocol(), &GXClientManagerClientProtocol::protocol(), silo);
}

void GXClientManagerAdapter::beginService() {
  setAdaptedNotifier(GXClientManager::instanceForSilo(silo()));
  GXASSERT(notifier() != nullptr);
}

void GXClientManagerAdapter::endService() {
  if (GXClientManager* manager = adaptee()) manager->shutdown();
}

GXClientManager* GXClientManagerAdapter::adaptee() const { return static_cast<GXClientManager*>(notifier()); }

void GXClientManagerAdapter::doAsync(Block block) { block(adaptee()); }

void GXClientManagerAdapter::doAsyncWithReply(Block block, std::function<void()> reply) {
  block(adaptee());
  if (reply) reply();
}

int GXClientManagerAdapter::syncgetDoSync(Block block) {
  block(adaptee());
  return 0;
}

GX_REGISTER_SERVICE(GXClientManagerAdapter);
