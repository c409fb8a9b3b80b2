/*
 * Parses arbitrary bytes and, when a document results, walks its whole tree through textContent(),
 * discarding the text.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/xml/HtmlDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = plat::xml::HtmlDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (doc.ok()) (void)(*doc)->textContent();
  return 0;
}
