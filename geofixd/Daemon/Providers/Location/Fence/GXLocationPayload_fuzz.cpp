// Location payloads as a client or a stored file may hold them: a property
// list read into a container, or else a count (4 bytes, little-endian) and
// the records' bytes. The reader answers a record of the data or refuses,
// never reading past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXLocationPayload.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/value/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GXNameValuePair container;
  if (!container.deserialize(std::vector<uint8_t>(data, data + size))) {
    if (size < 4) return 0;
    int32_t count = 0;
    for (int i = 0; i < 4; ++i) count |= static_cast<int32_t>(static_cast<uint32_t>(data[i]) << (8 * i));
    container.set("LocationCount", count);
    container.set("Locations", plat::Value::data(data + 4, size - 4));
  }
  GXTypeLocation read;
  if (!GXLocationPayloadRead(read, container)) {
    uint8_t none[GXClientLocationWire::kSize];
    uint8_t got[GXClientLocationWire::kSize];
    GXClientLocationToBytes(GXTypeLocation{}, none);
    GXClientLocationToBytes(read, got);
    if (std::memcmp(none, got, sizeof none) != 0) __builtin_trap();
    return 0;
  }
  // What was read goes out again as one record and reads back the same.
  GXNameValuePair again;
  GXTypeLocation back;
  if (!GXLocationPayloadWrite(read, again) || !GXLocationPayloadRead(back, again)) __builtin_trap();
  uint8_t a[GXClientLocationWire::kSize];
  uint8_t b[GXClientLocationWire::kSize];
  GXClientLocationToBytes(read, a);
  GXClientLocationToBytes(back, b);
  if (std::memcmp(a, b, sizeof a) != 0) __builtin_trap();
  return 0;
}
