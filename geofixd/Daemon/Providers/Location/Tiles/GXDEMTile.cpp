#include "geofixd/Daemon/Providers/Location/Tiles/GXDEMTile.h"

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileUtility.h"
#include "geofixd/Shared/GXLogInterface.h"

GXDEMTile::GXDEMTile(GXTileDownloadPolicy* downloadPolicy)
    : GXTileFileWithTraversal(GXTilesManager_Type::kTileTypeDem, tileMutex(), downloadPolicy) {}

BasicMutex& GXDEMTile::tileMutex() {
  static BasicMutex& mutex = *new BasicMutex("GXDEMTile-Mutex", true, true);
  return mutex;
}

TileId GXDEMTile::initTileId(double latitude, double longitude) {
  TileId tile(GXTilesManager_Type::kTileTypeDem);
  GXTileFileUtility::initTileIdWithLatitudeAndLongitude(tile, latitude, longitude, kTileSpan, kTileSpan,
                                                        TileId::kNoKey);
  return tile;
}

void GXDEMTile::clear() {
  GXLOG("Generic", kGXLogStatus, "TILE: clear, tile, %sd\n", toString().c_str());
  GXTileFileWithTraversal::clear();
}

// The payload behind the header is not a container section: stop there.
void GXDEMTile::onTraversingTileHeader(const GXTilesManager_Type::TileHeader& header) {
  GXTileFileWithTraversal::onTraversingTileHeader(header);
  isTraversing = false;
}

void GXDEMTile::onTraversingTileHeaderLocation(const GXTilesManager_Type::TileHeaderLocation& header) {
  GXTileFileWithTraversal::onTraversingTileHeaderLocation(header);
  isTraversing = false;
}
