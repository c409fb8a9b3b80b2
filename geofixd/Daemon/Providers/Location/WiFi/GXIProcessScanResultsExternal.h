// GXIProcessScanResultsExternal: everything Wi-Fi scan-result processing
// needs of the rest of the daemon: the associated access point, a Wi-Fi tile
// download, and a server query for access point locations.
//
// GXProcessWifiScanResultsExternal is the production form (the vended
// "GXWifiService", "GXNetworkLocationProvider" and "GXTilesManager"); tests
// hand the processing a recording one. Called in the Wi-Fi location
// provider's silo.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileDownloadDetails.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider_Type.h"

class GXIProcessScanResultsExternal {
 public:
  virtual ~GXIProcessScanResultsExternal() = default;
  // (associated, the associated access point; the default record when not).
  virtual std::pair<bool, GXWifiService_Type::AccessPoint> getAssociatedAccessPoint() = 0;
  // One-way: no answer reaches the caller.
  virtual void requestTileDownload(const GXTileFileDownloadDetails& details, double latitude, double longitude) = 0;
  // The query's tag; negative when no query was started.
  virtual int32_t queryAccessPointLocations(const std::vector<GXWifiAccessPoint>& accessPoints, bool useCache,
                                            bool queryNearbys) = 0;
};
