#include "geofixd/Daemon/Utilities/GXCommonGpsTime.h"

#include <gtest/gtest.h>

namespace {

TEST(GXCommonGpsTimeTest, SecondsSinceATimeOfDay) {
  struct Case {
    unsigned hours, minutes;
    double seconds, time;
    int expected;
  } cases[] = {
      {23, 59, 50, 10, 20},                 // across midnight
      {0, 0, 0, 86400 * 3 + 3600.75, 3600},  // days drop out, fraction cut
      {12, 0, 0, 12 * 3600, 0},
      {12, 0, 0.5, 12 * 3600, 86399},        // just ahead: almost a day
      {1, 30, 0, 86400 + 5400 + 59.9, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(GXCommonGetSecondsSinceTimeOfDay(c.hours, c.minutes, c.seconds, c.time), c.expected);
  }
}

}  // namespace
