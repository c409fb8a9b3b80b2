/*
 * Describes the two launch operations as an intersilo protocol and forwards them to a manager that
 * exists only between beginService and endService. initInSilo hands the inbound and client
 * protocols to the service base, and beginService builds the manager on the silo which that base
 * reports.
 */
#include "geofixd/Daemon/Core/GXApplicationLifecycleManagerAdapter.h"

#include "geofixd/Daemon/Core/GXApplicationLifecycleManager.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"

const GXIntersiloProtocol& GXApplicationLifecycleManagerProtocol::protocol() {
  // Allocated once and never freed, so the reference stays valid even while other statics are
  // destroyed at exit.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXApplicationLifecycleManagerProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXApplicationLifecycleManagerProtocol, launchApplication)
          .GX_INTERSILO_OP(GXApplicationLifecycleManagerProtocol, launchDaemon)
          .build());
  return p;
}

const GXIntersiloProtocol& GXApplicationLifecycleManagerClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXApplicationLifecycleManagerClientProtocol")
          .adopts(GXIntersiloClientProtocol::protocol())
          .build());
  return p;
}

std::shared_ptr<GXSilo> GXApplicationLifecycleManagerAdapter::getSilo() {
  // The static is initialized once, so repeated calls return the same silo.
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXApplicationLifecycleManagerSilo"));
  return silo;
}

void GXApplicationLifecycleManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXApplicationLifecycleManagerProtocol::protocol(),
                          &GXApplicationLifecycleManagerClientProtocol::protocol(), silo);
}

void GXApplicationLifecycleManagerAdapter::beginService() {
  fManager = std::make_unique<GXApplicationLifecycleManager>(silo());
}

// Destroying the manager drops its subscriptions and its pending launches; a later beginService
// starts with an empty list and the unlock flag at false.
void GXApplicationLifecycleManagerAdapter::endService() { fManager.reset(); }

void GXApplicationLifecycleManagerAdapter::launchApplication(std::string clientKey) {
  if (fManager) fManager->launchApplication(clientKey);
}

void GXApplicationLifecycleManagerAdapter::launchDaemon(std::string name) {
  if (fManager) fManager->launchDaemon(name);
}
