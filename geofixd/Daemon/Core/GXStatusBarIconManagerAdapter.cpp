#include "geofixd/Daemon/Core/GXStatusBarIconManagerAdapter.h"

#include "geofixd/Daemon/Core/GXStatusBarIconManager.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

const GXIntersiloProtocol& GXStatusBarIconManagerProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXStatusBarIconManagerProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXStatusBarIconManagerProtocol, syncgetIconState)
          .GX_INTERSILO_OP(GXStatusBarIconManagerProtocol, syncgetStatusBarIconForEntityClass)
          .GX_INTERSILO_OP(GXStatusBarIconManagerProtocol, setStatusBarIconForEntityClassVisible)
          .build());
  return p;
}

const GXIntersiloProtocol& GXStatusBarIconManagerClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXStatusBarIconManagerClientProtocol")
          .adopts(GXIntersiloClientProtocol::protocol())
          .build());
  return p;
}

std::shared_ptr<GXSilo> GXStatusBarIconManagerAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXStatusBarIconManagerSilo"));
  return silo;
}

void GXStatusBarIconManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXStatusBarIconManagerProtocol::protocol(),
                          &GXStatusBarIconManagerClientProtocol::protocol(), silo);
}

void GXStatusBarIconManagerAdapter::beginService() { fManager = std::make_unique<GXStatusBarIconManager>(silo()); }

void GXStatusBarIconManagerAdapter::endService() { fManager.reset(); }

int32_t GXStatusBarIconManagerAdapter::syncgetIconState() { return fManager ? fManager->iconState() : 0; }

bool GXStatusBarIconManagerAdapter::syncgetStatusBarIconForEntityClass(int32_t entityClass) {
  return fManager && fManager->statusBarIconForEntityClass(entityClass);
}

void GXStatusBarIconManagerAdapter::setStatusBarIconForEntityClassVisible(int32_t entityClass, bool visible) {
  if (fManager) fManager->setStatusBarIconForEntityClass(entityClass, visible);
}
