// Feeds arbitrary bytes to the reader of objects received from the paired
// device (the first byte picks add, update or delete; the rest is the
// object): identifiers, tile bytes, access times and control arrays of any
// type. No input may crash it; what it accepts must be well formed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesWatchSync.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto kind = static_cast<GXTilesWatchSync::Received>(data[0] % 3);
  const std::vector<uint8_t> bytes(data + 1, data + size);
  const GXTilesWatchSync::ReceivedObject object = GXTilesWatchSync::readReceivedObject(kind, bytes);
  using R = GXTilesWatchSync::ReceivedObject;
  if (object.action == R::kAdd || object.action == R::kUpdate || object.action == R::kDelete) {
    if (!object.tileId.isValid() || object.tileId.serialize() != object.identifier) __builtin_trap();
    if (!std::isfinite(object.accessTime)) __builtin_trap();
  }
  if (object.action != R::kAdd && !object.data.empty()) __builtin_trap();
  return 0;
}
