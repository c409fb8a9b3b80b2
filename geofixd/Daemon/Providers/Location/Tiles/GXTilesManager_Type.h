// GXTilesManager_Type: the tile types of geofixd and their names.
//
// Types 0 to 9 each have a tile set (GXTilesSet); 11 and 12 are transit types
// without one. Names: "wifi", "dem", "gsm", "lte", "cdma", "coarse-gsm",
// "coarse-cdma", "coarse-lte", "app", "preload manifest", "?" above 9. The
// JSON names are those of GXJsonWriter::writeTileType.
//
//   const char* name = GXTilesManager_Type::tileTypeName(GXTilesManager_Type::kTileTypeLte);  // "lte"
#pragma once

#include <cstdint>

#include "geofixd/Shared/GXJsonLogWriter.h"

namespace GXTilesManager_Type {

enum TileType : uint32_t {
  kTileTypeWifi = 0,
  kTileTypeDem = 1,
  kTileTypeGsm = 2,
  kTileTypeLte = 3,
  kTileTypeCdma = 4,
  kTileTypeCoarseGsm = 5,
  kTileTypeCoarseCdma = 6,
  kTileTypeCoarseLte = 7,
  kTileTypeApp = 8,
  kTileTypePreloadManifest = 9,
  kTileTypeLast = 10,
  kTileTypeTransit = 11,
  kTileTypeTransitManifest = 12,
};

// Tile sets exist for types below this.
constexpr uint32_t kNumTileSets = 10;

const char* tileTypeName(uint32_t type);

}  // namespace GXTilesManager_Type

namespace GXJsonWriter {
// "Wifi", "DEM", "GSM", "LTE", "CDMA", "LAC_GSM", "LAC_CDMA", "LAC_LTE",
// "AppRecommendation", "PreloadManifest", "Last", "Transit",
// "TransitManifest" for 0 to 12; a number otherwise.
void writeTileType(GX::Log::JSON::value_ostream& slot, uint32_t type);
}  // namespace GXJsonWriter
