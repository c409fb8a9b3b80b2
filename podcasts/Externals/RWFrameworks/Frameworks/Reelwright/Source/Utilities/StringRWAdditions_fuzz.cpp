// The HTML test, both strippers and the duration parser over outside text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWHTMLStripper.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)StringRWAdditions::hasHTML(text);
  (void)StringRWAdditions::stringByStrippingHTML(text);
  (void)RWHTMLStripper::extractPlainTextBody(text);
  if (size < 256) (void)StringRWAdditions::durationWithHMSString(text);
  return 0;
}
