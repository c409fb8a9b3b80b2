// The authorization record reader over peer bytes: a record it accepts
// writes out and reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "geofixd/External/SyncObjects/GXCompanionSyncAuthObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GXCompanionSyncAuthObject r;
  if (!r.readFrom(data, size)) return 0;
  std::optional<GXCompanionSyncAuthObject> back = GXCompanionSyncAuthObject::fromData(r.data());
  if (!back || *back != r) std::abort();
  (void)r.dictionaryRepresentation();
  return 0;
}
