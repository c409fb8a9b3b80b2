// The safe styled text made from outside HTML.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/AttributedStringRWAdditions.h"

// The bytes are taken as HTML just as they come, without a terminator; only the view's length
// bounds them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  // No text is checked here: a crash in either call is the failure looked for.
  auto s = AttributedStringRWAdditions::safeAttributedStringWithHTML(html, std::nullopt);
  (void)AttributedStringRWAdditions::attributedStringByTrimmingWhitespaceNewlinesAndObjectReplacementCharacters(s);
  return 0;
}
