#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerAdapter.h"

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Shared/GXDaemonStats.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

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
  adoptNotifier(std::make_unique<GXTilesManagerService>(silo()));
  GXASSERT(notifier() != nullptr);
  // The metrics query runs on the collector's queue: the counters are read in
  // the manager's silo through the vended service.
  GXDaemonStats::setTileStatsSource([](GXDaemonStats_Type::LocationNetworkQueries& record) {
    std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(kServiceName);
    if (!proxy) return;
    const auto counted = proxy->syncget(&GXTilesManagerProtocol::syncgetTileStats);
    record.wifiTilesDownloaded = counted.wifiTilesDownloaded;
    record.wifiTilesDownloaded3G = counted.wifiTilesDownloaded3G;
    record.wifiTilesCached = counted.wifiTilesCached;
    record.cellTilesDownloaded = counted.cellTilesDownloaded;
    record.cellTilesDownloaded3G = counted.cellTilesDownloaded3G;
    record.cellTilesCached = counted.cellTilesCached;
    record.demTilesDownloaded = counted.demTilesDownloaded;
  });
}

void GXTilesManagerAdapter::endService() {
  silo()->assertInside();
  GXDaemonStats::setTileStatsSource(nullptr);
  GXNotifierServiceAdapter::endService();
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

GXDaemonStats_Type::LocationNetworkQueries GXTilesManagerAdapter::syncgetTileStats() {
  GXDaemonStats_Type::LocationNetworkQueries record = GXDaemonStats_Type::defaultRecord<GXDaemonStats_Type::LocationNetworkQueries>();
  if (GXTilesManagerService* manager = adaptee()) manager->getTileStats(record);
  return record;
}

bool GXTilesManagerAdapter::syncgetDoSync(Block block) {
  if (block) block(adaptee());
  return true;
}
