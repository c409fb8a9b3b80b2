#include "geofixd/Daemon/Providers/Location/WiFi/GXProcessWifiScanResultsExternal.h"

#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiServerResponseListener.h"
#include "geofixd/Shared/GXWifiService.h"

std::pair<bool, GXWifiService_Type::AccessPoint> GXProcessWifiScanResultsExternal::getAssociatedAccessPoint() {
  GXWifiService_Type::AccessPoint ap;
  bool associated = false;
  GXWifiService::doSync([&](GXWifiService* service) {
    if (service) associated = service->getAssociatedNetwork(ap);
  });
  if (!associated) ap = GXWifiService_Type::AccessPoint{};
  return {associated, ap};
}

void GXProcessWifiScanResultsExternal::requestTileDownload(const GXTileFileDownloadDetails& details, double latitude,
                                                           double longitude) {
  GXWifiServerResponseListener::requestTileDownload(latitude, longitude, details);
}

int32_t GXProcessWifiScanResultsExternal::queryAccessPointLocations(
    const std::vector<GXWifiAccessPoint>& accessPoints, bool useCache, bool queryNearbys) {
  std::vector<std::string> macs;
  macs.reserve(accessPoints.size());
  for (const auto& ap : accessPoints) macs.push_back(ap.mac);
  int32_t tag = -1;
  GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* provider) {
    if (provider) tag = provider->queryLocations({}, {}, {}, {}, macs, useCache, queryNearbys, false);
  });
  return tag;
}
