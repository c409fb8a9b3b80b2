// BWDateParser: RSS publication dates in their many RFC 822 variants, tried
// against eight patterns in order ("en", the device's zone for patterns
// without a zone field). The converters are made once per process and each
// is used under its own lock, so any number of threads may parse at once.
//
// The common forms, "Tue, 10 Jun 2003 04:00:00 GMT" with or without the
// weekday and the seconds (English names, a weekday that fits the date,
// GMT/UT/UTC or a numeric offset), are read by hand: the same instant the
// converters give, without their locks and at a small part of their cost.
// Anything else goes through the converters.
// A two-digit year ("10 Jun 03") first gets its century: 00-49 the 2000s,
// 50-99 the 1900s.
//
//   std::optional<double> when = BWDateParser().dateFromRSSDateString("Tue, 10 Jun 2003 04:00:00 GMT");
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace plat::locale {
class DateFormatter;
}

class BWDateParser {
 public:
  struct Converter {
    std::mutex lock;
    std::unique_ptr<plat::locale::DateFormatter> formatter;
  };

  // Reference seconds, or nothing when no pattern reads the whole text
  // (surrounding white space and line breaks aside).
  std::optional<double> dateFromRSSDateString(std::string_view text) const;
  // The hand-read common form of a trimmed text, or nothing when the text
  // is not exactly in it (the converters then decide).
  static std::optional<double> dateFromCommonForm(std::string_view trimmed);
  // The converters alone, in order, over a trimmed text.
  static std::optional<double> dateFromConverters(std::string_view trimmed);
  // The shared, ordered converters.
  static std::vector<std::unique_ptr<Converter>>& dateFormatters();
};
