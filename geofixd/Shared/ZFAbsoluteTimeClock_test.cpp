#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"

namespace {

using gx::chrono::ZFAbsoluteTimeClock;

TEST(ZFAbsoluteTimeClockTest, FromUnixSeconds) {
  struct Case {
    int64_t unix;
    double reference;
  };
  const std::vector<Case> cases = {
      {978307200, 0.0}, {0, -978307200.0}, {978307201, 1.0}, {1700000000, 721692800.0}, {-1, -978307201.0}};
  for (const Case& c : cases) EXPECT_EQ(ZFAbsoluteTimeClock::from_time_t(c.unix).time_since_epoch().count(), c.reference) << c.unix;
}

TEST(ZFAbsoluteTimeClockTest, ToUnixSecondsTruncatesTowardZero) {
  struct Case {
    double reference;
    std::time_t unix;
  };
  const std::vector<Case> cases = {
      {0.0, 978307200},         {-0.5, 978307199},       {0.999999, 978307200},
      {1.9999999, 978307201},   {-978307200.5, 0},       {-978307201.5, -1},
      {721692800.25, 1700000000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZFAbsoluteTimeClock::to_time_t(ZFAbsoluteTimeClock::time_point(ZFAbsoluteTimeClock::duration(c.reference))),
              c.unix)
        << c.reference;
  for (int64_t unix : {int64_t{0}, int64_t{978307200}, int64_t{2000000000}, int64_t{-86400}})
    EXPECT_EQ(ZFAbsoluteTimeClock::to_time_t(ZFAbsoluteTimeClock::from_time_t(unix)), unix);
}

TEST(ZFAbsoluteTimeClockTest, NowFollowsTheWallClock) {
  // The bounds come from the same wall clock at full resolution: time()
  // reads a coarse clock that may lag a tick behind and drops the fraction.
  const auto unixSeconds = [] {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  };
  const double before = unixSeconds();
  const double now = ZFAbsoluteTimeClock::now().time_since_epoch().count();
  const double after = unixSeconds();
  EXPECT_GE(now, before - 978307200 - 1e-5);
  EXPECT_LE(now, after - 978307200 + 1e-5);
  EXPECT_FALSE(ZFAbsoluteTimeClock::is_steady);
}

TEST(ZFAbsoluteTimeClockTest, NowIsThePlatformsReferenceTimeUnderAManualClock) {
  plat::ManualClock clock;
  const double start = ZFAbsoluteTimeClock::now().time_since_epoch().count();
  EXPECT_DOUBLE_EQ(start, plat::Clock::referenceNow());
  clock.advance(7200.0);
  EXPECT_DOUBLE_EQ(ZFAbsoluteTimeClock::now().time_since_epoch().count(), plat::Clock::referenceNow());
  EXPECT_NEAR(ZFAbsoluteTimeClock::now().time_since_epoch().count() - start, 7200.0, 1e-3);
}

}  // namespace
