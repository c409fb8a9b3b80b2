// Untrusted bytes (a downloaded allow-list or version file) through both
// readers, and as a device address through the prefix reader.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "geofixd/Daemon/Providers/Motion/VehicleConnection/GXVehicleConnectionNotifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t version = 0;
  std::set<uint32_t> prefixes;
  if (GXVehicleConnectionNotifier::readWhitelist(data, size, version, prefixes)) {
    for (uint32_t p : prefixes)
      if (p > 0xFFFFFFu) __builtin_trap();
  }
  GXVehicleConnectionNotifier::readWhitelistVersion(data, size, version);
  uint32_t prefix = 0;
  if (GXVehicleConnectionNotifier::addressPrefix(std::string(reinterpret_cast<const char*>(data), size), prefix) &&
      prefix > 0xFFFFFFu)
    __builtin_trap();
  return 0;
}
