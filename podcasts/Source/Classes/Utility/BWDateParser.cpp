#include "podcasts/Source/Classes/Utility/BWDateParser.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "platform/locale/DateFormatter.h"

namespace {

constexpr std::string_view kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t k = 0; k < n; ++k) {
    char c = s[at + k];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// Names are three letters: compared as characters (every date meets up to
// nineteen of them).
int indexIn(std::string_view name, const std::string_view* names, int count) {
  for (int i = 0; i < count; ++i)
    if (names[i][0] == name[0] && names[i][1] == name[1] && names[i][2] == name[2]) return i;
  return -1;
}

}  // namespace

std::optional<double> BWDateParser::dateFromCommonForm(std::string_view s) {
  // "[Www, ]D Mmm YYYY HH:MM[:SS] ZONE", a one- or two-digit day.
  size_t i = 0;
  auto literal = [&](char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  auto number = [&](size_t n, int& out) {
    if (!digits(s, i, n, out)) return false;
    i += n;
    return true;
  };
  auto name = [&](const std::string_view* names, int count) {
    if (i + 3 > s.size()) return -1;
    int found = indexIn(s.substr(i, 3), names, count);
    if (found >= 0) i += 3;
    return found;
  };
  int weekday = -1;
  if (s.size() > 4 && s[3] == ',') {
    weekday = name(kWeekdays, 7);
    if (weekday < 0 || !literal(',') || !literal(' ')) return std::nullopt;
  }
  int day = 0;
  if (!number(i + 1 < s.size() && s[i + 1] == ' ' ? 1 : 2, day) || !literal(' ')) return std::nullopt;
  const int month = name(kMonths, 12) + 1;
  int year = 0, hour = 0, minute = 0, second = 0;
  if (month < 1 || !literal(' ') || !number(4, year) || !literal(' ') || !number(2, hour) || !literal(':') ||
      !number(2, minute))
    return std::nullopt;
  if (literal(':') && !number(2, second)) return std::nullopt;
  if (!literal(' ')) return std::nullopt;
  std::string_view zone = s.substr(i);
  int offsetMinutes = 0;
  // Compared as characters: a library compare per name cost more than the
  // rest of the date.
  const bool universal = (zone.size() == 3 && ((zone[0] == 'G' && zone[1] == 'M' && zone[2] == 'T') ||
                                               (zone[0] == 'U' && zone[1] == 'T' && zone[2] == 'C'))) ||
                         (zone.size() == 2 && zone[0] == 'U' && zone[1] == 'T');
  if (universal) {
  } else if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    int oh = 0, om = 0;
    if (!digits(zone, 1, 2, oh) || !digits(zone, 3, 2, om) || oh > 23 || om > 59) return std::nullopt;
    offsetMinutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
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
  std::string trimmed = StringRWAdditions::stringByTrimmingWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return dateFromConverters(trimmed);
}

std::optional<double> BWDateParser::dateFromConverters(std::string_view trimmed) {
  for (auto& converter : dateFormatters()) {
    std::lock_guard<std::mutex> hold(converter->lock);
    if (auto when = converter->formatter->parse(trimmed)) return when;
  }
  return std::nullopt;
}
