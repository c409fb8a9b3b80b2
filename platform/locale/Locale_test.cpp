#include "platform/locale/Locale.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/locale/Calendar.h"
#include "platform/locale/DateFormatter.h"
#include "platform/locale/DurationFormatter.h"
#include "platform/locale/NumberFormatter.h"
#include "platform/locale/TextBreaks.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ProcessLocale.h"
#include "platform/testing/ScopedTimeZone.h"
#include "platform/testing/TempPattern.h"

namespace plat::locale {
namespace {

// The current locale's calendar is the Gregorian one these tests count in,
// whatever the language of the machine that runs them (Thai years, Persian
// months); set before ICU first reads it.
[[maybe_unused]] ::testing::Environment* const kEnglish = PLAT_TEST_FILE_ENVIRONMENT(
    new plat::testing::FunctionEnvironment([] {
      plat::testing::useProcessLocale("en_US.UTF-8");
    }));

TEST(LocaleDirection, RightToLeftScriptsByLocale) {
  for (const char* id : {"ar", "he_IL", "fa-IR", "ur"}) EXPECT_TRUE(plat::locale::isRightToLeft(id)) << id;
  for (const char* id : {"en_US", "de", "ja-JP", ""}) EXPECT_FALSE(plat::locale::isRightToLeft(id)) << id;
}

TEST(DateFormatter, PatternsFormatAndParseInAZone) {
  auto f = DateFormatter::withPattern("EEE',' dd MMM yyyy HH':'mm':'ss 'GMT'", "en_US", "GMT");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((*f)->format(0), "Mon, 01 Jan 2001 00:00:00 GMT");
  auto back = (*f)->parse("Sun, 06 Nov 1994 08:49:37 GMT");
  ASSERT_TRUE(back.has_value());
  EXPECT_DOUBLE_EQ(*back + kReferenceToUnix, 784111777.0);
  EXPECT_FALSE((*f)->parse("yesterday").has_value());
  EXPECT_FALSE((*f)->parse("Sun, 06 Nov 1994 08:49:37 GMT trailing").has_value());
}

// Dates come from outside (feeds, HTTP headers). A text longer than any
// date is refused before ICU reads it: ICU's numeric fields take time
// quadratic in their digits, so ten times the digits took a hundred times
// as long (the bound allows for a loaded machine).
TEST(DateFormatter, TextLongerThanAnyDateIsNoDate) {
  auto f = DateFormatter::withPattern("EEE MMM d HH':'mm':'ss yyyy", "en_US", "GMT");
  ASSERT_TRUE(f.ok());
  // The year's leading zeros pad the text to a length.
  auto padded = [](size_t length) {
    std::string text = "Sun Nov 6 08:49:37 ";
    return text + std::string(length - text.size() - 4, '0') + "1994";
  };
  EXPECT_TRUE((*f)->parse(padded(DateFormatter::kLongestDateText)).has_value());
  EXPECT_FALSE((*f)->parse(padded(DateFormatter::kLongestDateText + 1)).has_value());

  auto cpuSeconds = [&f](size_t digits) {
    const std::string text = "Sun Nov " + std::string(digits, '9');
    return plat::testing::bestThreadCpuSeconds(3, [&] { EXPECT_FALSE((*f)->parse(text).has_value()); });
  };
  const double small = std::max(cpuSeconds(4'000), 1e-3);
  const double large = cpuSeconds(40'000);
  std::printf("%.4f s, %.4f s\n", small, large);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

TEST(DateFormatter, TemplatesFollowTheLocale) {
  auto us = DateFormatter::patternForTemplate("hh:mma", "en_US");
  ASSERT_TRUE(us.ok());
  EXPECT_NE(us->find('a'), std::string::npos);
  auto de = DateFormatter::patternForTemplate("EEEE", "de_DE");
  ASSERT_TRUE(de.ok());
  EXPECT_EQ(*de, "cccc");  // the stand-alone weekday
  auto style = DateFormatter::withStyles(1, 0, true, "en_US", "GMT");
  ASSERT_TRUE(style.ok());
  EXPECT_FALSE((*style)->format(0).empty());
}

// A NaN date (a stored one gone bad) has no calendar fields; it gave
// made-up ones.
TEST(Calendar, ANaNDateHasNoFields) {
  const double nan = std::nan("");
  for (const Calendar& cal : {Calendar::current(), Calendar::gregorian()}) {
    EXPECT_FALSE(cal.fields(nan).has_value());
    EXPECT_FALSE(cal.startOfDay(nan).has_value());
    EXPECT_FALSE(cal.startOfWeek(nan).has_value());
    EXPECT_FALSE(cal.addingDays(nan, 1).has_value());
  }
}

TEST(Calendar, DaysWeeksAndMonthsInTheZone) {
  ::setenv("TZ", "America/New_York", 1);
  Calendar::timeZoneChanged();
  const Calendar cal = Calendar::current();
  // 2001-01-01 00:00 UTC is 2000-12-31 19:00 in New York.
  auto f = cal.fields(0);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->year, 2000);
  EXPECT_EQ(f->month, 12);
  EXPECT_EQ(f->day, 31);
  EXPECT_DOUBLE_EQ(*cal.startOfDay(0), -19 * 3600.0);
  EXPECT_DOUBLE_EQ(*cal.endOfDay(0), -19 * 3600.0 + 86399);
  EXPECT_DOUBLE_EQ(*cal.addingDays(0, 1), 86400.0);
  EXPECT_DOUBLE_EQ(*cal.addingWeeks(0, -1), -604800.0);
  auto month = cal.startOfMonth(0);
  ASSERT_TRUE(month.has_value());
  EXPECT_EQ(cal.fields(*month)->day, 1);
  auto week = cal.startOfWeek(0);
  ASSERT_TRUE(week.has_value());
  EXPECT_LE(*week, 0);
  EXPECT_GT(*week, -7 * 86400.0);
  ::unsetenv("TZ");
  Calendar::timeZoneChanged();
}

// Where the clocks fall back over midnight the day's first hour comes twice;
// the day starts at its first pass, which ICU's default (the later pass) put
// an hour into the day. The day's end is still the last pass of 23:59:59.
TEST(Calendar, StartsTakeTheFirstPassOfARepeatedMidnightAndEndsTheLast) {
  const auto utc = [](int year, int month, int day, int hour, int minute) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return static_cast<double>(::timegm(&t)) - kReferenceToUnix;
  };
  ::setenv("TZ", "America/Havana", 1);
  Calendar::timeZoneChanged();
  // Sunday 1 November 2026: 01:00 summer time (05:00 UTC) goes back to 00:00,
  // so 00:30 comes at 04:30 UTC and again at 05:30 UTC.
  const double firstMidnight = utc(2026, 11, 1, 4, 0);
  for (const Calendar& cal : {Calendar::current(), Calendar::gregorian()}) {
    for (double at : {utc(2026, 11, 1, 4, 30), utc(2026, 11, 1, 5, 30), utc(2026, 11, 1, 20, 0)}) {
      SCOPED_TRACE(at);
      EXPECT_DOUBLE_EQ(*cal.startOfDay(at), firstMidnight);
      EXPECT_DOUBLE_EQ(*cal.startOfMonth(at), firstMidnight);
      if (cal.firstWeekday() == 1) {
        EXPECT_DOUBLE_EQ(*cal.startOfWeek(at), firstMidnight);
      }
    }
    EXPECT_DOUBLE_EQ(*cal.dateFrom(1, 2026, 11, 1, 0, 0, 0), firstMidnight);
    // Monday 2 November, noon: the day before starts at its first midnight too.
    EXPECT_DOUBLE_EQ(*cal.startOfDayAddingDays(utc(2026, 11, 2, 17, 0), -1), firstMidnight);
  }
  // Saturday 3 April 2027 in Santiago: midnight (03:00 UTC) goes back to
  // 23:00, and the day ends a second before Sunday's midnight at 04:00 UTC.
  ::setenv("TZ", "America/Santiago", 1);
  Calendar::timeZoneChanged();
  EXPECT_DOUBLE_EQ(*Calendar::gregorian().endOfDay(utc(2027, 4, 4, 3, 30)), utc(2027, 4, 4, 4, 0) - 1);
  ::unsetenv("TZ");
  Calendar::timeZoneChanged();
}

// Services and containers often name the zone by its file (TZ=:/etc/localtime,
// a link into the zone database): ICU alone took the path for an unknown
// zone's name and kept only the standard offset, an hour off all summer.
TEST(Calendar, AZoneNamedByItsFileKeepsItsSummerTime) {
  std::string folder = plat::testing::tempPattern("gx_zone_XXXXXX");
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string link = folder + "/localtime";
  ASSERT_EQ(::symlink("/usr/share/zoneinfo/Europe/Paris", link.c_str()), 0);
  // 2025-07-01 and 2025-01-01, 12:00 UTC.
  const double july = 1751371200 - kReferenceToUnix;
  const double january = 1735732800 - kReferenceToUnix;
  for (const std::string& tz : std::vector<std::string>{":/usr/share/zoneinfo/Europe/Paris", "/usr/share/zoneinfo/Europe/Paris",
                                                       ":/usr/share/zoneinfo/posix/Europe/Paris", ":" + link, "Europe/Paris"}) {
    SCOPED_TRACE(tz);
    plat::testing::ScopedTimeZone zone(tz.c_str());
    EXPECT_EQ(currentTimeZoneIdentifier(), "Europe/Paris");
    EXPECT_EQ(Calendar::current().fields(july)->hour, 14);
    EXPECT_EQ(Calendar::current().fields(january)->hour, 13);
    auto format = DateFormatter::withPattern("HH:mm", "en_US_POSIX");
    ASSERT_TRUE(format.ok());
    EXPECT_EQ((*format)->format(july), "14:00");
  }
  // Names and rules go to ICU as they are; a file outside the database names no zone.
  for (const std::string& tz : std::vector<std::string>{"Europe/Paris", "EST5EDT,M3.2.0,M11.1.0", ":/usr/share/zoneinfo",
                                                       ":" + folder, "/no/such/zone", ":"}) {
    EXPECT_EQ(zoneFileIdentifier(tz), std::nullopt) << tz;
  }
  ::unlink(link.c_str());
  ::rmdir(folder.c_str());
}

// A zone file copied out of the database (into /etc/localtime, say) names no
// zone ICU knows, and ICU alone kept only its standard offset: the copy is
// the database's zone of the same bytes, or, where none is the same, today's
// offsets by the rule the file ends with.
TEST(Calendar, ACopiedZoneFileKeepsItsSummerTime) {
  std::string folder = plat::testing::tempPattern("gx_zone_XXXXXX");
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  std::string bytes;
  {
    std::ifstream from("/usr/share/zoneinfo/Europe/Paris", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(from), {});
  }
  ASSERT_GT(bytes.size(), 44u);
  std::string changed = bytes;
  changed[44] = static_cast<char>(changed[44] ^ 1);  // a change time of the first block
  const double july = 1751371200 - kReferenceToUnix;
  const double january = 1735732800 - kReferenceToUnix;
  for (const auto& [contents, id] : {std::pair{bytes, std::string("Europe/Paris")},
                                     std::pair{changed, std::string("CET-1CEST,M3.5.0,M10.5.0/3")}}) {
    const std::string copy = folder + "/localtime";
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << contents;
    for (const std::string& tz : {":" + copy, copy}) {
      SCOPED_TRACE(tz);
      plat::testing::ScopedTimeZone zone(tz.c_str());
      EXPECT_EQ(currentTimeZoneIdentifier(), id);
      EXPECT_EQ(Calendar::current().fields(july)->hour, 14);
      EXPECT_EQ(Calendar::current().fields(january)->hour, 13);
    }
    ::unlink(copy.c_str());
  }
  ::rmdir(folder.c_str());
}

// Systems without a zone database write the zone as a rule, which the C
// library reads and ICU alone took for the machine's zone.
TEST(Calendar, AZoneWrittenAsARuleKeepsItsSummerTime) {
  const double july = 1751371200 - kReferenceToUnix;
  const double january = 1735732800 - kReferenceToUnix;
  const char* rule = "CET-1CEST,M3.5.0,M10.5.0/3";
  plat::testing::ScopedTimeZone zone(rule);
  EXPECT_EQ(currentTimeZoneIdentifier(), rule);
  EXPECT_EQ(Calendar::current().fields(july)->hour, 14);
  EXPECT_EQ(Calendar::current().fields(january)->hour, 13);
  auto format = DateFormatter::withPattern("HH:mm", "en_US_POSIX");
  ASSERT_TRUE(format.ok());
  EXPECT_EQ((*format)->format(july), "14:00");
}

// "GMT+3" in TZ is a rule with the signs of rules, three hours west of UTC as
// the C library reads it; ICU's own "GMT+3" is three hours east, six hours
// off every date and day start.
TEST(Calendar, ARuleNamedGMTKeepsTheSignOfRules) {
  const double january = 1735732800 - kReferenceToUnix;  // 2025-01-01 12:00 UTC
  const struct {
    const char* tz;
    int hour, minute;
  } cases[] = {{"GMT+3", 9, 0}, {"GMT-5", 17, 0}, {"GMT+03:00", 9, 0}, {"GMT-5:45", 17, 45}, {"Etc/GMT+3", 9, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    plat::testing::ScopedTimeZone zone(c.tz);
    auto f = Calendar::current().fields(january);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->hour, c.hour);
    EXPECT_EQ(f->minute, c.minute);
    const time_t unix = static_cast<time_t>(january + kReferenceToUnix);
    struct tm local {};
    ASSERT_NE(::localtime_r(&unix, &local), nullptr);
    EXPECT_EQ(local.tm_hour, c.hour);
  }
}

TEST(NumberFormatter, GroupingAndDigits) {
  auto f = NumberFormatter::decimal("en_US");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((*f)->format(int64_t{1234567}), "1,234,567");
  (*f)->setMinimumIntegerDigits(2);
  EXPECT_EQ((*f)->format(int64_t{5}), "05");
  (*f)->setMinimumIntegerDigits(1);
  (*f)->setMaximumFractionDigits(1);
  EXPECT_EQ((*f)->format(1.55), "1.6");
  auto de = NumberFormatter::decimal("de_DE");
  ASSERT_TRUE(de.ok());
  EXPECT_EQ((*de)->format(int64_t{1234}), "1.234");
}

TEST(TextBreaks, WordsSkipSpacesAndPunctuation) {
  const std::u16string text = u"Show Name: Episode 12";
  auto words = TextBreaks::words(text);
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(text.substr(words[1].start, words[1].length), u"Name");
  EXPECT_EQ(words[1].enclosingEnd, 11u);
  EXPECT_EQ(words[3].enclosingEnd, text.size());
  EXPECT_TRUE(TextBreaks::words(u" , ").empty());
}

// A process ends while other threads still break text (a feed import at a
// quit): the exit must not free what they use. Whether a thread is inside
// the break iterator at the moment of the exit cannot be arranged, so
// several threads keep breaking text until the process is gone; a use of
// freed memory there either fails the exit or, with the sanitizer's report
// and its exit-time leak check waiting on each other, stops it.
TEST(TextBreaks, WordsInOtherThreadsSurviveTheExit) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr int kThreads = 4;
    std::atomic<int> started{0};
    for (int i = 0; i < kThreads; ++i) {
      std::thread([&started] {
        bool counted = false;
        for (;;) {
          if (TextBreaks::words(u"Show Name: Episode 12").size() != 4u) std::_Exit(2);
          if (!counted) {
            counted = true;
            started.fetch_add(1);
          }
        }
      }).detach();
    }
    while (started.load() < kThreads) std::this_thread::yield();
    std::exit(0);
  }
  int status = 0;
  const bool ended = plat::testing::eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; });
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the exit did not end";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TextBreaks, Direction) {
  EXPECT_TRUE(TextBreaks::firstRunIsRTL(u"\u05E9\u05DC\u05D5\u05DD"));
  EXPECT_TRUE(TextBreaks::firstRunIsRTL(u"\u0645\u0631\u062D\u0628\u0627 abc"));
  EXPECT_FALSE(TextBreaks::firstRunIsRTL(u"hello"));
  EXPECT_FALSE(TextBreaks::firstRunIsRTL(u""));
}

TEST(DurationFormatter, AtMostTwoUnits) {
  auto f = DurationFormatter::shortUnits("en_US");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((*f)->format(3900), "1 hr, 5 min");
  (*f)->setAllowedUnits(DurationFormatter::kHours | DurationFormatter::kMinutes | DurationFormatter::kSeconds);
  EXPECT_EQ((*f)->format(29), "29 sec");
  EXPECT_EQ((*f)->format(3725), "1 hr, 2 min");
}

// A NaN or endless interval shows as zero or as the longest one countable,
// never as a negative count out of an overflowed conversion.
TEST(DurationFormatter, NaNAndEndlessIntervalsStayInRange) {
  auto f = DurationFormatter::shortUnits("en_US");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((*f)->format(std::nan("")), (*f)->format(0));
  for (double seconds : {1e300, 9.3e18, std::numeric_limits<double>::infinity()}) {
    const std::string text = (*f)->format(seconds);
    EXPECT_EQ(text, "2,562,047,788,015,215 hr, 30 min") << seconds;
    EXPECT_EQ((*f)->format(-seconds), "-" + text) << seconds;
  }
}

}  // namespace
}  // namespace plat::locale
