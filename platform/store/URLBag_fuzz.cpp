// Parses arbitrary bytes as a URL bag and reads the signing keys from it.
#include <cstdint>
#include <cstdlib>

#include "platform/store/URLBag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bag = plat::URLBag::parse(data, size);
  if (!bag.ok()) {
    if (bag.status().message().empty()) std::abort();
    return 0;
  }
  for (const char* key : {"loc-sign-sap-setup-cert", "sign-sap-setup-cert", "loc-sign-sap-setup", "sign-sap-setup",
                          "loc-sign-sap-version", "sign-sap-version"}) {
    (void)bag->string(key);
  }
  return 0;
}
