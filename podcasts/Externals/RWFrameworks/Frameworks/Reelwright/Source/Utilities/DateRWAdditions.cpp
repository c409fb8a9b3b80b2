/*
 * Compares and moves dates by calendar, and turns dates and durations into text. The tests against
 * today or a nearby week take now(), step it by a day or a week where needed, and end in one of
 * the field comparisons. The functions that pick a text run these tests in a fixed order and pass
 * the date to a cached formatter. Duration texts work on seconds alone and need no calendar.
 * daysFromCivil and referenceDateFromUTC are plain arithmetic, independent of locale and time
 * zone.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/locale/Calendar.h"
#include "platform/locale/DateFormatter.h"
#include "platform/locale/Locale.h"
#include "platform/text/Format.h"
#include "platform/value/SaturatingCast.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

namespace {

using plat::locale::Calendar;
using plat::locale::DateFormatter;

// Falls back to a plain numeric date when the pattern is refused, and gives null only if that
// fails too.
std::unique_ptr<DateFormatter> makePatterned(std::string_view pattern) {
  auto made = DateFormatter::withPattern(pattern);
  if (!made.ok()) made = DateFormatter::withPattern("yyyy-MM-dd");
  return made.ok() ? std::move(*made) : nullptr;
}

template <typename... Args>
std::string localized(std::string_view builtin, const Args&... args) {
  // The arguments are filled in after the lookup, so the key is the same whatever the number.
  return plat::text::format(RWLocalization::format(builtin), args...);
}

// An unknown (NaN) or huge duration is a plain cast's undefined behaviour.
int32_t truncated(double seconds) { return plat::saturatingCast<int32_t>(seconds); }

}  // namespace

double DateRWAdditions::now() {
  using namespace std::chrono;
  // This is wall-clock time moved from the Unix epoch to the reference epoch, so it can step back
  // when the system clock is set.
  return duration<double>(system_clock::now().time_since_epoch()).count() - plat::locale::kReferenceToUnix;
}

bool DateRWAdditions::isEqualToDay(double date, double other) {
  auto a = Calendar::current().fields(date);
  auto b = Calendar::current().fields(other);
  // The era is compared because year numbers repeat from one era to another. A date the calendar
  // has no fields for matches nothing, not even itself.
  return a && b && a->era == b->era && a->year == b->year && a->month == b->month && a->day == b->day;
}

bool DateRWAdditions::isEqualToWeek(double date, double other) {
  auto a = Calendar::current().fields(date);
  auto b = Calendar::current().fields(other);
  // A week is numbered within its week-based year: the last days of December
  // can fall in week 1 of the next year, and the first of January in the last
  // week of the one before.
  return a && b && a->yearForWeekOfYear == b->yearForWeekOfYear && a->weekOfYear == b->weekOfYear;
}

bool DateRWAdditions::isEqualToYear(double date, double other) {
  auto a = Calendar::current().fields(date);
  auto b = Calendar::current().fields(other);
  return a && b && a->era == b->era && a->year == b->year;
}

bool DateRWAdditions::inSameWeekAs(double date, double other) { return isEqualToWeek(date, other); }

std::optional<double> DateRWAdditions::dateWithDeltaDays(double date, int days) {
  return Calendar::current().addingDays(date, days);
}
std::optional<double> DateRWAdditions::dateWithDeltaWeeks(double date, int weeks) {
  return Calendar::current().addingWeeks(date, weeks);
}

bool DateRWAdditions::isToday(double date) { return isEqualToDay(date, now()); }
bool DateRWAdditions::isFuture(double date) { return date > now(); }
bool DateRWAdditions::wasYesterday(double date) {
  // The calendar makes the step instead of a fixed 86400 seconds, since a day with a clock change
  // is shorter or longer than that.
  auto y = dateWithDeltaDays(now(), -1);
  return y && isEqualToDay(date, *y);
}
bool DateRWAdditions::isThisWeek(double date) { return isEqualToWeek(date, now()); }
bool DateRWAdditions::wasLastWeek(double date) {
  auto w = dateWithDeltaWeeks(now(), -1);
  return w && isEqualToWeek(date, *w);
}
bool DateRWAdditions::isNextWeek(double date) {
  auto w = dateWithDeltaWeeks(now(), 1);
  return w && isEqualToWeek(date, *w);
}
bool DateRWAdditions::wasLessThanAWeekAgo(double date) {
  if (isFuture(date)) return false;
  // This is a rolling week that ends now, not a calendar week. A date exactly one week old no
  // longer counts.
  auto w = dateWithDeltaWeeks(now(), -1);
  return w && date > *w;
}
bool DateRWAdditions::thisWeek(double date) { return inSameWeekAs(date, now()); }
// Moves by seven days of exactly 86400 seconds, whereas wasLastWeek leaves the step to the
// calendar.
bool DateRWAdditions::lastWeek(double date) { return inSameWeekAs(date, now() - 604800); }
bool DateRWAdditions::nextWeek(double date) { return inSameWeekAs(date, now() + 604800); }
std::optional<double> DateRWAdditions::dateAtWeekStart(double date) { return Calendar::current().startOfWeek(date); }
std::optional<double> DateRWAdditions::dateForBeginningOfDay(double date) { return Calendar::current().startOfDay(date); }
std::optional<double> DateRWAdditions::dateForEndOfDay(double date) { return Calendar::current().endOfDay(date); }
std::optional<double> DateRWAdditions::dateForBeginningOfMonth(double date) {
  return Calendar::current().startOfMonth(date);
}

std::string DateRWAdditions::daysFromToday(double date) {
  if (isToday(date)) return RWLocalization::string("Today");
  // Rounding up counts a started day as whole: 36 hours ago is 1.5 days and gives 2, and three
  // hours ago, if that was before midnight, gives 1. The saturating cast holds infinite distances
  // at the limits of int.
  const int n = plat::saturatingCast<int>(std::ceil(static_cast<float>(now() - date) / 86400.0f));
  if (n == 1) return localized("%d Day Ago", n);
  return localized("%d Days Ago", n);
}

DateFormatter& DateRWAdditions::dateFormatter() {
  // One formatter per thread, so no lock is needed, but it keeps the last pattern set by whichever
  // caller on this thread used it.
  thread_local std::unique_ptr<DateFormatter> formatter = makePatterned("yyyy-MM-dd");
  return *formatter;
}

std::string DateRWAdditions::dateStringFromDate(double date, int dateStyle, int timeStyle, bool isRelative) {
  thread_local std::map<std::string, std::unique_ptr<DateFormatter>> formatters;
  // The key joins both styles and the relative flag, so a relative short date ("1-0-1") and a
  // plain one ("1-0-0") get formatters of their own.
  const std::string key = plat::text::format("%lu-%lu-%d", static_cast<unsigned long>(dateStyle),
                                             static_cast<unsigned long>(timeStyle), isRelative ? 1 : 0);
  auto& slot = formatters[key];
  if (!slot) {
    auto made = DateFormatter::withStyles(dateStyle, timeStyle, isRelative);
    // The slot stays in the map as null, so the next call with this key tries to make the
    // formatter again.
    if (!made.ok()) return {};
    slot = std::move(*made);
  }
  return slot->format(date);
}

std::string DateRWAdditions::longDayStringFromDate(double date) {
  auto pattern = DateFormatter::patternForTemplate("EEEE");
  DateFormatter& f = dateFormatter();
  // Must be set on each call, because amPMStringFromDate leaves its own pattern in the same
  // formatter.
  f.setPattern(pattern.ok() ? *pattern : "EEEE");
  return f.format(date);
}

// The cache of the calling thread owns the result. The pointer holds until that thread ends or
// asks for the same template under another locale, which replaces the entry; it must not be handed
// to another thread.
DateFormatter* DateRWAdditions::dateFormatterWithTemplate(std::optional<std::string_view> templateText) {
  if (!templateText) return nullptr;
  struct Entry {
    std::string localeId;
    std::unique_ptr<DateFormatter> formatter;
  };
  // The transparent std::less<> lets find take the string_view without building a string.
  thread_local std::map<std::string, Entry, std::less<>> cache;
  const std::string current = plat::locale::currentLocaleIdentifier();
  auto it = cache.find(*templateText);
  // The pattern made from a template depends on the locale, so an entry made under another one is
  // dropped and built anew.
  if (it != cache.end() && it->second.localeId != current) {
    cache.erase(it);
    it = cache.end();
  }
  if (it != cache.end()) return it->second.formatter.get();
  auto pattern = DateFormatter::patternForTemplate(*templateText);
  if (!pattern.ok()) return nullptr;
  auto made = DateFormatter::withPattern(*pattern);
  if (!made.ok()) return nullptr;
  // Stored only once both steps have succeeded, so a failed template is tried again on the next
  // call.
  auto& entry = cache[std::string(*templateText)];
  entry = Entry{current, std::move(*made)};
  return entry.formatter.get();
}

std::string DateRWAdditions::monthYearFromDate(double date) {
  DateFormatter* f = dateFormatterWithTemplate("MMMM yyyy");
  return f ? f->format(date) : std::string();
}

// Takes the locale's own time pattern and formats only the part from its 'a' field on: "h:mm a" is
// cut to "a", which prints "AM" or "PM". A pattern without that field, such as "HH:mm", gives
// nothing.
std::optional<std::string> DateRWAdditions::amPMStringFromDate(double date) {
  auto pattern = DateFormatter::patternForTemplate("hh:mma");
  if (!pattern.ok()) return std::nullopt;
  const size_t a = pattern->find('a');
  if (a == std::string::npos) return std::nullopt;
  DateFormatter& f = dateFormatter();
  f.setPattern(pattern->substr(a));
  return f.format(date);
}

std::string DateRWAdditions::shortStandardTimeStringFromDate(double date) {
  static std::mutex mutex;
  static std::unique_ptr<DateFormatter> formatter;
  // Held through the format call as well, since all threads share this one formatter.
  std::lock_guard<std::mutex> lock(mutex);
  if (!formatter) {
    auto made = DateFormatter::withStyles(0, 1, false);
    if (!made.ok()) return {};
    formatter = std::move(*made);
  }
  return formatter->format(date);
}

// Today gives a time, yesterday or a date outside the current calendar week a relative medium
// date, and the other days of this week a weekday name. Yesterday has to be tested before the
// weekday, as it often lies in the same week. Later days of this week are not singled out and get
// their weekday name too.
std::string DateRWAdditions::postTimeStringFromDate(double date) {
  if (isToday(date)) return shortTimeStringFromDate(date);
  if (wasYesterday(date) || !thisWeek(date)) return mediumDateStringFromDate(date);
  return longDayStringFromDate(date);
}

std::string DateRWAdditions::mailLikeDescriptionFromDate(double date) {
  // Tested first, so a time later today is shown as a date and not as a time of day.
  if (isFuture(date)) return shortDateStringFromDateNoRel(date);
  if (isToday(date)) return shortTimeStringFromDate(date);
  // Here the week is the rolling one, so a weekday name can also stand for a day of the previous
  // calendar week.
  if (!wasLessThanAWeekAgo(date) || wasYesterday(date)) return shortDateStringFromDate(date);
  return dayOfWeekFromDate(date);
}

// Fractions are cut off, and the hour appears only from 3600 seconds on: 65 gives "1:05" and 3725
// gives "1:02:05".
std::string DateRWAdditions::stringWithDuration(double seconds) {
  const int32_t d = truncated(seconds);
  if (d < 3600) return plat::text::format("%d:%02d", (d / 60) % 60, d % 60);
  return plat::text::format("%d:%02d:%02d", d / 3600, (d / 60) % 60, d % 60);
}

std::string DateRWAdditions::stringWithDurationSongWithHours(double seconds) {
  const int32_t d = truncated(seconds);
  if (d < 3600) return plat::text::format("%d:%02d", (d / 60) % 60, d % 60);
  // From an hour up the text is hours and minutes, with the seconds dropped: 3725 gives "1:02".
  return plat::text::format("%d:%02d", d / 3600, (d / 60) % 60);
}

// Picks the coarsest unit that fits, from days down to minutes, and returns nothing once less than
// a whole minute is left. shouldWarn may be null; otherwise it is set before any return, so it is
// valid even when there is no text.
std::optional<std::string> DateRWAdditions::stringWithDurationRentalExpiration(double seconds, bool* shouldWarn,
                                                                               bool abbreviated) {
  const float s = static_cast<float>(seconds);
  const int days = plat::saturatingCast<int>(s / 86400.0f);
  // The hours left after the whole days: 277200 seconds are 77 hours and 3 days, leaving 77 - 72 =
  // 5.
  const int hours = plat::saturatingCast<int>(s / 3600.0f - 24.0f * static_cast<float>(days));
  if (shouldWarn) *shouldWarn = days == 0;
  if (days >= 2 && hours >= 2 && !abbreviated) return localized("Expires in %d days and %d hours", days, hours);
  if (days == 1 && hours >= 2 && !abbreviated) return localized("Expires in 1 day and %d hours", hours);
  // Also reached when fewer than two hours are left over, so 25 hours read "Expires in 1 day".
  if (days >= 1) return days == 1 ? RWLocalization::string("Expires in 1 day") : localized("Expires in %d days", days);
  if (hours >= 2) return localized("Expires in %d hours", hours);
  if (hours == 1) return RWLocalization::string("Expires in 1 hour");
  const int minutes = plat::saturatingCast<int>(s / 60.0f);
  if (minutes <= 0) return std::nullopt;
  if (minutes == 1) return RWLocalization::string("1m Left");
  return localized("%dm Left", minutes);
}

std::string DateRWAdditions::stringWithDurationRentalDuration(double seconds) {
  const int32_t d = truncated(seconds);
  const int32_t minutes = (d / 60) % 60;
  const int32_t hours = d / 3600;
  if (d < 3600) {
    // Zero, negative and unknown durations end here too.
    if (minutes <= 0) return RWLocalization::string("less than a minute");
    if (minutes == 1) {
      // Only 61 to 104 seconds are "about" a minute; exactly 60, and 105 to 119, read "1 minute".
      if (d >= 61 && d <= 104) return RWLocalization::string("about a minute");
      return localized("%d minute", 1);
    }
    return localized("%d minutes", minutes);
  }
  // One hour has its own branch because singular and plural are separate keys in the string table.
  if (d < 7200) {
    if (minutes == 0) return localized("%d hour", hours);
    if (minutes == 1) return localized("%d hour, %d minute", hours, minutes);
    return localized("%d hour, %d minutes", hours, minutes);
  }
  if (minutes == 0) return localized("%d hours", hours);
  if (minutes == 1) return localized("%d hours, %d minute", hours, minutes);
  return localized("%d hours, %d minutes", hours, minutes);
}

std::string DateRWAdditions::stringWithDurationLongMinutes(double seconds) {
  // Minutes are not carried into hours: 7200 seconds give 120 minutes.
  return localized("%d minutes", truncated(seconds) / 60);
}

int64_t DateRWAdditions::daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // Rounds down for negative years as well: -1 becomes -400 / 400 = -1, which keeps yoe within 0
  // to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: March gives 0 and April (153 + 2) / 5 = 31, before the day of the month is
  // added.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 the era is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::optional<double> DateRWAdditions::referenceDateFromUTC(int year, int month, int day, int hour, int minute,
                                                           int second, int maxSecond) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it indexes kDays. The table allows 29 February, which the leap
  // test then refuses in common years.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > maxSecond)
    return std::nullopt;
  const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // With maxSecond 60 a leap second is accepted and equals the first second of the next minute.
  return static_cast<double>(days) * 86400 + hour * 3600 + minute * 60 + second - plat::Clock::kReferenceEpochOffset;
}
