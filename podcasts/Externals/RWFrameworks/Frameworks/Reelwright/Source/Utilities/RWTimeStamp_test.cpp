/*
 * Checks the stamp of a fixed moment in UTC and the length of a current one.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTimeStamp.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

namespace {

TEST(RWTimeStampTest, DatesTheLastDaysOfDecemberInTheirOwnYear) {
  setenv("TZ", "UTC", 1);
  // Applies the new TZ, which localtime_r need not read by itself.
  tzset();
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // 2024-12-30 belongs to week 1 of 2025: a week-based year would say 2025.
  const std::chrono::system_clock::time_point lateDecember{seconds(1735516800) + seconds(3723) + milliseconds(45)};
  // 3723 s is 01:02:03, and 45 ms is padded to 045.
  EXPECT_EQ(RWTimeStamp(lateDecember), "2024-12-30 01:02:03.045");
  EXPECT_EQ(RWTimeStamp().size(), 23u);
}

}  // namespace
