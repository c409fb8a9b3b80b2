/*
 * Formats a moment as local time with milliseconds; the version without an argument passes the
 * current time to the other.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTimeStamp.h"

#include <time.h>

#include <cstdio>

std::string RWTimeStamp() { return RWTimeStamp(std::chrono::system_clock::now()); }

std::string RWTimeStamp(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  // Rounding down, not toward zero, keeps the milliseconds between 0 and 999 before 1970 too: -1
  // ms becomes second -1 plus 999 ms.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const int millis = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count());
  const time_t t = static_cast<time_t>(seconds.count());
  struct tm local {};
  localtime_r(&t, &local);
  // Room for every int the fields can hold, so no stamp is ever cut.
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return text;
}
