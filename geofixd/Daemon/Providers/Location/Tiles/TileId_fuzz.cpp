// Feeds arbitrary text to the tile identifier's string form (it arrives in
// sync records from the paired device): no input may crash it, and every
// identifier it yields must serialize and read back to itself and order
// consistently. The same bytes go through the server path check (paths
// arrive from other processes): an accepted path is made only of plain
// segments, never empty, never "..". Split at '|', the bytes also name up to
// three identifiers, which must order as a strict weak order (the tile maps'
// and the cell search's sets rely on it), valid ones equivalent only when
// equal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  std::vector<TileId> ids;
  for (size_t at = 0; ids.size() < 3 && at <= text.size();) {
    const size_t bar = std::min(text.find('|', at), text.size());
    ids.emplace_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  auto same = [](const TileId& a, const TileId& b) { return !(a < b) && !(b < a); };
  for (const TileId& a : ids) {
    if (a < a) __builtin_trap();
    for (const TileId& b : ids) {
      if (a < b && b < a) __builtin_trap();
      if (a.isValid() && b.isValid() && same(a, b) != (a == b)) __builtin_trap();
      for (const TileId& c : ids) {
        if (a < b && b < c && !(a < c)) __builtin_trap();
        if (same(a, b) && same(b, c) && !same(a, c)) __builtin_trap();
      }
    }
  }
  return 0;
}
