// GXWifiAccessPointLocationService: answers questions about the access points
// known around a position from the downloaded Wi-Fi tiles.
//
// For now no tiles are read: every coordinate lies in no known tile and counts
// 0 access points. The service belongs to its owner's silo.
//
//   GXWifiAccessPointLocationService service(&calc, headers, tiles);
//   int count = service.countAccessPointsInWifiTileForCoordinate({37.33, -122.03});
#pragma once

#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderEntry.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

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

  // The process-wide recursive mutex of the Wi-Fi databases (never destroyed).
  static BasicMutex& getDatabaseMutex();
  // Tile header operations, each under the database mutex; without a header
  // table they answer nothing and false. Times are reference seconds.
  virtual std::vector<GXWifiTileHeaderEntry> getAllTileHeaders();
  virtual bool updateAccessTimestampForTile(const TileId& tile, double time);
  virtual bool updateTileGenerationTimestampForTile(const TileId& tile, double time);
  // Writes `now` when the stored access time is at least minimumInterval old
  // (or absent); true when it wrote.
  virtual bool updateAccessTimestampIfNecessary(const TileId& tile, double now, double minimumInterval);

 private:
  [[maybe_unused]] GXDistanceCalc* fDistanceCalc;
  GXWifiTileHeaderDatabase* fTileHeaders;
  [[maybe_unused]] GXWifiTileRepository* fTileRepository;
};
