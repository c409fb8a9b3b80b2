// GXWifiAccessPointLocationService: answers questions about the access points
// known around a position from the downloaded Wi-Fi tiles.
//
// For now no tiles are read: every coordinate lies in no known tile and counts
// 0 access points. The service belongs to its owner's silo.
//
//   GXWifiAccessPointLocationService service(&calc, headers, tiles);
//   int count = service.countAccessPointsInWifiTileForCoordinate({37.33, -122.03});
#pragma once

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"

class GXDistanceCalc;
class GXWifiTileHeaderDatabase;
class GXWifiTileRepository;

class GXWifiAccessPointLocationService {
 public:
  // Any argument may be null; none is owned.
  GXWifiAccessPointLocationService(GXDistanceCalc* distanceCalc, GXWifiTileHeaderDatabase* tileHeaders,
                                   GXWifiTileRepository* tileRepository);
  virtual ~GXWifiAccessPointLocationService() = default;

  // The number of access points in the Wi-Fi tile covering the coordinate;
  // 0 when no tile is known.
  virtual int countAccessPointsInWifiTileForCoordinate(const GXClientLocationCoordinate& coordinate);

 private:
  [[maybe_unused]] GXDistanceCalc* fDistanceCalc;
  [[maybe_unused]] GXWifiTileHeaderDatabase* fTileHeaders;
  [[maybe_unused]] GXWifiTileRepository* fTileRepository;
};
