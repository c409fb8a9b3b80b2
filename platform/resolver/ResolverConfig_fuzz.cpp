#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/resolver/ResolverConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto servers = plat::parseResolverConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)plat::nameServersCsv(servers);
  return 0;
}
