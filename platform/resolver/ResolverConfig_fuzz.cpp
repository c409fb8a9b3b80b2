#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/resolver/ResolverConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto servers = plat::parseResolverConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string csv = plat::nameServersCsv(servers);
  // The list reaches the resolver as C text: it must hold every server whole,
  // and each of its items must read back as the same server.
  if (csv.find('\0') != std::string::npos) __builtin_trap();
  std::string again;
  for (const auto& server : servers) {
    const std::string item = plat::nameServersCsv({server});
    again += "nameserver " + item + "\n";
  }
  if (plat::nameServersCsv(plat::parseResolverConfig(again)) != csv) __builtin_trap();
  return 0;
}
