// Date(BWAdditions): the application's date texts. Dates are reference
// seconds (since 2001-01-01 UTC).
#pragma once

#include <string>

class DateBWAdditions {
 public:
  // "DATE_AT_TIME" ("%@ at %@") filled with the day as "MMMM d, yyyy" in the
  // current locale and the short time.
  static std::string verboseDisplayString(double date);
};
