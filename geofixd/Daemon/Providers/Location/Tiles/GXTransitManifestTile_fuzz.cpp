// Feeds arbitrary bytes as a transit manifest file to its reader under a
// fixed test key: no input may crash it, and what it accepts is a whole
// number of cipher blocks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTransitManifestTile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;  // fmemopen refuses an empty buffer
  size_t encryptedSize = 0;
  std::string plain;
  const bool ok = GXTransitManifestTile::readEnciphered(file, "00000000000000000000000000000000", encryptedSize, plain);
  std::fclose(file);
  if (encryptedSize != size) __builtin_trap();
  if (ok && (size % 16 != 0 || plain.size() >= size)) __builtin_trap();
  return 0;
}
