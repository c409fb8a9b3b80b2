// GXTileFileUtility: the grid rule that places a position in a tile of a
// given size: the tile's corner indices are the position's 1/10000-degree
// indices rounded down to multiples of the tile size in those units.
//
//   TileId tile(GXTilesManager_Type::kTileTypeWifi);
//   GXTileFileUtility::initTileIdWithLatitudeAndLongitude(tile, 10.0123, 20.0456, 0.05, 0.05, TileId::kNoKey);
//   // tile.tileY == 1000000, tile.tileX == 2000000
#pragma once

#include <functional>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

class GXTileFileUtility {
 public:
  // The side of a Wi-Fi tile, in degrees both ways.
  static constexpr double kWifiTileSpan = 0.05;

  // Fills x, y and the key; the type and path stay. Zero sizes fall back to
  // whole degrees (with an ERROR). A latitude outside [-90, 90] or a
  // longitude outside [-180, 180] (NaN included) gives an invalid id (-1, -1).
  // Longitude +180 falls in the column of -180, latitude +90 in the last row.
  static void initTileIdWithLatitudeAndLongitude(TileId& tile, double latitude, double longitude, double deltaLat,
                                                 double deltaLon, sec_key_t key);
  // The unkeyed Wi-Fi tile that holds the position.
  static TileId wifiTileIdForCoordinate(double latitude, double longitude);

  // Removes the regular files and symbolic links directly in `directory`
  // through the open directory: a link goes as a link (its target stays),
  // sub-folders and linked folders are never entered.
  // Returns how many entries went; -1 when the directory cannot be opened.
  static int removeFilesInDirectory(const std::string& directory);
  // Calls `visit` (name, d_type, directory fd) for every entry but "." and
  // "..", after reading them all, so the visit may unlink; false when the
  // directory cannot be opened.
  static bool forEachEntry(const std::string& directory,
                           const std::function<void(const std::string&, unsigned char, int)>& visit);
};
