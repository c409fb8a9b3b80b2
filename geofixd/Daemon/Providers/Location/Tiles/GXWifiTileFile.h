// GXWifiTileFile: the Wi-Fi access-point tile file. For now only the tile
// that covers a coordinate (tiles of 0.05 by 0.05 degrees, no key); the file
// reader comes with the tiles manager.
//
//   TileId tile = GXWifiTileFile::tileIdForCoordinate(37.33, -122.03);
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

class GXWifiTileFile {
 public:
  static constexpr double kTileSpan = 0.05;

  static TileId tileIdForCoordinate(double latitude, double longitude);
};
