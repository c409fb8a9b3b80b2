// Feeds arbitrary table names (as read back from the database catalogue) to
// the tile table name parser: no input may crash it, and every name it
// accepts must be rebuilt to itself when its numbers lie in bounds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileTableName.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const auto xy = GXWifiTileTableName::parseTileXY(name);
  if (xy && GXWifiTileTableName::isInBounds(*xy) && GXWifiTileTableName::getTableName(*xy) != name) __builtin_trap();
  return 0;
}
