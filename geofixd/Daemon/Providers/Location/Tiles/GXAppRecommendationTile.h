// GXAppRecommendationTile: the app recommendation tile (tile type 8, "app"),
// versions from 380, all tiles sharing "GXAppRecommendationTile-Mutex"; the
// search is GXSpatialDataTileTemplate's.
//
//   GXAppRecommendationTile tile(&policy);
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/GXSpatialDataTileTemplate.h"

class GXAppRecommendationTile
    : public GXSpatialDataTileTemplate<GXTilesManager_Type::AppRecommendationIndexEntry,
                                       GXTilesManager_Type::AppRecommendationEntry> {
 public:
  explicit GXAppRecommendationTile(GXTileDownloadPolicy* downloadPolicy);
  int32_t getMinVersion() const override { return 380; }
  static BasicMutex& tileMutex();
};
