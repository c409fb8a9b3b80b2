// GXProcessWifiScanResultsExternal: the production services of scan-result
// processing, each reached through the vended service of its name: the
// associated network from "GXWifiService" (synchronously in its silo), the
// Wi-Fi tile download sent one-way to "GXTilesManager", and the access point
// query run synchronously in "GXNetworkLocationProvider". A service that is
// not running gives the default answer (not associated; tag -1; the
// download is dropped with a WARNING record).
//
// Call from the Wi-Fi location provider's silo, never from inside the silos
// it calls into.
//
//   GXProcessWifiScanResultsExternal external;
//   GXProcessWifiScanResults processing(external, accessPointLocationService);
#pragma once

#include "geofixd/Daemon/Providers/Location/WiFi/GXIProcessScanResultsExternal.h"

class GXProcessWifiScanResultsExternal : public GXIProcessScanResultsExternal {
 public:
  std::pair<bool, GXWifiService_Type::AccessPoint> getAssociatedAccessPoint() override;
  void requestTileDownload(const GXTileFileDownloadDetails& details, double latitude, double longitude) override;
  int32_t queryAccessPointLocations(const std::vector<GXWifiAccessPoint>& accessPoints, bool useCache,
                                    bool queryNearbys) override;
};
