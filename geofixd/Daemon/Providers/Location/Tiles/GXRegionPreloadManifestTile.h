// GXRegionPreloadManifestTile: the tile file of the region preload manifest
// (tile type 9), allocated by the tiles manager's logic like every tile kind.
// For now only its construction: the container walk of the base and an empty
// list of market regions; reading the regions belongs to the transit
// preloader's work.
//
//   GXRegionPreloadManifestTile tile(&policy);
#pragma once

#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"

// One market region of the manifest (its fields come with the transit
// preloader).
struct GXMarketRegion {};

class GXRegionPreloadManifestTile : public GXTileFileWithTraversal {
 public:
  explicit GXRegionPreloadManifestTile(GXTileDownloadPolicy* downloadPolicy);
  ~GXRegionPreloadManifestTile() override;

  static BasicMutex& tileMutex();
  // Any version until the manifest's reader says otherwise.
  int32_t getMinVersion() const override { return 0; }
  const std::vector<GXMarketRegion>& entries() const { return fEntries; }

 private:
  std::vector<GXMarketRegion> fEntries;
};
