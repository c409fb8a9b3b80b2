// The common time functions: the run-loop handle, run-loop timers on the real
// main loop, the re-arm loop on a scripted clock, HTTP dates in several time
// zones, GPS weeks with the leap-second count, clocks, log date strings and
// the retry back-off.
#include "geofixd/Shared/GXCommonTime.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXCommonGpsTime.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/value/Value.h"

namespace {

// The leap-second count lives in the daemon cache: keep it under a private root.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

bool runUntil(const std::function<bool()>& done) { return plat::testing::runMainUntil(done); }

// Sets TZ for one scope and puts the previous zone back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) {
      old_ = old;
      hadOld_ = true;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(GXCommonTimeRunLoop, HandleIsEmptyUntilSetAndCanBeReplaced) {
  EXPECT_FALSE(GXCommonHasRunLoop());
  EXPECT_EQ(GXCommonGetRunLoop(), nullptr);
  plat::RunLoop* main = &plat::RunLoop::main();
  GXCommonSetRunLoop(main);
  EXPECT_TRUE(GXCommonHasRunLoop());
  EXPECT_EQ(GXCommonGetRunLoop(), main);
  GXCommonSetRunLoop(main);  // the same again: kept
  EXPECT_EQ(GXCommonGetRunLoop(), main);
  GXCommonSetRunLoop(nullptr);  // a different one: stored all the same
  EXPECT_FALSE(GXCommonHasRunLoop());
}

TEST(GXCommonTimeTimers, DelayNeverAndIntervalTimersOnTheMainLoop) {
  auto& loop = plat::RunLoop::main();
  int oneShot = 0;
  auto timer = plat::RunLoopTimer::create(plat::RunLoopTimer::kNever, 0, [&](plat::RunLoopTimer&) { ++oneShot; });
  loop.addTimer(timer);

  const double before = GXCommonGetCurrentReferenceTime();
  GXCommonSetTimerNowPlusDelay(timer, 0.05);
  const double date = timer->nextFireDate();
  EXPECT_GE(date, before + 0.05);
  EXPECT_LE(date, GXCommonGetCurrentReferenceTime() + 0.05);
  ASSERT_TRUE(runUntil([&] { return oneShot == 1; }));

  // Armed, then set to never: it does not fire.
  GXCommonSetTimerNowPlusDelay(timer, 0.02);
  GXCommonSetTimerNever(timer);
  EXPECT_EQ(timer->nextFireDate(), DBL_MAX);
  loop.runFor(std::chrono::milliseconds(80));
  EXPECT_EQ(oneShot, 1);
  loop.removeTimer(timer);

  int marker = 0;
  std::vector<void*> contexts;
  const double created = GXCommonGetCurrentReferenceTime();
  auto interval = GXCommonCreateIntervalRunLoopTimer(
      0.02, &marker, [&](plat::RunLoopTimer&, void* context) { contexts.push_back(context); });
  // Bounded by readings on both sides: the thread may pause during the call.
  const double made = GXCommonGetCurrentReferenceTime();
  ASSERT_TRUE(interval);
  EXPECT_EQ(interval->interval(), 0.02);
  EXPECT_GE(interval->nextFireDate(), created + 0.02);
  EXPECT_LE(interval->nextFireDate(), made + 0.02);
  EXPECT_TRUE(contexts.empty());  // the caller adds it
  loop.addTimer(interval);
  ASSERT_TRUE(runUntil([&] { return contexts.size() >= 3; }));
  EXPECT_EQ(contexts[0], &marker);
  loop.removeTimer(interval);
  interval->invalidate();
}

TEST(GXCommonTimeTimers, ArmingIsRetriedWhileTheClockJumps) {
  struct Case {
    std::vector<double> readings;  // the clock's answers in turn
    int attempts;
    double lastArmedAt;
  };
  const std::vector<Case> cases = {
      {{10.0, 10.05}, 1, 10.0},                               // within tolerance
      {{10.0, 10.1}, 1, 10.0},                                // the tolerance itself is fine
      {{10.0, 11.0, 20.0, 20.0}, 2, 20.0},                    // a jump forward
      {{10.0, 9.0, 30.0, 30.01}, 2, 30.0},                    // backwards
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 6.0},               // never settles: the 4th stays
  };
  for (const auto& c : cases) {
    size_t next = 0;
    std::vector<double> armed;
    const int attempts = GXCommonArmWithRetry([&] { return c.readings.at(next++); },
                                              [&](double before) { armed.push_back(before + 5); }, 5, "test");
    EXPECT_EQ(attempts, c.attempts);
    ASSERT_EQ(armed.size(), static_cast<size_t>(c.attempts));
    EXPECT_EQ(armed.back(), c.lastArmedAt + 5);
  }
}

TEST(GXCommonTimeHttp, RfcDatesGiveTheSameTimeInEveryZone) {
  for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Kolkata", "Pacific/Kiritimati", "Europe/London",
                           "EST5EDT", "XYZ-13:30"}) {
    ScopedZone scoped(zone);
    SCOPED_TRACE(zone);
    double t = 0;
    ASSERT_TRUE(GXCommonHttpDateToAbsoluteTime("Sun, 06 Nov 1994 08:49:37 GMT", t));
    EXPECT_EQ(t, 784111777.0 - 978307200.0);
    EXPECT_EQ(t, -194195423.0);
    // A summer date, where zones with daylight saving differ most.
    ASSERT_TRUE(GXCommonHttpDateToAbsoluteTime("Mon, 01 Jul 2024 12:00:00 UTC", t));
    EXPECT_EQ(t, 1719835200.0 - 978307200.0);
  }
}

TEST(GXCommonTimeHttp, OtherTextIsRefused) {
  const std::vector<std::string> refused = {
      "",
      "Sun, 06 Nov 1994 08:49:37",
      "Sun, 06 Nov 1994 08:49:37 PST",
      "Sun, 06 Nov 1994 08:49:37 GMT trailing",
      "Sunday, 06-Nov-94 08:49:37 GMT",
      "Sun Nov  6 08:49:37 1994",
      "Sun, 06 Nov 1994 25:49:37 GMT",
      "Sun, 32 Nov 1994 08:49:37 GMT",
      "Sun, 06 Foo 1994 08:49:37 GMT",
      std::string("Sun, 06 Nov 1994 08:49:37 GMT\0", 30),
  };
  for (const auto& text : refused) {
    double t = 12345;
    EXPECT_FALSE(GXCommonHttpDateToAbsoluteTime(text, t)) << text;
  }
}

TEST(GXCommonTimeHttp, HeaderDateIsMovedOnByHalfTheRoundTrip) {
  auto headers = plat::Value::dictionary();
  headers->setEntry("Date", plat::Value::string("Sun, 06 Nov 1994 08:49:37 GMT"));
  double t = 0;
  EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(headers, 0.4, t), 1);
  EXPECT_DOUBLE_EQ(t, -194195423.0 + 0.2);
  EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(headers, -3, t), 1);
  EXPECT_EQ(t, -194195423.0);

  // A field name in any case, as HTTP/1.1 allows and HTTP/2 writes it.
  for (const char* name : {"date", "DATE", "dAtE"}) {
    auto other = plat::Value::dictionary();
    other->setEntry("Server", plat::Value::string("Sat, 01 Jan 2000 00:00:00 GMT"));
    other->setEntry(name, plat::Value::string("Sun, 06 Nov 1994 08:49:37 GMT"));
    t = 0;
    EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(other, 0.4, t), 1) << name;
    EXPECT_DOUBLE_EQ(t, -194195423.0 + 0.2) << name;
  }

  auto bad = plat::Value::dictionary();
  EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(bad, 0.4, t), 0);
  bad->setEntry("Dated", plat::Value::string("Sun, 06 Nov 1994 08:49:37 GMT"));
  EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(bad, 0.4, t), 0);
  bad = plat::Value::dictionary();
  bad->setEntry("Date", plat::Value::int32(5));
  EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(bad, 0.4, t), 0);
  bad->setEntry("Date", plat::Value::string("yesterday"));
  EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(bad, 0.4, t), 0);
  EXPECT_EQ(GXCommonGetTimeFromHttpHeaderAndRtt(nullptr, 0.4, t), 0);
}

TEST(GXCommonTimeGps, WeeksFollowTheLeapSecondCount) {
  EXPECT_EQ(GXCommonGetGpsUtcLeapSeconds(), 17);
  uint32_t week = 0;
  uint32_t ms = 0;
  GXCommonGpsWeekFromAbsoluteTime(week, ms, 0);
  EXPECT_EQ(week, 1095u);
  EXPECT_EQ(ms, 86417000u);

  // Only counts of 1 to 36 replace the current one.
  for (int invalid : {0, -1, 37, 100}) {
    GXCommonSetGpsUtcLeapSeconds(invalid);
    EXPECT_EQ(GXCommonGetGpsUtcLeapSeconds(), 17) << invalid;
  }
  GXCommonSetGpsUtcLeapSeconds(18);
  EXPECT_EQ(GXCommonGetGpsUtcLeapSeconds(), 18);
  GXCommonGpsWeekFromAbsoluteTime(week, ms, 0);
  EXPECT_EQ(week, 1095u);
  EXPECT_EQ(ms, 86418000u);
  EXPECT_EQ(GXCommonAbsoluteTimeFromGpsWeek(1095, 86418000), 0.0);
  for (int edge : {1, 36}) {
    GXCommonSetGpsUtcLeapSeconds(edge);
    EXPECT_EQ(GXCommonGetGpsUtcLeapSeconds(), edge);
  }
  GXCommonSetGpsUtcLeapSeconds(17);

  // Inverse to the millisecond, across week boundaries.
  for (double t : {0.0, 0.001, 123456789.25, 604800.0 - 662342400.0 - 17, 756864000.123, -600000000.5}) {
    GXCommonGpsWeekFromAbsoluteTime(week, ms, t);
    EXPECT_LT(ms, 604800000u);
    EXPECT_NEAR(GXCommonAbsoluteTimeFromGpsWeek(week, ms), t, 0.001) << t;
  }
  // The GPS epoch itself, and milliseconds since it.
  GXCommonGpsWeekFromGpsSeconds(week, ms, 2 * 604800.0 + 1.5);
  EXPECT_EQ(week, 2u);
  EXPECT_EQ(ms, 1500u);
  EXPECT_EQ(GXCommonAbsoluteTimeFromGpsMilliseconds(0), -662342400.0 - 17);
  EXPECT_EQ(GXCommonAbsoluteTimeFromGpsMilliseconds(1095ull * 604800000ull + 86417000ull), 0.0);
}

TEST(GXCommonTimeGps, TimesBeforeTheGpsEpochOrNaNGiveTheEpoch) {
  const double unixEpoch = -978307200.0;  // a clock that was never set
  for (double t : {unixEpoch, -662342400.0 - 17 - 0.5, std::nan("")}) {
    uint32_t week = 7;
    uint32_t ms = 7;
    GXCommonGpsWeekFromAbsoluteTime(week, ms, t);
    EXPECT_EQ(week, 0u) << t;
    EXPECT_EQ(ms, 0u) << t;
  }
}

TEST(GXCommonTimeClocks, ClocksAndConversions) {
  EXPECT_EQ(GXCommonMachTimeToSeconds(1500000000ull), 1.5);
  const double a = GXCommonGetMachAbsoluteTimeSeconds();
  const double b = GXCommonGetMachAbsoluteTimeSeconds();
  EXPECT_GT(a, 0);
  EXPECT_GE(b, a);

  const double c = GXCommonGetMachContinuousTimeSeconds();
  EXPECT_GT(c, 0);
  EXPECT_GE(GXCommonGetMachContinuousTimeSeconds(), c);

  const double boot = GXCommonGetKernelMonotonicClock();
  EXPECT_GT(boot, 0);
  EXPECT_EQ(boot - std::floor(boot), 0.5);

  struct timespec ts {};
  ts.tv_sec = 978307200;
  ts.tv_nsec = 500000000;
  EXPECT_EQ(GXCommonTimespecToAbsoluteTime(ts), 0.5);

  const double now = GXCommonGetCurrentReferenceTime();
  EXPECT_GT(now, 788918400.0);  // after 2026
  double t = -1;
  double uncertainty = -1;
  if (GXCommonGetReferenceTimeWithUncertainty(t, uncertainty)) {
    EXPECT_NEAR(t, now, 5);
    EXPECT_GE(uncertainty, 0);
    EXPECT_NEAR(GXCommonGetReferenceTime(-7), now, 5);
  } else {
    EXPECT_EQ(t, -1);
    EXPECT_EQ(GXCommonGetReferenceTime(-7), -7);
  }
}

TEST(GXCommonTimeStrings, LogDateStrings) {
  ScopedZone scoped("UTC");
  EXPECT_EQ(GXCommonCopyShortDateString(0), "1/1/01, 12:00 AM");
  EXPECT_EQ(GXCommonCopyLongDateString(-194195423.0), "November 6, 1994 at 8:49:37 AM UTC");
  EXPECT_EQ(GXCommonCopyDateString(kGXCommonDateStyleMedium, kGXCommonDateStyleNone, 0), "Jan 1, 2001");
  EXPECT_EQ(GXCommonCopyDateString(kGXCommonDateStyleNone, kGXCommonDateStyleMedium, 13 * 3600 + 5),
            "1:00:05 PM");
  EXPECT_EQ(GXCommonCopyDateString(kGXCommonDateStyleFull, kGXCommonDateStyleShort, 0),
            "Monday, January 1, 2001 at 12:00 AM");
  // No text from the formatter: the seconds.
  EXPECT_EQ(GXCommonCopyDateString(kGXCommonDateStyleNone, kGXCommonDateStyleNone, 1.25), "1.250");
  EXPECT_EQ(GXCommonCopyDateString(9, -1, 2), "2.000");
  EXPECT_EQ(GXCommonCopyDateStringWithFormatter(nullptr, 1.5), "1.500");
  EXPECT_EQ(GXCommonCopyLongDateString(INFINITY), "inf");
  EXPECT_EQ(GXCommonCopyLongDateString(1e300).substr(0, 4), "1000");

  ScopedZone india("Asia/Kolkata");
  EXPECT_EQ(GXCommonCopyShortDateString(0), "1/1/01, 5:30 AM");
}

TEST(GXCommonTimeBackoff, JitterStaysWithinItsBounds) {
  struct Case {
    int attempts;
    double base;
    int maxExponent;
    double low;
  };
  for (const Case& c : std::vector<Case>{{7, 10, 4, 10000}, {2, 8, 5, 64}, {-3, 10, 4, 1}, {3, 10, -2, 1}}) {
    for (int i = 0; i < 200; ++i) {
      const double v = GXCommonRandomJitter(c.attempts, c.base, c.maxExponent);
      ASSERT_GE(v, c.low);
      ASSERT_LE(v, 2 * c.low);
    }
  }
}

}  // namespace
