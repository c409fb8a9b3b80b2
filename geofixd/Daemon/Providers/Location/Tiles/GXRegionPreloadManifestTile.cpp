/*
 * Sets up the manifest tile on the base's container walk, with an empty region list.
 */
#include "geofixd/Daemon/Providers/Location/Tiles/GXRegionPreloadManifestTile.h"

GXRegionPreloadManifestTile::GXRegionPreloadManifestTile(GXTileDownloadPolicy* downloadPolicy)
    : GXTileFileWithTraversal(GXTilesManager_Type::kTileTypePreloadManifest, tileMutex(), downloadPolicy) {
  fEntries.clear();
}

GXRegionPreloadManifestTile::~GXRegionPreloadManifestTile() { fEntries.clear(); }

BasicMutex& GXRegionPreloadManifestTile::tileMutex() {
  // Built at first use and never destroyed, so code running at exit can still lock it.
  static BasicMutex& mutex = *new BasicMutex("GXRegionPreloadManifestTile-Mutex", true, true);
  return mutex;
}
