// String(Typeframe): the writing direction of a string's one line, by the
// Unicode bidirectional algorithm (ICU). Thread-safe.
#pragma once

#include <string>
#include <string_view>

class StringTypeframe {
 public:
  // The first run in display order runs right to left, or starts after the
  // first character; false for an empty string.
  static bool writingDirectionIsRTL(std::string_view s);
  // "rtl" or "ltr".
  static std::string CSSWritingDirection(std::string_view s) { return writingDirectionIsRTL(s) ? "rtl" : "ltr"; }
};
