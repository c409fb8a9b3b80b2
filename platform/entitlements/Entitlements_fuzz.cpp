// Foreign bytes as an entitlement registry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/entitlements/Entitlements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::StatusOr<plat::ValueRef> granted =
      plat::entitlements::copyValueFromBytes(data, size, 501, "/usr/bin/tool", "com.zarvo.geofixd.preauthorized");
  // A failure always says why.
  if (!granted.ok() && granted.status().message().empty()) std::abort();
  return 0;
}
