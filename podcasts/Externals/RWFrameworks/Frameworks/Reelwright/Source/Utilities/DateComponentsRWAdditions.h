// DateComponents(RWAdditions): date components that hold a duration.
#pragma once

#include <cstdint>

class DateComponentsRWAdditions {
 public:
  int64_t day = 0;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;

  static DateComponentsRWAdditions initWithDuration(double seconds);
  // A media time: value / timescale seconds (a zero timescale gives zeros).
  static DateComponentsRWAdditions initWithCMTime(int64_t value, int32_t timescale);
};
