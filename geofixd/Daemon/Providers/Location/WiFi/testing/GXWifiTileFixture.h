// Test helpers: stored Wi-Fi tiles written through the tile header and tile
// tables, the way the tiles manager stores them.
//
//   GXWifiTileFixture::storeTile(headers, tiles, tile, {{mac, 10, 20, 0, 0}}, accessed);
#pragma once

#include <vector>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

namespace GXWifiTileFixture {

using time_point = GXWifiTileHeaderDatabase::time_point;

inline time_point at(double seconds) { return time_point(time_point::duration(seconds)); }

inline GXWifiTileHeaderEntry header(const TileId& tile, time_point accessed, double altitude = 20,
                                    double minimumAltitude = 10, double maximumAltitude = 40) {
  return GXWifiTileHeaderEntry(tile.tileX, tile.tileY, tile.getSouthwestLatitude(), tile.getSouthwestLongitude(), 0.05,
                               0.05, altitude, minimumAltitude, maximumAltitude, at(500000000), 604800, 3, 0, 0,
                               accessed, at(0));
}

// Stores the header row and a table with the rows (false on any failure).
inline bool storeTile(GXWifiTileHeaderDatabase& headers, GXWifiTileRepository& tiles, const TileId& tile,
                      const std::vector<GXWifiTileAccessPointEntry>& rows, time_point accessed) {
  if (!headers.saveWifiTileHeader(header(tile, accessed))) return false;
  const GXWifiTileTableName name(GXWifiTileTableName::TileXY{tile.tileX, tile.tileY});
  if (!tiles.tileExists(name) && !tiles.createTableForTile(name)) return false;
  auto inserter = tiles.accessPointInserter(name);
  if (!inserter) return false;
  for (const auto& row : rows)
    if (!inserter->insert(row)) return false;
  return true;
}

}  // namespace GXWifiTileFixture
