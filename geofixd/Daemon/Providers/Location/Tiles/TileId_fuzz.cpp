// Feeds arbitrary text to the tile identifier's string form (it arrives in
// sync records from the paired device): no input may crash it, and every
// identifier it yields must serialize and read back to itself and order
// consistently. The same bytes go through the server path check (paths
// arrive from other processes): an accepted path is made only of plain
// segments, never empty, never "..".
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
  if (TileId::isAcceptablePath(text)) {
    if (text.empty() || text.front() == '/' || text.back() == '/') __builtin_trap();
    if (text.find("//") != std::string::npos) __builtin_trap();
    if (text == ".." || text.rfind("../", 0) == 0 || text.find("/../") != std::string::npos ||
        (text.size() >= 3 && text.compare(text.size() - 3, 3, "/..") == 0))
      __builtin_trap();
    for (char c : text) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-' || c == '/';
      if (!ok) __builtin_trap();
    }
  }
  return 0;
}
