#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"

TileId GXWifiTileFile::tileIdForCoordinate(double latitude, double longitude) {
  TileId tile(GXTilesManager_Type::kTileTypeWifi);
  GXTileFileUtility::initTileIdWithLatitudeAndLongitude(tile, latitude, longitude, kTileSpan, kTileSpan,
                                                        TileId::kNoKey);
  return tile;
}
