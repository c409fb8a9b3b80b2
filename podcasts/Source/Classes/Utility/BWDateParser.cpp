#include "podcasts/Source/Classes/Utility/BWDateParser.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "platform/locale/DateFormatter.h"

namespace {

// Two digits at `at` as a number, or -1.
int twoDigits(std::string_view s, size_t at) {
  const unsigned hi = static_cast<unsigned char>(s[at]) - unsigned{'0'};
  const unsigned lo = static_cast<unsigned char>(s[at + 1]) - unsigned{'0'};
  return hi < 10 && lo < 10 ? static_cast<int>(hi * 10 + lo) : -1;
}

// Three letters as one number, so a name is found by one switch instead of
// a compare per name (every date meets up to nineteen of them).
constexpr uint32_t nameKey(char a, char b, char c) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 | static_cast<unsigned char>(c);
}
uint32_t nameKeyAt(std::string_view s, size_t at) { return nameKey(s[at], s[at + 1], s[at + 2]); }

int weekdayIndex(uint32_t key) {
  switch (key) {
    case nameKey('S', 'u', 'n'): return 0;
    case nameKey('M', 'o', 'n'): return 1;
    case nameKey('T', 'u', 'e'): return 2;
    case nameKey('W', 'e', 'd'): return 3;
    case nameKey('T', 'h', 'u'): return 4;
    case nameKey('F', 'r', 'i'): return 5;
    case nameKey('S', 'a', 't'): return 6;
  }
  return -1;
}

int monthNumber(uint32_t key) {
  switch (key) {
    case nameKey('J', 'a', 'n'): return 1;
    case nameKey('F', 'e', 'b'): return 2;
    case nameKey('M', 'a', 'r'): return 3;
    case nameKey('A', 'p', 'r'): return 4;
    case nameKey('M', 'a', 'y'): return 5;
    case nameKey('J', 'u', 'n'): return 6;
    case nameKey('J', 'u', 'l'): return 7;
    case nameKey('A', 'u', 'g'): return 8;
    case nameKey('S', 'e', 'p'): return 9;
    case nameKey('O', 'c', 't'): return 10;
    case nameKey('N', 'o', 'v'): return 11;
    case nameKey('D', 'e', 'c'): return 12;
  }
  return 0;
}

// RFC 822 writes the year in two digits ("10 Jun 03"), which a four-digit
// year field reads as the year 3. Such a text gets its century as RFC 2822
// gives it (00-49: 2000s, 50-99: 1900s); `out` holds the text then.
bool withFourDigitYear(std::string_view s, std::string& out) {
  size_t i = 0;
  const size_t comma = s.find(',');
  if (comma != std::string_view::npos && s.find_first_of("0123456789") > comma) i = comma + 1;
  auto skip = [&](auto wanted) {
    const size_t from = i;
    while (i < s.size() && wanted(s[i])) ++i;
    return i - from;
  };
  auto space = [](char c) { return c == ' '; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  skip(space);
  const size_t dayDigits = skip(digit);
  if (dayDigits < 1 || dayDigits > 2 || skip(space) == 0 || skip(letter) < 3 || skip(space) == 0) return false;
  const size_t year = i;
  if (skip(digit) != 2 || i >= s.size() || s[i] != ' ') return false;
  out.assign(s.substr(0, year));
  out.append(s[year] < '5' ? "20" : "19");
  out.append(s.substr(year));
  return true;
}

}  // namespace

std::optional<double> BWDateParser::dateFromCommonForm(std::string_view s) {
  // "[Www, ]D Mmm YYYY HH:MM[:SS] ZONE", a one- or two-digit day. The
  // fields after the day stand at fixed places, so they are read there
  // once the length allows the shortest form.
  size_t i = 0;
  int weekday = -1;
  if (s.size() > 4 && s[3] == ',') {
    weekday = weekdayIndex(nameKeyAt(s, 0));
    if (weekday < 0 || s[4] != ' ') return std::nullopt;
    i = 5;
  }
  int day = 0;
  if (i + 1 < s.size() && s[i + 1] == ' ') {
    day = static_cast<unsigned char>(s[i]) - '0';
    if (day < 0 || day > 9) return std::nullopt;
    i += 2;
  } else {
    if (i + 3 > s.size() || s[i + 2] != ' ' || (day = twoDigits(s, i)) < 0) return std::nullopt;
    i += 3;
  }
  // "Mmm YYYY HH:MM " and a zone of two letters at least.
  if (s.size() - i < 17) return std::nullopt;
  const int month = monthNumber(nameKeyAt(s, i));
  const int century = twoDigits(s, i + 4), yearInCentury = twoDigits(s, i + 6);
  const int hour = twoDigits(s, i + 9), minute = twoDigits(s, i + 12);
  if (month == 0 || s[i + 3] != ' ' || century < 0 || yearInCentury < 0 || s[i + 8] != ' ' || hour < 0 ||
      s[i + 11] != ':' || minute < 0)
    return std::nullopt;
  i += 14;
  int second = 0;
  if (s[i] == ':') {
    if (i + 3 > s.size() || (second = twoDigits(s, i + 1)) < 0) return std::nullopt;
    i += 3;
  }
  if (i >= s.size() || s[i] != ' ') return std::nullopt;
  std::string_view zone = s.substr(i + 1);
  int offsetMinutes = 0;
  // Compared as characters: a library compare per name cost more than the
  // rest of the date.
  const bool universal = (zone.size() == 3 && ((zone[0] == 'G' && zone[1] == 'M' && zone[2] == 'T') ||
                                               (zone[0] == 'U' && zone[1] == 'T' && zone[2] == 'C'))) ||
                         (zone.size() == 2 && zone[0] == 'U' && zone[1] == 'T');
  if (universal) {
  } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    const int oh = twoDigits(zone, 1), om = twoDigits(zone, 3);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  const int year = century * 100 + yearInCentury;
  if (year < 1900 || year > 2999) return std::nullopt;
  std::optional<double> utc = DateRWAdditions::referenceDateFromUTC(year, month, day, hour, minute, second);
  if (!utc) return std::nullopt;
  // The reference date, 2001-01-01, was a Monday; the time of day is under
  // a day, so the date's day count is the floor. A weekday that does not fit
  // is left to the converters, whatever they make of it.
  if (weekday >= 0) {
    const auto days = static_cast<int64_t>(std::floor(*utc / 86400));
    if (((days % 7) + 7 + 1) % 7 != weekday) return std::nullopt;
  }
  return *utc - offsetMinutes * 60;
}

std::vector<std::unique_ptr<BWDateParser::Converter>>& BWDateParser::dateFormatters() {
  static std::vector<std::unique_ptr<Converter>> list = [] {
    static const char* const kPatterns[] = {
        "EEE, dd MMM yyyy HH:mm:ss zzz", "EEE, dd MMM yyyy HH:mm zzz", "EEE, dd MMM yyyy HH:mm:ss",
        "EEE, dd MMM yyyy HH:mm",        "dd MMM yyyy HH:mm:ss zzz",   "dd MMM yyyy HH:mm zzz",
        "dd MMM yyyy HH:mm:ss",          "dd MMM yyyy HH:mm",
    };
    std::vector<std::unique_ptr<Converter>> out;
    for (const char* pattern : kPatterns) {
      // ICU reads "dd" as exactly two digits; feeds write "1 Jun" as often as
      // "01 Jun", and "d" reads both (out-of-range days are still refused).
      std::string reading(pattern);
      if (size_t at = reading.find("dd"); at != std::string::npos) reading.erase(at, 1);
      auto formatter = plat::locale::DateFormatter::withPattern(reading, "en");
      if (!formatter.ok()) continue;
      auto c = std::make_unique<Converter>();
      c->formatter = std::move(*formatter);
      out.push_back(std::move(c));
    }
    return out;
  }();
  return list;
}

std::optional<double> BWDateParser::dateFromRSSDateString(std::string_view text) const {
  // ASCII blanks first, without a copy: the common forms are pure ASCII, so
  // a text with other ends is not one of them and takes the full trim.
  std::string_view ascii = text;
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!ascii.empty() && blank(ascii.front())) ascii.remove_prefix(1);
  while (!ascii.empty() && blank(ascii.back())) ascii.remove_suffix(1);
  if (auto when = dateFromCommonForm(ascii)) return when;
  // Only past the common forms, which take four-digit years alone: the
  // usual date pays nothing for the rare two-digit one.
  std::string expanded;
  if (withFourDigitYear(ascii, expanded)) {
    if (auto when = dateFromCommonForm(expanded)) return when;
  }
  std::string trimmed = StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  std::string trimmedExpanded;
  if (withFourDigitYear(trimmed, trimmedExpanded)) return dateFromConverters(trimmedExpanded);
  return dateFromConverters(trimmed);
}

std::optional<double> BWDateParser::dateFromConverters(std::string_view trimmed) {
  for (auto& converter : dateFormatters()) {
    std::lock_guard<std::mutex> hold(converter->lock);
    if (auto when = converter->formatter->parse(trimmed)) return when;
  }
  return std::nullopt;
}
