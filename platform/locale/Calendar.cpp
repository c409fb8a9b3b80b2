/*
 * Does calendar arithmetic on dates given as doubles by way of ICU. Each operation builds a fresh
 * calendar through make, works on its fields and converts back, mostly through timeOf, which
 * settles wall times that occur twice. Day and month boundaries are found by splitting a date into
 * fields and rebuilding it with some of them replaced. Failures come back as an empty optional,
 * except in firstWeekday.
 */
#include "platform/locale/Calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "platform/locale/Locale.h"

namespace plat::locale {
namespace {

// Callers must test *ok, not the pointer: when setTime fails, a calendar is still returned with
// *ok false.
std::unique_ptr<icu::Calendar> make(double date, bool* ok, bool gregorian) {
  // ICU takes a NaN time without complaint and makes up fields from it.
  if (std::isnan(date)) {
    *ok = false;
    return nullptr;
  }
  // Comes before the calendar is made, since ICU takes the default time zone at construction.
  adoptHostTimeZone();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(gregorian ? new icu::GregorianCalendar(status) : icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !cal) {
    *ok = false;
    return nullptr;
  }
  cal->setTime(toICUDate(date), status);
  *ok = U_SUCCESS(status);
  return cal;
}

// A wall time the clocks pass twice (they fall back over it, as over
// midnight in Havana or the Azores) names two moments. ICU takes the later
// by default; a start of a day, a week or a month is the first, or it would
// come after the first hour of the day it starts.
std::optional<double> timeOf(icu::Calendar& cal, UCalendarWallTimeOption repeated = UCAL_WALLTIME_FIRST) {
  // The option takes effect when getTime turns fields into a moment, so it can be set this late.
  cal.setRepeatedWallTimeOption(repeated);
  UErrorCode status = U_ZERO_ERROR;
  UDate when = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromICUDate(when);
}

}  // namespace

void Calendar::timeZoneChanged() { adoptHostTimeZone(true); }

std::optional<Calendar::Fields> Calendar::fields(double date) const {
  bool ok = false;
  auto cal = make(date, &ok, gregorian_);
  if (!ok) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  Fields f;
  f.era = cal->get(UCAL_ERA, status);
  f.year = cal->get(UCAL_YEAR, status);
  // ICU counts months from 0: January comes as 0 and leaves as 1. wallTime takes the 1 off again.
  f.month = cal->get(UCAL_MONTH, status) + 1;
  f.day = cal->get(UCAL_DATE, status);
  f.weekOfYear = cal->get(UCAL_WEEK_OF_YEAR, status);
  f.yearForWeekOfYear = cal->get(UCAL_YEAR_WOY, status);
  f.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  f.minute = cal->get(UCAL_MINUTE, status);
  f.second = cal->get(UCAL_SECOND, status);
  // One check covers all the reads, as ICU calls do nothing once status holds a failure.
  if (U_FAILURE(status)) return std::nullopt;
  return f;
}

namespace {

std::optional<double> wallTime(bool gregorian, int era, int year, int month, int day, int hour, int minute, int second,
                               UCalendarWallTimeOption repeated) {
  bool ok = false;
  // The 0 is only a valid time to build with; clear() drops the fields it gave.
  auto cal = make(0, &ok, gregorian);
  if (!ok) return std::nullopt;
  // Without this the milliseconds and other fields not set below would leak into the result.
  cal->clear();
  // The year counts within its era, so the same year number can mean different years in calendars
  // with several eras.
  cal->set(UCAL_ERA, era);
  // ICU calendars are lenient by default, so April 31 becomes May 1 rather than an error.
  cal->set(year, month - 1, day, hour, minute, second);
  return timeOf(*cal, repeated);
}

}  // namespace

std::optional<double> Calendar::dateFrom(int era, int year, int month, int day, int hour, int minute,
                                         int second) const {
  return wallTime(gregorian_, era, year, month, day, hour, minute, second, UCAL_WALLTIME_FIRST);
}

std::optional<double> Calendar::addingDays(double date, int days) const {
  bool ok = false;
  auto cal = make(date, &ok, gregorian_);
  if (!ok) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Moves by calendar day and keeps the wall time: 09:00 stays 09:00 over a day of 23 or 25 hours,
  // which adding 86400 seconds would not do.
  cal->add(UCAL_DATE, days, status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*cal);
}

std::optional<double> Calendar::addingWeeks(double date, int weeks) const {
  bool ok = false;
  auto cal = make(date, &ok, gregorian_);
  if (!ok) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  cal->add(UCAL_WEEK_OF_YEAR, weeks, status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*cal);
}

std::optional<double> Calendar::startOfDay(double date) const {
  auto f = fields(date);
  if (!f) return std::nullopt;
  return dateFrom(f->era, f->year, f->month, f->day, 0, 0, 0);
}

std::optional<double> Calendar::startOfDayAddingDays(double date, int days) const {
  // Moves first and cuts to midnight after, so 15:00 with days = -1 gives the start of the day
  // before. Midnight is worked out for the target day, with that day's own clock offset.
  std::optional<double> moved = addingDays(date, days);
  if (!moved) return std::nullopt;
  return startOfDay(*moved);
}

// The result is the whole second 23:59:59, not the next midnight, so the day's last fraction of a
// second lies after it.
std::optional<double> Calendar::endOfDay(double date) const {
  auto f = fields(date);
  if (!f) return std::nullopt;
  // The last pass of 23:59:59 where the clocks fall back over it.
  return wallTime(gregorian_, f->era, f->year, f->month, f->day, 23, 59, 59, UCAL_WALLTIME_LAST);
}

std::optional<double> Calendar::startOfMonth(double date) const {
  auto f = fields(date);
  if (!f) return std::nullopt;
  return dateFrom(f->era, f->year, f->month, 1, 0, 0, 0);
}

std::optional<double> Calendar::startOfWeek(double date) const {
  bool ok = false;
  auto cal = make(date, &ok, gregorian_);
  if (!ok) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const int weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  // Days to step back, kept in 0 to 6; ICU numbers Sunday 1 to Saturday 7. With weeks starting on
  // Monday (2), Wednesday (4) gives (4 - 2 + 7) % 7 = 2 and Sunday (1) gives (1 - 2 + 7) % 7 = 6.
  // The + 7 keeps the remainder from going negative.
  const int back = (weekday - static_cast<int>(cal->getFirstDayOfWeek()) + 7) % 7;
  cal->add(UCAL_DATE, -back, status);
  // Set field by field on the same calendar, so the day reached by the step back is kept;
  // milliseconds are cleared too, because the date may carry a fraction.
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*cal);
}

int Calendar::firstWeekday() const {
  bool ok = false;
  auto cal = make(0, &ok, gregorian_);
  // The 1 used on failure is Sunday in ICU's numbering.
  return ok ? static_cast<int>(cal->getFirstDayOfWeek()) : 1;
}

}  // namespace plat::locale
