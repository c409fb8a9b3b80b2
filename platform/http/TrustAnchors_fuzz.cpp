// Reads arbitrary bytes as an anchor file. Every anchor kept came from a
// block of its own, and a text that gave none and is not empty says why.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/http/TrustAnchors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto anchors = plat::TrustAnchors::fromPem(text, "anchors.pem");
  size_t blocks = 0;
  for (size_t at = text.find("-----BEGIN "); at != std::string_view::npos; at = text.find("-----BEGIN ", at + 1)) ++blocks;
  if (anchors->size() > blocks) std::abort();
  if (anchors->size() == 0 && !text.empty() && anchors->problem().empty()) std::abort();
  return 0;
}
