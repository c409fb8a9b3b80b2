// Route-hint blocks as a client sends them: whole 8-byte hints, never a read
// past the block.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Core/GXDaemonLocationRoutines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto hints = GXDaemonDecodeRouteHints(data, size);
  if (hints.size() != size / 8) __builtin_trap();
  return 0;
}
