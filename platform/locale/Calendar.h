// plat::locale::Calendar: calendar arithmetic in the current locale's
// calendar and the default time zone (TZ), on reference dates.
//
// Week numbers and week starts follow the locale (the first weekday and the
// minimal days of the first week). Each call makes its ICU calendar, so it
// follows a changed TZ after plat::locale::Calendar::timeZoneChanged().
// Thread-safe.
//
//   double midnight = plat::locale::Calendar::current().startOfDay(now);
#pragma once

#include <optional>

namespace plat::locale {

class Calendar {
 public:
  struct Fields {
    int era = 0;
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int weekOfYear = 0;
    int yearForWeekOfYear = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
  };

  static Calendar current() { return Calendar(); }
  // The Gregorian calendar whatever the locale's (week rules still the locale's).
  static Calendar gregorian() {
    Calendar c;
    c.gregorian_ = true;
    return c;
  }
  // Makes ICU read TZ again.
  static void timeZoneChanged();

  std::optional<Fields> fields(double date) const;
  // The date of those fields at hh:mm:ss (the hour, minute and second fields);
  // of a time the clocks pass twice, the first pass.
  std::optional<double> dateFrom(int era, int year, int month, int day, int hour, int minute, int second) const;
  std::optional<double> addingDays(double date, int days) const;
  std::optional<double> addingWeeks(double date, int weeks) const;
  std::optional<double> startOfDay(double date) const;
  // The start of the day `days` calendar days from the day of `date`. Not
  // startOfDay's time stepped: where the clocks skip midnight a day begins at
  // 01:00, and a day reached from that time would lose its first hour.
  std::optional<double> startOfDayAddingDays(double date, int days) const;
  std::optional<double> endOfDay(double date) const;  // 23:59:59, its last pass
  std::optional<double> startOfMonth(double date) const;
  std::optional<double> startOfWeek(double date) const;
  // 1 Sunday ... 7 Saturday.
  int firstWeekday() const;

 private:
  bool gregorian_ = false;
};

}  // namespace plat::locale
