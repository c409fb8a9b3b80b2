#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"

#include "geofixd/Shared/GXLogInterface.h"

void GXTileFileUtility::initTileIdWithLatitudeAndLongitude(TileId& tile, double latitude, double longitude,
                                                           double deltaLat, double deltaLon, sec_key_t key) {
  int32_t latUnits = static_cast<int32_t>(deltaLat * 10000);
  int32_t lonUnits = static_cast<int32_t>(deltaLon * 10000);
  if (latUnits == 0 || lonUnits == 0) {
    GXLOG_ERROR("TILE: Delta lat/lon zero, %d, %d\n", latUnits, lonUnits);
    latUnits = 10000;
    lonUnits = 10000;
  }
  tile.tileY = static_cast<int32_t>((latitude + 90) * 10000) / latUnits * latUnits;
  tile.tileX = static_cast<int32_t>((longitude + 180) * 10000) / lonUnits * lonUnits;
  tile.secondaryKey = key;
}
