// Arbitrary bytes as an authenticate field: the reading stays in bounds and
// always names a method.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/HttpAuthenticateField.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto f = plat::HttpAuthenticateField::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (f.method.empty() || f.realm.size() > plat::HttpAuthenticateField::kMaxRealm) std::abort();
  return 0;
}
