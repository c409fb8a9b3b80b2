#include "geofixd/Daemon/Providers/Location/Network/GXWifiServerResponseListener.h"

#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerProtocol.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/clock/Clock.h"

void GXWifiServerResponseListener::reset() { fTiles.clear(); }

void GXWifiServerResponseListener::beginSeries() {
  fTiles.clear();
  GXLOG("Generic", kGXLogVerbose, "TILE: beginSeries\n");
}

void GXWifiServerResponseListener::macAddressResolved(const std::string& mac,
                                                      const GXNetworkLocationRequester::WifiResponse& response,
                                                      bool fromNearbyQuery) {
  if (fromNearbyQuery || response.location.horizontalAccuracy < 0) return;
  const double lat = response.location.coordinate.latitude;
  const double lon = response.location.coordinate.longitude;
  const TileId tile = GXTileFileUtility::wifiTileIdForCoordinate(lat, lon);
  if (!tile.isValid()) {
    GXLOG_ERROR("TILE: macAddressResolved, invalid hash value, %s\n", tile.toString().c_str());
    return;
  }
  auto [it, inserted] = fTiles.try_emplace(tile, TileHits{lat, lon, 1});
  if (inserted) {
    GXLOG("Generic", kGXLogVerbose, "TILE: macAddressResolved, adding tile, %s, mac, %s\n", tile.toString().c_str(),
          GXLogBounded(mac).c_str());
    return;
  }
  ++it->second.count;
  GXLOG("Generic", kGXLogVerbose, "TILE: macAddressResolved, increment count tile, %s, count, %u, mac, %s\n",
        tile.toString().c_str(), static_cast<unsigned>(it->second.count), GXLogBounded(mac).c_str());
}

void GXWifiServerResponseListener::endSeries() {
  GXLOG("Generic", kGXLogVerbose, "TILE: endSeries, size, %lu\n", static_cast<unsigned long>(fTiles.size()));
  fLastRequests.clear();
  for (const auto& [tile, hits] : fTiles) {
    GXLOG("Generic", kGXLogVerbose, "TILE: endSeries, checking tile, count, %u,  localLocation, %14.8lf, %14.8lf\n",
          static_cast<unsigned>(hits.count), hits.latitude, hits.longitude);
    if (hits.count <= 1) continue;
    GXLOG("Generic", kGXLogStatus, "TILES: requestDownload, %.8f, %.8f\n", hits.latitude, hits.longitude);
    DownloadRequest request;
    request.latitude = hits.latitude;
    request.longitude = hits.longitude;
    request.details.cellIfCurrent = false;
    request.details.cellIfNotCurrent = false;
    request.details.redownload = false;
    request.details.timeout = -1;
    request.details.numNeighbors = kNeighbors;
    request.details.timestamp = plat::Clock::referenceNow();
    request.details.decompress = true;
    request.sent = requestTileDownload(hits.latitude, hits.longitude, request.details);
    fLastRequests.push_back(request);
  }
  fTiles.clear();
}

bool GXWifiServerResponseListener::requestTileDownload(double latitude, double longitude,
                                                       const GXTileFileDownloadDetails& details) {
  const GXIntersiloServiceClass* cls = nullptr;
  std::shared_ptr<GXSilo> silo;
  GXServiceVendor::getKeyClassAndSiloForServiceWithName(&cls, &silo, GXTilesManagerProtocol::kServiceName);
  if (cls == nullptr) {
    GXLOG("Generic", kGXLogWarning, "TILES: requestDownload refused, no service %s\n",
          GXTilesManagerProtocol::kServiceName);
    return false;
  }
  std::shared_ptr<GXIntersiloProxy> proxy = GXServiceVendor::proxyForService(GXTilesManagerProtocol::kServiceName);
  if (!proxy) return false;
  proxy->async(&GXTilesManagerProtocol::requestTileDownloadByType, uint32_t{0}, latitude, longitude,
               TileId::kNoKey, details);
  return true;
}
