#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

GX_REGISTER_SERVICE(GXTilesManagerAdapter);

std::shared_ptr<GXSilo> GXTilesManagerAdapter::getSilo() {
  static const std::shared_ptr<GXSilo>& silo =
      *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXTilesManagerSilo"));
  return silo;
}

void GXTilesManagerAdapter::initInSilo(const std::shared_ptr<GXSilo>& silo) {
  initWithInboundProtocol(&GXTilesManagerProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(), silo);
}

void GXTilesManagerAdapter::beginService() {
  silo()->assertInside();
  setAdaptedNotifier(GXTilesManagerService::instanceForSilo(silo()));
  GXASSERT(notifier() != nullptr);
}

void GXTilesManagerAdapter::endService() {
  silo()->assertInside();
  if (GXTilesManagerService* manager = adaptee()) manager->shutdown();
}

GXTilesManagerService* GXTilesManagerAdapter::adaptee() const {
  return static_cast<GXTilesManagerService*>(notifier());
}

void GXTilesManagerAdapter::requestTileDownloadByType(uint32_t tileType, double latitude, double longitude,
                                                      uint64_t secKey, GXTileFileDownloadDetails details) {
  GXTilesManagerService* manager = adaptee();
  if (!manager) {
    GXLOG("Generic", kGXLogStatus, "No tilesmanager");
    return;
  }
  manager->requestDownload(tileType, latitude, longitude, secKey, std::string(), details,
                           gx::chrono::ZFAbsoluteTimeClock::now().time_since_epoch().count());
}

GXTilesManagerProtocol::CellLocation GXTilesManagerAdapter::syncgetLocationByCell(GXCell cell, GXTypeLocation reference) {
  CellLocation answer;
  GXTilesManagerService* manager = adaptee();
  if (!manager) {
    GXLOG("Generic", kGXLogStatus, "No tilesmanager");
    return answer;
  }
  answer.found = manager->getLocationByCell(cell, reference, answer.location);
  return answer;
}
