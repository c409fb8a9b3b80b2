// plat::locale::DateFormatter: dates as text and back, in a locale and a
// time zone, over ICU.
//
// A formatter has either a UTS #35 pattern ("EEE',' dd MMM yyyy") or a pair
// of styles (0 none, 1 short, 2 medium, 3 long, 4 full), optionally relative
// ("Today", "Yesterday" in the locale's language). The locale is an ICU
// identifier, empty for the current one; the zone an identifier, empty for
// the default (TZ). Parsing is strict about the pattern but lenient about
// case; the whole text must be used, and a text longer than
// kLongestDateText bytes is no date.
//
// Not thread-safe (like ICU's formatters): keep one per thread.
//
//   auto f = plat::locale::DateFormatter::withPattern("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'", "en_US", "GMT");
//   std::string text = (*f)->format(0);                 // "Mon, 01 Jan 2001 00:00:00 GMT"
//   std::optional<double> when = (*f)->parse(text);
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status/StatusOr.h"

namespace plat::locale {

class DateFormatter {
 public:
  // Far beyond any date a pattern or style writes ("Wednesday, 12 September
  // 2024 at 10:45:30 Central European Summer Time" is 70).
  static constexpr size_t kLongestDateText = 256;

  static StatusOr<std::unique_ptr<DateFormatter>> withPattern(std::string_view pattern, std::string_view localeId = {},
                                                              std::string_view zoneId = {});
  static StatusOr<std::unique_ptr<DateFormatter>> withStyles(int dateStyle, int timeStyle, bool relative,
                                                             std::string_view localeId = {},
                                                             std::string_view zoneId = {});
  // The locale's best pattern for a skeleton ("EEEE", "MMMM yyyy", "hh:mma").
  static StatusOr<std::string> patternForTemplate(std::string_view skeleton, std::string_view localeId = {});

  ~DateFormatter();
  DateFormatter(const DateFormatter&) = delete;
  DateFormatter& operator=(const DateFormatter&) = delete;

  // Patterned formatters only; false for a style formatter or a bad pattern.
  bool setPattern(std::string_view pattern);
  std::string pattern() const;
  // Words capitalised as the locale writes an item of a list or menu.
  void setListItemCapitalization();
  const std::string& localeIdentifier() const { return localeId_; }

  std::string format(double referenceSeconds) const;
  std::optional<double> parse(std::string_view text) const;

 private:
  struct Impl;
  DateFormatter(std::unique_ptr<Impl> impl, std::string localeId);
  std::unique_ptr<Impl> impl_;
  std::string localeId_;
};

}  // namespace plat::locale
