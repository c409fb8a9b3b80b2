// Arbitrary bytes as a GSM and as a coarse cell tile: both lookup routes and
// the full traversal may not read out of bounds or crash, and an answer
// carries the key asked for.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Tiles/GXCoarseCellTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXGSMTile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTileFuzzFile.h"
#include "geofixd/Shared/GXCommonTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = GXTileFuzzFile(data, size);
  const uint64_t k = GXTileFuzzKey(data, size);
  {
    GXGSMTile tile(nullptr);
    tile.setLocalfilename(path);
    GXTilesManager_Type::KeyLatLonEntry_GSM key, out;
    key.lac = static_cast<uint32_t>(k >> 32);
    key.ci = static_cast<uint32_t>(k);
    if (tile.getLocationByKey_mmap(key, out) && out.key() != key.key()) __builtin_trap();
    if (tile.getLocationByKey_traverse(key, out) && out.key() != key.key()) __builtin_trap();
    GXGSMTile whole(nullptr);
    whole.extractTileIdFromFile("", path, GXTilesManager_Type::kTileTypeGsm, false, GXCommonGetCurrentReferenceTime());
  }
  GXCoarseCellTile tile(GXTilesManager_Type::kTileTypeCoarseGsm, nullptr);
  tile.setLocalfilename(path);
  GXTilesManager_Type::KeyLatLonEntry_CoarseCell key, out;
  key.mcc = static_cast<uint16_t>(k >> 48);
  key.mnc = static_cast<uint16_t>(k >> 32);
  key.lac = static_cast<uint32_t>(k);
  if (tile.getLocationByKey(key, out) && out.key() != key.key()) __builtin_trap();
  if (tile.getLocationByKey_traverse(key, out) && out.key() != key.key()) __builtin_trap();
  return 0;
}
