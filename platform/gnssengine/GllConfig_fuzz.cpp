// Outside bytes as the engine's configuration file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/gnssengine/GllConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GllConfig::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
