#include "geofixd/Shared/GXWifiService.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"

const GXIntersiloProtocol& GXWifiServiceProtocol::protocol() {
  static const GXIntersiloProtocol p = GXIntersiloProtocol::Builder("GXWifiServiceProtocol")
                                           .adopts(GXIntersiloServiceProtocol::protocol())
                                           .GX_INTERSILO_OP(GXWifiServiceProtocol, syncgetDoSync)
                                           .build();
  return p;
}

const GXIntersiloProtocol& GXWifiServiceClientProtocol::protocol() {
  static const GXIntersiloProtocol p = GXIntersiloProtocol::Builder("GXWifiServiceClientProtocol")
                                           .adopts(GXIntersiloClientProtocol::protocol())
                                           .build();
  return p;
}

GXWifiService::GXWifiService()
    : fMutex("GXWifiService", true, getSilo()), fDeviceMutex("GXWifiService.device", true, getSilo()) {}

std::shared_ptr<GXSilo> GXWifiService::getSilo() {
  static const std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXWifiServiceSilo");
  return silo;
}

void GXWifiService::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXWifiServiceProtocol::protocol(), &GXWifiServiceClientProtocol::protocol(), silo);
}

void GXWifiService::beginService() { silo()->assertInside(); }

void GXWifiService::endService() { silo()->assertInside(); }

bool GXWifiService::syncgetDoSync(Block block) {
  if (block) block(this);
  return false;
}

bool GXWifiService::hasWifiInterface() {
  GXMutexGuard guard(fMutex);
  GXMutexGuard deviceGuard(fDeviceMutex);
  return fDevice != nullptr;
}

GX_REGISTER_SERVICE(GXWifiService);
