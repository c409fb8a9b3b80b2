/*
 * Feeds arbitrary bytes to the parser and asks each item of an accepted document for its
 * identifier, discarding the results.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/markup/MarkupDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = plat::markup::MarkupDocument::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (doc.ok())
    for (const auto& item : doc->menuItems) (void)item.canonicalIdentifier();
  return 0;
}
