// The usage channel's envelope decoder over peer bytes: whatever it accepts
// encodes again and decodes to the same type, number and payload kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "geofixd/Daemon/Core/GXClientManagerUsageSyncMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string type, why;
  int64_t sequence = 0;
  plat::ValueRef payload;
  if (!GXClientManagerUsageSyncMessage::decodeEnvelope(data, size, type, sequence, payload, why)) return 0;
  GXClientManagerUsageSyncMessage m(type, payload, nullptr);
  const std::vector<uint8_t> again = m.encodeEnvelope(sequence);
  std::string type2;
  int64_t sequence2 = 0;
  plat::ValueRef payload2;
  if (!GXClientManagerUsageSyncMessage::decodeEnvelope(again.data(), again.size(), type2, sequence2, payload2, why) ||
      type2 != type || sequence2 != sequence || (payload == nullptr) != (payload2 == nullptr))
    std::abort();
  return 0;
}
