// Foreign bytes as a spooled application event.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/apps/AppEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  plat::ValueRef payload = plat::apps::decodeEvent(data, size, &error);
  if (payload && !payload->is(plat::Kind::Dictionary)) __builtin_trap();
  if (!payload && error.empty()) __builtin_trap();
  return 0;
}
