// Parses arbitrary bytes as a signing server's property-list answer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "geofixd/Shared/GXPontilSigner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"sign-sap-setup-cert", "sign-sap-setup-buffer"}) {
    bool parsed = false;
    auto bytes = GXPontilSigner::extractData(answer, key, parsed);
    if (bytes && !parsed) std::abort();
    if (size > GXPontilSigner::kMaxAnswerBytes && (bytes || parsed)) std::abort();
  }
  return 0;
}
