// Arbitrary bytes as an app recommendation tile: the area search with and
// without the index, with regional entries, and the stream traversal may not
// read out of bounds or crash.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXAppRecommendationTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTileFuzzFile.h"
#include "geofixd/Shared/GXCommonTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = GXTileFuzzFile(data, size);
  GXAppRecommendationTile tile(nullptr);
  tile.extractTileIdFromFile("", path, GXTilesManager_Type::kTileTypeApp, false, GXCommonGetCurrentReferenceTime());
  tile.setLocalfilename(path);
  const double south = tile.tileId.getSouthwestLatitude();
  const double west = tile.tileId.getSouthwestLongitude();
  const uint64_t k = GXTileFuzzKey(data, size);
  const double spanLat = (k & 0xFFFF) / 65536.0 * 0.2;
  const double spanLon = (k >> 16 & 0xFFFF) / 65536.0 * 0.2;
  std::vector<GXTilesManager_Type::AppRecommendationEntry> linear, indexed;
  tile.getEntriesForArea(south - 0.01, west - 0.01, spanLat, spanLon, false, true, linear);
  tile.getEntriesForArea(south - 0.01, west - 0.01, spanLat, spanLon, true, true, indexed);
  tile.getEntriesForArea(south + 0.05, west + 0.05, 0.001, 0.001, true, false, indexed);
  return 0;
}
