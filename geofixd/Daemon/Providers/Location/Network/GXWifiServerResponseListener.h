// GXWifiServerResponseListener: counts, per Wi-Fi tile, the located access
// points of one answer series of a location query and, at the end of the
// series, asks the tiles manager to download every tile hit more than once
// (at the position of the first access point that fell in it, with 3
// neighbours). Answers to nearby queries and unknown access points count for
// nothing. Nothing survives a series.
//
// Called in the network location service's silo; reset (the tiles manager's)
// runs there too, through GXNetworkLocationProvider::doSync, so the counts
// need no lock of their own. The download request is one-way through the
// vended "GXTilesManager"; while no such service exists it is refused by name
// (logged) and the listener goes on.
#pragma once

#include <map>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileDownloadDetails.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

class GXWifiServerResponseListener : public GXNetworkLocationProvider::ServerResponseListener {
 public:
  struct TileHits {
    double latitude = 0;
    double longitude = 0;
    int32_t count = 0;
  };
  struct DownloadRequest {
    double latitude = 0;
    double longitude = 0;
    GXTileFileDownloadDetails details;
    bool sent = false;  // false: refused (no tiles manager)
  };

  static constexpr int32_t kNeighbors = 3;

  void reset() override;
  void beginSeries() override;
  void endSeries() override;
  void macAddressResolved(const std::string& mac, const GXNetworkLocationRequester::WifiResponse& response,
                          bool fromNearbyQuery) override;

  const std::map<TileId, TileHits>& tiles() const { return fTiles; }
  // The requests of the last endSeries, in tile order.
  const std::vector<DownloadRequest>& lastRequests() const { return fLastRequests; }

  // Sends one request to the tiles manager; false when there is none.
  static bool requestTileDownload(double latitude, double longitude, const GXTileFileDownloadDetails& details);

 private:
  std::map<TileId, TileHits> fTiles;
  std::vector<DownloadRequest> fLastRequests;
};
