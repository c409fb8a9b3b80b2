// GXTestCellTile: a cell tile for tests, tools and benchmarks until the cell
// tile kinds exist: the container walk of GXTileFileWithTraversal with the
// GSM type, its set's mutex and the kind's minimum version, 350.
#pragma once

#include "geofixd/Daemon/Providers/Location/Tiles/GXTileFileWithTraversal.h"

class GXTestCellTile : public GXTileFileWithTraversal {
 public:
  GXTestCellTile() : GXTileFileWithTraversal(GXTilesManager_Type::kTileTypeGsm, tileMutex(), nullptr) {}
  static BasicMutex& tileMutex() {
    static BasicMutex mutex("GXCellTile-Mutex", true, false);
    return mutex;
  }
  int32_t getMinVersion() const override { return 350; }
};
