#include "geofixd/Daemon/Providers/Location/Tiles/GXAppRecommendationTile.h"

GXAppRecommendationTile::GXAppRecommendationTile(GXTileDownloadPolicy* downloadPolicy)
    : GXSpatialDataTileTemplate(GXTilesManager_Type::kTileTypeApp, tileMutex(), downloadPolicy) {}

BasicMutex& GXAppRecommendationTile::tileMutex() {
  static BasicMutex& mutex = *new BasicMutex("GXAppRecommendationTile-Mutex", true, true);
  return mutex;
}
