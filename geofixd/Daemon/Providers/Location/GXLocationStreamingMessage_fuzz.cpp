// Envelopes and location archives as they arrive from the paired-device link.
#include <cstddef>
#include <cstdint>
#include <string>

#include "geofixd/Daemon/Providers/Location/GXLocationStreamingMessage.h"

// Takes the input along two routes: as an envelope whose payload goes to both readers whatever its
// type, and directly as an archive, which reaches that parser without needing a valid envelope
// around it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string type, why;
  plat::ValueRef payload;
  if (GXLocationStreamingMessage::decodeEnvelope(data, size, type, payload, why)) {
    int32_t granularity = 0;
    GXLocationStreamingMessage::granularityFromPayload(payload, granularity, why);
    GXClientLocation fix;
    GXLocationStreamingMessage::locationFromPayload(payload, fix, why);
  }
  GXClientLocation fix;
  GXLocationStreamingMessage::unarchiveLocation(data, size, fix, why);
  return 0;
}
