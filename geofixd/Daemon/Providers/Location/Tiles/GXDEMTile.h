// GXDEMTile: the tile file of an elevation tile (tile type 1, "dem"): the
// tiles manager's handle for allocation, version check (2), expiry and
// deletion. Its traversal ends after the header section; the GXDEM payload
// behind it is GXDigitalElevationModel's to read.
//
//   GXDEMTile tile(&policy);
//   TileId id = GXDEMTile::initTileId(37.26, -122.04);
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"

class GXDEMTile : public GXTileFileWithTraversal {
 public:
  static constexpr double kTileSpan = 0.1;

  explicit GXDEMTile(GXTileDownloadPolicy* downloadPolicy);
  static BasicMutex& tileMutex();
  static TileId initTileId(double latitude, double longitude);

  int32_t getMinVersion() const override { return 2; }
  void clear() override;
  void onTraversingTileHeader(const GXTilesManager_Type::TileHeader& header) override;
  void onTraversingTileHeaderLocation(const GXTilesManager_Type::TileHeaderLocation& header) override;
};
