// String(RWAdditions): the media library's common text tools. Strings are
// UTF-8; where a position or a length is counted (ranges, truncation) it is
// in UTF-16 code units.
//
// Stateless apart from a number formatter per thread for durations. The
// localised texts ("DURATION_FORMAT_MINUTES", "SIZE_BYTES_FORMAT" ...) come
// from the main bundle's string table through checked formats
// (RWLocalization). Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/AttributedString.h"

namespace plat::locale {
class NumberFormatter;
}

class StringRWAdditions {
 public:
  // How strings are cut into tokens.
  enum class Enumeration { kByWords, kByComposedCharacterSequences };

  // The calling thread's duration formatter (current locale).
  static plat::locale::NumberFormatter& durationFormatter();
  // 36 characters, upper-case hexadecimal, 8-4-4-4-12.
  static std::string UUID();

  static std::optional<std::string> URLFragmentString(std::string_view s);
  static std::string stringByRemovingURLFragment(std::string_view s);
  // Characters of the Unicode control and format categories, each one " ".
  static std::string stringByConvertingControlCharactersToSpace(std::string_view s);
  // U+000A to U+000D, U+0085, U+2028, U+2029, each one " ".
  static std::string stringByConvertingNewlineCharacterSetToSpace(std::string_view s);
  // One query component or file name: everything but ASCII letters, digits
  // and "-_.~*" becomes %XX (upper-case digits, UTF-8 bytes).
  static std::string stringWithPercentEscape(std::string_view s);
  // nullopt when the decoded bytes are not UTF-8.
  static std::optional<std::string> stringByRemovingPercentEscapes(std::string_view s);
  // The text of the fragment parsed as HTML (no network, no entities
  // loaded), trimmed; "" when it cannot be parsed.
  static std::string stringByStrippingHTML(std::string_view s);
  static bool containsSubstring(std::string_view s, std::string_view text);
  // Only Unicode space separators and tabs (not line breaks).
  static bool isWhitespace(std::string_view s);
  static bool isNotWhitespace(std::string_view s) { return !isWhitespace(s); }
  // The sort form: without insignificant leading words and characters,
  // folded for comparison.
  static std::string VendoraSortString(std::string_view s);

  static std::string stringWithDuration(double seconds);
  // "h:m:s", "m:s" or "s"; more than three parts is reported and the last
  // three are read.
  static double durationWithHMSString(std::string_view text);
  static std::string stringWithBytesize(uint64_t bytes);
  static std::map<std::string, std::string> dictionaryByDecomposingQueryStringWithURLDecode(std::string_view s,
                                                                                             bool decode);

  static plat::text::Range rangeOfSignificantSubstring(std::string_view s);
  static std::string stringByRemovingInsignificantPrefix(std::string_view s);
  static uint64_t tokenCountWithEnumerationOptions(std::string_view s, Enumeration options, uint64_t maxTokenCount,
                                                   uint64_t* outLimitLength);
  // Precondition: the truncation text is not longer than the maximum.
  static std::string stringByTruncatingToLength(std::string_view s, uint64_t length, Enumeration options,
                                                std::optional<std::string_view> truncation);
  static std::string stringByEnclosingInQuotes(std::string_view s);
  static std::string stringByRemovingEnclosingQuotations(std::string_view s);
  static std::string rw_uppercaseStringWithLocale(std::string_view s, std::string_view localeId);
  static unsigned long long unsignedLongLongValue(std::string_view s);
  static bool rwIsHorizontalWritingMode(std::string_view s) { return s == "horizontal"; }
  static bool rwIsVerticalWritingMode(std::string_view s) { return s == "vertical"; }
  static bool rwIsDefaultWritingMode(std::string_view s) { return s != "vertical" && s != "horizontal"; }
  static bool hasHTML(std::string_view s);
  // The pieces between the separators (n separators give n + 1 pieces).
  static std::vector<std::string_view> componentsSeparatedByCharacter(std::string_view s, char separator);
};
