/*
 * Checks the RSS date reader from three sides: the full path from text to instant, the hand-read
 * form against the converters, and several threads on the shared converters. Expected values are
 * seconds from the 2001 reference date. The tests share one environment, which fixes zone and
 * language before the converters are first made, because those are built once and then kept for
 * the process.
 */
#include "podcasts/Source/Classes/Utility/BWDateParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/locale/DateFormatter.h"
#include "platform/testing/FileEnvironment.h"

namespace {

// The converters read the device's zone and language once, when first made.
[[maybe_unused]] ::testing::Environment* const kEnvironment = PLAT_TEST_FILE_ENVIRONMENT(
    new plat::testing::FunctionEnvironment([] {
      // New York gives texts without a zone a known offset. The French locale shows that month and
      // day names are read as English whatever the device speaks: "mar., 10 juin 2003" has to be
      // refused.
      setenv("TZ", "America/New_York", 1);
      setenv("LC_ALL", "fr_FR.UTF-8", 1);
      setenv("LANG", "fr_FR.UTF-8", 1);
    }));

// Unix time less the 978307200 seconds between 1970 and 2001, which gives reference seconds.
constexpr double kJun10_2003_0400Z = 1055217600.0 - 978307200.0;
// The December case below needs this extra hour: midnight in New York is 05:00 UTC in winter but
// 04:00 in June, so it lies 183 days and one hour after the June instant.
constexpr double kHour = 3600;

TEST(BWDateParser, PatternsInOrder) {
  ASSERT_TRUE(kEnvironment);
  BWDateParser parser;
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"Tue, 10 Jun 2003 04:00:00 GMT", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 04:00 GMT", kJun10_2003_0400Z},
      {"10 Jun 2003 04:00:00 GMT", kJun10_2003_0400Z},
      {"10 Jun 2003 04:00 GMT", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 06:00:00 GMT+02:00", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 00:00:00 EDT", kJun10_2003_0400Z},
      // No zone: the device's (New York, summer time).
      {"Tue, 10 Jun 2003 00:00:00", kJun10_2003_0400Z},
      {"Tue, 10 Jun 2003 00:00", kJun10_2003_0400Z},
      {"10 Jun 2003 00:00:00", kJun10_2003_0400Z},
      {"10 Jun 2003 00:00", kJun10_2003_0400Z},
      {"10 Dec 2003 00:00", kJun10_2003_0400Z + 183 * 24 * kHour + kHour},
      // Blanks around the text and one-digit days.
      {"\n  Tue, 10 Jun 2003 04:00:00 GMT \n", kJun10_2003_0400Z},
      {"1 Jun 2003 04:00 GMT", kJun10_2003_0400Z - 9 * 24 * kHour},
      {"2003-06-10T04:00:00Z", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"32 Jun 2003 04:00 GMT", std::nullopt},
      {"10 Jun 2003 25:00 GMT", std::nullopt},
      {"mar., 10 juin 2003 04:00:00 GMT", std::nullopt},
      {"Tue, 10 Jun 2003 04:00:00 GMT trailing", std::nullopt},
  };
  // Exact comparison of doubles works because whole seconds of this size are represented without
  // rounding.
  for (const auto& c : cases) EXPECT_EQ(parser.dateFromRSSDateString(c.text), c.want) << c.text;
  // A pattern whose formatter cannot be made is skipped silently when the list is built, so the
  // size shows that none of the eight was lost.
  EXPECT_EQ(BWDateParser::dateFormatters().size(), 8u);
}

// RFC 822's two-digit years take their century as RFC 2822 gives it, by
// hand and through the converters alike; four-digit years stay as written.
TEST(BWDateParser, TwoDigitYears) {
  ASSERT_TRUE(kEnvironment);
  // 49 and 50 stand on either side of the century split, so the cases below expect 2049 for one
  // and 1950 for the other.
  constexpr double kJun10_1999_0400Z = 928987200.0 - 978307200.0;
  constexpr double kJun10_2049_0400Z = 2506910400.0 - 978307200.0;
  BWDateParser parser;
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {
      {"Tue, 10 Jun 03 04:00:00 GMT", kJun10_2003_0400Z},
      {"Tue, 10 Jun 03 04:00 +0000", kJun10_2003_0400Z},
      {"10 Jun 03 04:00:00 GMT", kJun10_2003_0400Z},
      {" Tue, 10 Jun 03 00:00:00 EDT\n", kJun10_2003_0400Z},
      {"Tuesday, 10 Jun 03 04:00:00 GMT", kJun10_2003_0400Z},
      {"Tue, 10 Jun 03 00:00", kJun10_2003_0400Z},
      {"Thu, 10 Jun 99 04:00:00 GMT", kJun10_1999_0400Z},
      {"Thu, 10 Jun 49 04:00:00 GMT", kJun10_2049_0400Z},
      {"Sat, 10 Jun 50 04:00:00 GMT", -617313600.0 - 978307200.0},
      {"Thu, 10 Jun 2049 04:00:00 GMT", kJun10_2049_0400Z},
      {"Tue, 10 Jun 03:00 GMT", std::nullopt},
  };
  // In "Tue, 10 Jun 03:00 GMT" the two digits after the month end at a colon, not a blank. They
  // are therefore an hour, no century is added, and no pattern fits.
  for (const auto& c : cases) EXPECT_EQ(parser.dateFromRSSDateString(c.text), c.want) << c.text;
}

// Every text the hand reader takes, the converters read as the same instant;
// a weekday that does not fit the date is never taken by hand.
TEST(BWDateParser, CommonFormMatchesConverters) {
  ASSERT_TRUE(kEnvironment);
  const char* weekdays[] = {"", "Sun, ", "Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, "};
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* zones[] = {"GMT", "UTC", "UT", "+0000", "-0500", "+0530", "-1200", "+2359"};
  int taken = 0, checked = 0;
  for (int year : {1900, 2000, 2003, 2100, 2999})
    for (const char* month : months)
      for (const char* day : {"1", "09", "10", "29", "30", "31"})
        for (const char* time : {"00:00:00", "23:59", "07:08:09"})
          for (const char* zone : zones)
            for (const char* weekday : weekdays) {
              // The longest text made here, such as "Sun, 09 Jan 1900 00:00:00 +0000", has 31
              // characters, so the buffer holds each one whole.
              char text[64];
              std::snprintf(text, sizeof text, "%s%s %s %d %s %s", weekday, day, month, year, time, zone);
              std::optional<double> hand = BWDateParser::dateFromCommonForm(text);
              ++checked;
              // A refusal is no failure: most combinations carry a weekday that does not fit, and
              // the converters decide about those.
              if (!hand) continue;
              ++taken;
              EXPECT_EQ(BWDateParser::dateFromConverters(text), hand) << text;
            }
  // Without a weekday or with the one in seven that fits; invalid days
  // (31 Feb ...) are left out.
  EXPECT_GT(taken, checked / 5);
  // Near misses of the common form: a wrong weekday, a 60th second, a zone by name, a lower-case
  // month, a blank at the end, a short year, a missing field or digit. Some are still dates to the
  // full reader, which trims, adds centuries and asks the converters.
  for (const char* text : {"Wed, 10 Jun 2003 04:00:00 GMT", "Tue, 10 Jun 2003 04:00:60 GMT",
                           "Tue, 10 Jun 2003 04:00:00 EDT", "Tue, 10 jun 2003 04:00:00 GMT",
                           "Tue, 10 Jun 2003 04:00:00 GMT ", "Tue, 10 Jun 03 04:00:00 GMT",
                           "Tue,10 Jun 2003 04:00:00 GMT", "10 Jun 2003 04:00", "10 Jun 2003 4:00 GMT",
                           "Tue, 10 Jun 2003 04:00: GMT", "100 Jun 2003 04:00 GMT"})
    EXPECT_EQ(BWDateParser::dateFromCommonForm(text), std::nullopt) << text;
  EXPECT_EQ(BWDateParser::dateFromCommonForm("Tue, 10 Jun 2003 04:00:00 GMT"), kJun10_2003_0400Z);
  EXPECT_EQ(BWDateParser::dateFromCommonForm("1 Jun 2003 04:00 GMT"), kJun10_2003_0400Z - 9 * 24 * kHour);
}

TEST(BWDateParser, SeveralThreadsAtOnce) {
  const char* texts[] = {"Tue, 10 Jun 2003 04:00:00 GMT", "10 Jun 2003 04:00 GMT", "10 Jun 2003 00:00",
                         "Tue, 10 Jun 2003 00:00"};
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      BWDateParser parser;
      // Starting at a different text per thread mixes the two paths: the first two texts are read
      // by hand, the two without a zone go through the locked converters.
      for (int i = 0; i < 500; ++i)
        if (parser.dateFromRSSDateString(texts[(i + t) % 4]) != kJun10_2003_0400Z) ++wrong[t];
    });
  }
  // The counters may be read only after every thread has ended.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << t;
}

}  // namespace
