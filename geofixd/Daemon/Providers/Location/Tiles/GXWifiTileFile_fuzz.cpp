// Arbitrary bytes as a Wi-Fi tile through the stream route: headers-only,
// full and binary-search traversals (twice, the second through the kept
// index). None may read out of bounds or crash; a failed traversal leaves the
// tile corrupt.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTileFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = GXTileFuzzFile(data, size);
  for (bool headersOnly : {true, false}) {
    GXWifiTileFile tile(nullptr);
    GXTileFile::TraverseDetails d;
    d.isHeadersOnly = headersOnly;
    if (!tile.readTileFileByFileName(path.c_str(), d) && size > 0 && !tile.isCorrupted()) __builtin_trap();
  }
  GXWifiTileFile tile(nullptr);
  tile.setLocalfilename(path);
  const uint64_t mac = GXTileFuzzKey(data, size) & 0xFFFFFFFFFFFFull;
  GXTilesManager_Type::AccessPointEntry entry;
  for (uint64_t probe : {mac, uint64_t{0x020000000003}, mac + 1}) {
    if (tile.getAccessPointEntryForMacAddress_traverse("fuzz", probe, entry, false) && entry.mac.toU64() != probe)
      __builtin_trap();
  }
  return 0;
}
