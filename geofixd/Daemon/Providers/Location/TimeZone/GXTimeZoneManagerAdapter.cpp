/*
 * Ties the lifetime of one GXTimeZoneManager to the service's begin and end calls, and builds the
 * protocol descriptions that initInSilo registers for traffic in and out of the silo.
 */
#include "geofixd/Daemon/Providers/Location/TimeZone/GXTimeZoneManagerAdapter.h"

#include <utility>

#include "geofixd/Daemon/Intersilo/GXIntersiloProtocol.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"

const GXIntersiloProtocol& GXTimeZoneManagerProtocol::protocol() {
  // Built once on the first call and never deleted, so the reference stays valid even during
  // static destruction at exit.
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXTimeZoneManagerProtocol")
          .adopts(GXIntersiloServiceProtocol::protocol())
          .GX_INTERSILO_OP(GXTimeZoneManagerProtocol, doAsync)
          .GX_INTERSILO_OP(GXTimeZoneManagerProtocol, doAsyncWithReply)
          .GX_INTERSILO_OP(GXTimeZoneManagerProtocol, syncgetDoSync)
          .build());
  return p;
}

const GXIntersiloProtocol& GXTimeZoneManagerClientProtocol::protocol() {
  static const GXIntersiloProtocol& p = *new GXIntersiloProtocol(
      GXIntersiloProtocol::Builder("GXTimeZoneManagerClientProtocol")
          .adopts(GXIntersiloClientProtocol::protocol())
          .build());
  return p;
}

void GXTimeZoneManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXTimeZoneManagerProtocol::protocol(), &GXTimeZoneManagerClientProtocol::protocol(), silo);
}

void GXTimeZoneManagerAdapter::beginService() {
  silo()->assertInside();
  // On a repeated begin the old manager is destroyed before the new one is constructed; assignment
  // alone would let both exist briefly.
  fManager.reset();
  fManager = std::make_unique<GXTimeZoneManager>(silo());
}

void GXTimeZoneManagerAdapter::endService() {
  silo()->assertInside();
  // Ending twice, or without a begin, does nothing.
  if (!fManager) return;
  fManager->endService();
  fManager.reset();
}
