// String(BWAdditions): the application's string additions: episode titles
// without the podcast's title, HTML descriptions as text with their line
// structure, durations in words and as short localised durations. Strings
// are UTF-8; words come from ICU's word breaks in the current locale.
// Thread-safe (the shared short-duration formatter is used under a lock).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class StringBWAdditions {
 public:
  static std::string cleanedTitleStringWithPrefix(std::string_view title, std::optional<std::string_view> prefix);
  static bool containsStringInsensitive(std::string_view s, std::string_view other);
  static std::vector<std::string> words(std::string_view s);
  static bool isNotEmpty(std::string_view s) { return !s.empty(); }
  static std::string stringByRemovingNewlineCharacters(std::string_view s);
  static std::string stringBySmartlyStrippingHTML(std::string_view s);

  static std::string prettyStringWithDuration(double seconds);
  // nullopt for a duration that rounds to nothing.
  static std::optional<std::string> prettyShortStringWithDuration(double seconds, bool includeTimeRemainingPhrase);
  static std::optional<std::string> prettyShortStringWithDuration(double seconds) {
    return prettyShortStringWithDuration(seconds, false);
  }
};
