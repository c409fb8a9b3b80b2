// Feeds arbitrary serial numbers (first byte: the hardware value) to the
// manufacture-date decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "geofixd/Shared/GXPlatformInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto hardware = static_cast<GXPlatformInfo::Hardware>(data[0] % 80);
  std::string_view serial(reinterpret_cast<const char*>(data + 1), size - 1);
  double when = 0;
  GXPlatformInfo::getDateFromSerialNumber(serial, hardware, when);
  return 0;
}
