// Playback-position payloads from the server: any bytes give a record or nothing.
#include <cstddef>
#include <cstdint>

#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = RWUniversalPlaybackPositionMetadata::metadataWithValuesItemIdentifier(
      "id", std::vector<uint8_t>(data, data + size));
  if (m) (void)m->keyValueStorePayload();
  return 0;
}
