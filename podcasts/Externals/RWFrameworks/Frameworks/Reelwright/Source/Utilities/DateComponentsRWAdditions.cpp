/*
 * Splits a length in seconds into whole days, hours, minutes and seconds; a media time is first
 * divided into seconds and then takes the same path.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateComponentsRWAdditions.h"

#include <algorithm>
#include <cmath>

DateComponentsRWAdditions DateComponentsRWAdditions::initWithDuration(double seconds) {
  DateComponentsRWAdditions c;
  if (!std::isfinite(seconds)) return c;
  // Keeps the casts below within int64_t, whose limit is about 9.22e18.
  seconds = std::clamp(seconds, -9.2e18, 9.2e18);
  c.day = static_cast<int64_t>(std::trunc(seconds / 86400));
  const int64_t s = static_cast<int64_t>(seconds) % 86400;
  c.hour = s / 3600;
  c.minute = (s % 3600) / 60;
  c.second = s % 60;
  return c;
}

DateComponentsRWAdditions DateComponentsRWAdditions::initWithCMTime(int64_t value, int32_t timescale) {
  if (timescale == 0) return DateComponentsRWAdditions();
  return initWithDuration(static_cast<double>(value) / timescale);
}
