#include "platform/locale/PosixZoneRule.h"

#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace plat::locale {

namespace {

constexpr int kDay = 24 * 3600;

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool atEnd() const { return text_.empty(); }
  bool take(char c) {
    if (text_.empty() || text_.front() != c) return false;
    text_.remove_prefix(1);
    return true;
  }
  bool next(char c) const { return !text_.empty() && text_.front() == c; }

  // Three or more letters, or "<...>" of letters, digits and signs.
  std::optional<std::string> name() {
    size_t n = 0;
    if (take('<')) {
      while (n < text_.size() && (isAlpha(text_[n]) || isDigit(text_[n]) || text_[n] == '+' || text_[n] == '-')) ++n;
      if (n < 3 || n >= text_.size() || text_[n] != '>') return std::nullopt;
      std::string out(text_.substr(0, n));
      text_.remove_prefix(n + 1);
      return out;
    }
    while (n < text_.size() && isAlpha(text_[n])) ++n;
    if (n < 3) return std::nullopt;
    std::string out(text_.substr(0, n));
    text_.remove_prefix(n);
    return out;
  }

  // Up to `digits` decimal digits, at least one.
  std::optional<int> number(int digits) {
    int value = 0;
    int n = 0;
    while (n < digits && !text_.empty() && isDigit(text_.front())) {
      value = value * 10 + (text_.front() - '0');
      text_.remove_prefix(1);
      ++n;
    }
    if (n == 0) return std::nullopt;
    return value;
  }

  // [+-]h[h][:mm[:ss]] as signed seconds, hours at most `maxHours`.
  std::optional<int> clock(int maxHours) {
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    auto hours = number(3);
    if (!hours || *hours > maxHours) return std::nullopt;
    int seconds = *hours * 3600;
    for (int unit : {60, 1}) {
      if (!take(':')) break;
      auto part = number(2);
      if (!part || *part > 59) return std::nullopt;
      seconds += *part * unit;
    }
    if (seconds > maxHours * 3600) return std::nullopt;
    return sign * seconds;
  }

  // Mm.w.d or Jn, then an optional /time within the day.
  std::optional<PosixZoneRule::Transition> transition() {
    PosixZoneRule::Transition out;
    if (take('M')) {
      auto month = number(2);
      if (!month || *month < 1 || *month > 12 || !take('.')) return std::nullopt;
      auto week = number(1);
      if (!week || *week < 1 || *week > 5 || !take('.')) return std::nullopt;
      auto weekday = number(1);
      if (!weekday || *weekday > 6) return std::nullopt;
      out.month = *month;
      out.week = *week;
      out.weekday = *weekday;
    } else if (take('J')) {
      auto day = number(3);
      if (!day || *day < 1 || *day > 365) return std::nullopt;
      out.dayOfYear = *day;
    } else {
      // A day counted from 0 with 29 February: no yearly rule of a fixed
      // date or weekday holds it.
      return std::nullopt;
    }
    if (take('/')) {
      auto time = clock(167);
      if (!time || *time < 0 || *time > kDay) return std::nullopt;
      out.secondsIntoDay = *time;
    }
    return out;
  }

 private:
  std::string_view text_;
};

// The United States' rule, which the C library takes for a zone with summer
// time and no rule of its own.
constexpr PosixZoneRule::Transition kDefaultStart{3, 2, 0, 0, 2 * 3600};
constexpr PosixZoneRule::Transition kDefaultEnd{11, 1, 0, 0, 2 * 3600};

struct IcuRule {
  int8_t month;
  int8_t day;
  int8_t dayOfWeek;
};

IcuRule icuRule(const PosixZoneRule::Transition& t) {
  if (t.month != 0)
    return {static_cast<int8_t>(t.month - 1), static_cast<int8_t>(t.week == 5 ? -1 : t.week),
            static_cast<int8_t>(t.weekday + 1)};
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month = 0;
  int day = t.dayOfYear;
  while (day > kMonthDays[month]) day -= kMonthDays[month++];
  return {static_cast<int8_t>(month), static_cast<int8_t>(day), 0};
}

}  // namespace

std::optional<PosixZoneRule> PosixZoneRule::parse(std::string_view tz) {
  Cursor in(tz);
  PosixZoneRule rule;
  auto standard = in.name();
  if (!standard) return std::nullopt;
  auto offset = in.clock(24);
  if (!offset) return std::nullopt;
  rule.standardName = std::move(*standard);
  rule.standardOffset = -*offset;
  if (in.atEnd()) return rule;
  auto daylight = in.name();
  if (!daylight) return std::nullopt;
  rule.daylightName = std::move(*daylight);
  rule.daylightOffset = rule.standardOffset + 3600;
  if (!in.atEnd() && !in.next(',')) {
    auto summer = in.clock(24);
    if (!summer) return std::nullopt;
    rule.daylightOffset = -*summer;
  }
  rule.start = kDefaultStart;
  rule.end = kDefaultEnd;
  if (in.take(',')) {
    auto start = in.transition();
    if (!start || !in.take(',')) return std::nullopt;
    auto end = in.transition();
    if (!end) return std::nullopt;
    // ICU's rules tell the seasons apart by their months alone.
    if (icuRule(*start).month == icuRule(*end).month) return std::nullopt;
    rule.start = *start;
    rule.end = *end;
  }
  if (!in.atEnd()) return std::nullopt;
  return rule;
}

std::optional<std::pair<PosixZoneRule, std::string>> PosixZoneRule::fromZoneFile(std::string_view bytes) {
  // The header: "TZif", a version, 15 bytes unused, then six counts.
  constexpr size_t kHeader = 44;
  auto count = [&](size_t at) {
    return static_cast<uint64_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint64_t>(static_cast<unsigned char>(bytes[at + 3]));
  };
  // The size of a data block after the header at `at`, with times of `width`
  // bytes; the counts are UTC/local flags, standard/wall flags, leap seconds,
  // changes, local time types and the bytes of their names.
  auto block = [&](size_t at, uint64_t width) -> std::optional<uint64_t> {
    if (bytes.size() - at < kHeader || bytes.substr(at, 4) != "TZif") return std::nullopt;
    const uint64_t utc = count(at + 20), standard = count(at + 24), leaps = count(at + 28), changes = count(at + 32),
                   types = count(at + 36), names = count(at + 40);
    return changes * (width + 1) + types * 6 + names + leaps * (width + 4) + standard + utc;
  };
  if (bytes.size() < kHeader || bytes.substr(0, 4) != "TZif" || bytes[4] < '2') return std::nullopt;
  auto first = block(0, 4);
  if (!first || *first > bytes.size() - kHeader) return std::nullopt;
  const size_t second = kHeader + *first;
  auto last = block(second, 8);
  if (!last || *last > bytes.size() - second - kHeader) return std::nullopt;
  std::string_view footer = bytes.substr(second + kHeader + *last);
  if (footer.size() < 2 || footer.front() != '\n') return std::nullopt;
  footer.remove_prefix(1);
  const size_t end = footer.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  std::string text(footer.substr(0, end));
  auto rule = parse(text);
  if (!rule) return std::nullopt;
  return std::make_pair(std::move(*rule), std::move(text));
}

std::unique_ptr<icu::TimeZone> PosixZoneRule::createTimeZone(const std::string& id) const {
  const icu::UnicodeString name = icu::UnicodeString::fromUTF8(id);
  if (!hasDaylightTime()) return std::make_unique<icu::SimpleTimeZone>(standardOffset * 1000, name);
  // ICU holds summer time ahead of standard time only; a zone whose summer
  // time is behind (Ireland's winter "GMT" against its standard "IST") is
  // the same offsets at the same instants with the two seasons swapped.
  const bool ahead = daylightOffset > standardOffset;
  const Transition& on = ahead ? start : end;
  const Transition& off = ahead ? end : start;
  const IcuRule onRule = icuRule(on);
  const IcuRule offRule = icuRule(off);
  UErrorCode status = U_ZERO_ERROR;
  auto zone = std::make_unique<icu::SimpleTimeZone>(
      (ahead ? standardOffset : daylightOffset) * 1000, name, onRule.month, onRule.day, onRule.dayOfWeek,
      on.secondsIntoDay * 1000, icu::SimpleTimeZone::WALL_TIME, offRule.month, offRule.day, offRule.dayOfWeek,
      off.secondsIntoDay * 1000, icu::SimpleTimeZone::WALL_TIME, (ahead ? 1 : -1) * (daylightOffset - standardOffset) * 1000,
      status);
  if (U_FAILURE(status)) return nullptr;
  return zone;
}

}  // namespace plat::locale
