/*
 * Exposes the emergency controller as an intersilo service: it describes the two protocols and
 * ties the controller's life to beginService and endService. Requests that arrive while there is
 * no controller are dropped without an answer.
 */
#include "geofixd/Daemon/Providers/Location/Emergency/GXEmergencyControllerAdapter.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"

const GXIntersiloProtocol& GXEmergencyControllerProtocol::protocol() {
  // The object is made on first use and never deleted, so references to it stay valid even during
  // static destruction at exit.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXEmergencyControllerProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXEmergencyControllerProtocol, doAsync)
          .GX_INTERSILO_OP(GXEmergencyControllerProtocol, doAsyncWithReply)
          .GX_INTERSILO_OP(GXEmergencyControllerProtocol, syncgetDoSync)
          .GX_INTERSILO_OP(GXEmergencyControllerProtocol, startMonitoringEmergencyState)
          .GX_INTERSILO_OP(GXEmergencyControllerProtocol, stopMonitoringEmergencyState)
          .build());
  return p;
}

const GXIntersiloProtocol& GXEmergencyControllerClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXEmergencyControllerClientProtocol")
          .adopts(GXIntersiloClientProtocol::protocol())
          .build());
  return p;
}

void GXEmergencyControllerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXEmergencyControllerProtocol::protocol(), &GXEmergencyControllerClientProtocol::protocol(),
                          silo);
}

void GXEmergencyControllerAdapter::beginService() {
  silo()->assertInside();
  // The old controller must go first: with the assignment alone, the new one would be built, and
  // would connect, while the old one still existed.
  fController.reset();
  fController = std::make_unique<GXEmergencyController>(silo());
}

void GXEmergencyControllerAdapter::endService() {
  silo()->assertInside();
  if (!fController) return;
  // Ownership passes as a raw pointer because std::function needs a copyable callable, which a
  // lambda holding a unique_ptr is not. From here on fController is null, so a second endService
  // returns early and start or stop requests are ignored while the deletion is still queued.
  GXEmergencyController* controller = fController.release();
  controller->shutdown([controller] { delete controller; });
}

void GXEmergencyControllerAdapter::startMonitoringEmergencyState(
    std::shared_ptr<GXEmergencyController::Handler> handler, std::shared_ptr<GXSilo> handlerSilo) {
  if (fController) fController->startMonitoringEmergencyState(std::move(handler), std::move(handlerSilo));
}

void GXEmergencyControllerAdapter::stopMonitoringEmergencyState(std::shared_ptr<GXEmergencyController::Handler> handler) {
  if (fController) fController->stopMonitoringEmergencyState(handler);
}
