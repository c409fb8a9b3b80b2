// Feeds arbitrary text to the tile identifier's string form (it arrives in
// sync records from the paired device): no input may crash it, and every
// identifier it yields must serialize and read back to itself and order
// consistently.
#include <cstddef>
#include <cstdint>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/TileId.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TileId tile(text);
  if (tile.isValid()) {
    const TileId back(tile.serialize());
    if (!(back == tile)) __builtin_trap();
    if (tile < back || back < tile) __builtin_trap();
    (void)tile.getServerFileName();
  }
  (void)tile.toString();
  return 0;
}
