// Foreign bytes as an entitlement registry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/entitlements/Entitlements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  plat::entitlements::copyValueFromBytes(data, size, 501, "/usr/bin/tool", "com.zarvo.geofixd.preauthorized",
                                         &error);
  return 0;
}
