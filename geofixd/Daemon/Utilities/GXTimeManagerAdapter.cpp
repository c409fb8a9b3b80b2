/*
 * Connects the time manager to the service framework: initInSilo binds both protocols to the silo,
 * and beginService builds the manager inside it, as the manager's constructor asserts.
 */
#include "geofixd/Daemon/Utilities/GXTimeManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Shared/GXLogInterface.h"

void GXTimeManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXTimeManagerProtocol::protocol(), &GXTimeManagerClientProtocol::protocol(), silo);
}

void GXTimeManagerAdapter::beginService() {
  silo()->assertInside();
  adoptNotifier(std::make_unique<GXTimeManager>(silo()));
  GXASSERT(notifier() != nullptr);
}

