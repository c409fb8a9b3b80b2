// Decodes arbitrary bytes as record arrays and single records, and checks
// that what decodes re-encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<GXClientLocation> locations;
  if (GXClientLocationsFromBytes(data, size, locations)) {
    std::vector<uint8_t> again = GXClientLocationsToBytes(locations.data(), locations.size());
    if (again.size() != size || (size != 0 && std::memcmp(again.data(), data, size) != 0)) std::abort();
  }
  std::vector<GXClientLocationPrivate> extras;
  GXClientLocationPrivatesFromBytes(data, size, extras);
  GXClientLocation one;
  GXClientLocationFromBytes(data, size, one);
  GXClientLocationPrivate extra;
  GXClientLocationPrivateFromBytes(data, size, extra);
  return 0;
}
