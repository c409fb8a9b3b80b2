// The HTML test, both strippers and the duration parser over outside text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWHTMLStripper.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)StringRWAdditions::hasHTML(text);
  (void)StringRWAdditions::stringByStrippingHTML(text);
  // Every tag and entity gives at most as many bytes as it took, and the
  // plain text is trimmed at both ends.
  auto plain = RWHTMLStripper::extractPlainTextBody(text);
  if (!plain || plain->size() > size) __builtin_trap();
  if (!plain->empty() && (isAsciiSpace(plain->front()) || isAsciiSpace(plain->back()))) __builtin_trap();
  RWHTMLStripper unlisted;
  auto stripped = unlisted.stripHTMLString(text);
  if (!stripped || stripped->size() > size) __builtin_trap();
  if (size < 256) (void)StringRWAdditions::durationWithHMSString(text);
  return 0;
}
