// Date(BWAdditions): the application's date texts. Dates are reference
// seconds (since 2001-01-01 UTC); `now` defaults to the clock.
//
// Friendly dates: "Today"; a weekday for the six days before today (and any
// later day); else a date with or without its year. The template formatters
// are made once per process and keep the locale of their first use.
#pragma once

#include <optional>
#include <string>

namespace plat::locale {
class DateFormatter;
}
namespace plat::ui {
class Font;
}

class DateBWAdditions {
 public:
  // "DATE_AT_TIME" ("%@ at %@") filled with the day as "MMMM d, yyyy" in the
  // current locale and the short time.
  static std::string verboseDisplayString(double date);

  static std::string friendlyDisplayString(double date, std::optional<double> now = {});
  static std::string abbreviatedFriendlyDisplayString(double date, std::optional<double> now = {});
  static std::string microFriendlyDisplayString(double date, std::optional<double> now = {});

  // "EEE" or "EEEE" in the current locale, on the thread's day formatter.
  static std::string dayOfWeekFromDate(double date, bool abbreviated);
  static bool isThisYear(double date, std::optional<double> now = {});
  static bool inSameYearAs(double date, double other);
  static bool isSameDayOfWeekAs(double date, double other);
  // The width of the widest micro date ("MICRO_FRIENDLY_DATE_MAX_WIDTH") in
  // the font; 0 without one.
  static double maxWidthForMicroFriendlyDateStringWithFont(const plat::ui::Font* font);

  // Formatting through these is serialised by the formatter's own lock.
  static std::string formatWithYear(double date);            // "MMM d, yyyy"
  static std::string formatNoDayWithYear(double date);       // "MMM yyyy"
  static std::string formatNoYear(double date);              // "MMMM d"
  static std::string formatNoYearAbbrevMonth(double date);   // "MMM d"
  static std::string formatVerbose(double date);             // "MMMM d, yyyy"
};
