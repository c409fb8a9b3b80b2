/*
 * Answers the main silo, looked up on the first call and cached, and sets the service up with the
 * plain service and client protocols.
 */
#include "geofixd/Daemon/Intersilo/GXVendorMainService.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"

std::shared_ptr<GXSilo> GXVendorMainService::getSilo() {
  static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXSilo::main());  // never destroyed: silos work at exit
  return silo;
}

void GXVendorMainService::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXIntersiloServiceProtocol::protocol(), &GXIntersiloClientProtocol::protocol(), silo);
}
