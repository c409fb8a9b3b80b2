// Beacon-region archives as tools send them: a region, no object, or an
// error, never a crash.
#include <cstddef>
#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Fence/GXBeaconRegion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto region = GXBeaconRegion::fromArchive(data, size);
  if (region.ok() && *region && (*region)->proximityUUID.size() != 36) __builtin_trap();
  return 0;
}
