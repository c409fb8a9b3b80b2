// Arbitrary bytes as a Wi-Fi tile through the read-only mapping: lookups by
// MAC may not read outside the mapping, and an answer names the MAC asked.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXWifiTileFile.h"
#include "geofixd/Daemon/Providers/Location/Tiles/testing/GXTileFuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = GXTileFuzzFile(data, size);
  GXWifiTileFile tile(nullptr);
  tile.setLocalfilename(path);
  GXTileFileWithTraversal::GXMappedFile mapped;
  if (!tile.openMappedFile(mapped)) return 0;
  const uint64_t mac = GXTileFuzzKey(data, size) & 0xFFFFFFFFFFFFull;
  GXTilesManager_Type::AccessPointEntry entry;
  {
    GXMutexGuard guard(GXWifiTileFile::tileMutex());
    for (uint64_t probe : {mac, uint64_t{0x020000000003}, uint64_t{0}, uint64_t{0xFFFFFFFFFFFF}}) {
      if (tile.getAccessPointEntryForMacAddress_mmap(mapped, "fuzz", probe, entry, false) &&
          entry.mac.toU64() != probe)
        __builtin_trap();
    }
  }
  tile.closeMappedFile(mapped);
  return 0;
}
