// GXTileFuzzFile: the scratch file and tile sets of the tile fuzz targets:
// writes the bytes under test to one file per process and registers every
// tile set once (directory /tmp, grids as the daemon's defaults).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesSet.h"
#include "platform/testing/TempPattern.h"

inline const std::string& GXTileFuzzFile(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::string templ = plat::testing::scratchFileRemovedAtExit("gx_tile_kind_fuzz_XXXXXX");
    for (uint32_t type = 0; type < GXTilesManager_Type::kNumTileSets; ++type) {
      auto* set = new GXTilesSet(type, "/tmp", "");
      set->deltaLat = set->deltaLon = type == 0 ? 0.05 : 0.1;
      set->subGridHeight = set->subGridWidth = type == 0 ? 4096 : 256;
      GXTilesSet::registerTilesSet(set);
    }
    return templ;
  }();
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  return path;
}

// The MAC or key bytes to look for: taken from the input's tail, so that the
// fuzzer can steer them.
inline uint64_t GXTileFuzzKey(const uint8_t* data, size_t size) {
  uint64_t key = 0;
  for (size_t k = size >= 8 ? size - 8 : 0; k < size; ++k) key = key << 8 | data[k];
  return key;
}
