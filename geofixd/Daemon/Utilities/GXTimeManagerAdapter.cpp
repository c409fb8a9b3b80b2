#include "geofixd/Daemon/Utilities/GXTimeManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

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
