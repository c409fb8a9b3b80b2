// Date(RWAdditions): calendar tests, cached formatters and readable texts of
// dates. Dates are reference seconds (since 2001-01-01 UTC); calendar work
// uses the current locale's calendar and the zone from TZ
// (plat::locale::Calendar). Texts with placeholders come from the string
// table through checked formats, the English text being the key.
//
// Formatters are cached per thread (the day formatter, the style and the
// template formatters) or once per process (the short standard time, used
// under a lock). Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat::locale {
class DateFormatter;
}

class DateRWAdditions {
 public:
  static double now();

  static bool isEqualToDay(double date, double other);
  static bool isEqualToWeek(double date, double other);
  static bool isEqualToYear(double date, double other);
  static bool inSameWeekAs(double date, double other);
  static std::optional<double> dateWithDeltaDays(double date, int days);
  static std::optional<double> dateWithDeltaWeeks(double date, int weeks);
  static bool isToday(double date);
  static bool isFuture(double date);
  static bool wasYesterday(double date);
  static bool isThisWeek(double date);
  static bool wasLastWeek(double date);
  static bool isNextWeek(double date);
  static bool wasLessThanAWeekAgo(double date);
  static bool thisWeek(double date);
  static bool lastWeek(double date);
  static bool nextWeek(double date);
  static std::optional<double> dateAtWeekStart(double date);
  static std::optional<double> dateForBeginningOfDay(double date);
  static std::optional<double> dateForEndOfDay(double date);
  static std::optional<double> dateForBeginningOfMonth(double date);
  // "Today", "%d Day Ago" or "%d Days Ago".
  static std::string daysFromToday(double date);

  // The calling thread's day formatter; callers set its pattern before use.
  static plat::locale::DateFormatter& dateFormatter();
  static std::string dateStringFromDate(double date, int dateStyle, int timeStyle, bool isRelative);
  static std::string shortDateStringFromDateNoRel(double date) { return dateStringFromDate(date, 1, 0, false); }
  static std::string shortDateStringFromDate(double date) { return dateStringFromDate(date, 1, 0, true); }
  static std::string mediumDateStringFromDate(double date) { return dateStringFromDate(date, 2, 0, true); }
  static std::string longDateStringFromDate(double date) { return dateStringFromDate(date, 3, 0, true); }
  static std::string shortTimeStringFromDate(double date) { return dateStringFromDate(date, 0, 1, true); }
  static std::string longDayStringFromDate(double date);
  static std::string dayOfWeekFromDate(double date) { return longDayStringFromDate(date); }
  // nullptr for a missing template.
  static plat::locale::DateFormatter* dateFormatterWithTemplate(std::optional<std::string_view> templateText);
  static std::string monthYearFromDate(double date);
  static std::optional<std::string> amPMStringFromDate(double date);
  static std::string shortStandardTimeStringFromDate(double date);
  static std::string postTimeStringFromDate(double date);
  static std::string mailLikeDescriptionFromDate(double date);

  static std::string stringWithDuration(double seconds);
  static std::string stringWithDurationSongWithHours(double seconds);
  static std::string downloadDurationStringFromTime_Phone(double seconds) { return stringWithDuration(seconds); }
  static std::string downloadDurationStringFromTime(double seconds) { return stringWithDurationRentalDuration(seconds); }
  static std::optional<std::string> stringWithDurationRentalExpiration(double seconds, bool* shouldWarn,
                                                                       bool abbreviated = false);
  static std::string stringWithDurationRentalDuration(double seconds);
  static std::string stringWithDurationLongMinutes(double seconds);

  // Reference seconds of a UTC time on the proleptic Gregorian calendar, or
  // nothing when a field is out of range (a day past its month's end, hour
  // over 23, minute over 59, second over maxSecond).
  static std::optional<double> referenceDateFromUTC(int year, int month, int day, int hour, int minute, int second,
                                                    int maxSecond = 59);
  // Days from 1970-01-01 (negative before); the date is not checked.
  static int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
};
