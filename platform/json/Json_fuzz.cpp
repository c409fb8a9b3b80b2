// Parses arbitrary bytes; whatever parses must write and read back equal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  plat::StatusOr<plat::ValueRef> parsed = plat::json::parse(text);
  if (!parsed.ok()) {
    if (parsed.status().message().empty()) std::abort();
    return 0;
  }
  const plat::ValueRef& v = *parsed;
  std::string out;
  // Numbers too large for a double parse as infinity and have no JSON form.
  if (!plat::json::write(*v, out)) return 0;
  plat::ValueRef back = plat::json::parse(out).valueOr(nullptr);
  if (!back || !back->equals(*v)) std::abort();
  return 0;
}
