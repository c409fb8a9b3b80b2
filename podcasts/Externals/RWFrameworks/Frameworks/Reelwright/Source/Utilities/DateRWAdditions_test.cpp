/*
 * Checks the date helpers, the duration texts, the duration components and the HTTP dates against
 * fixed instants and against the running clock. The fixture sets language and time zone first,
 * since the expected texts and day boundaries depend on them. Where the outcome depends on the
 * moment of the run, the expected value is worked out with the helpers themselves. Fixed dates are
 * reference seconds, so 0 is the start of 2001 in UTC.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateComponentsRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRFC1123.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

class DateRWAdditionsTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the fixture.
  static void SetUpTestSuite() { rw_testing::useEnglishDatesInBerlin(); }
};

TEST_F(DateRWAdditionsTest, CalendarDays) {
  const double now = DateRWAdditions::now();
  EXPECT_TRUE(DateRWAdditions::isToday(now));
  EXPECT_FALSE(DateRWAdditions::isFuture(now - 1));
  EXPECT_TRUE(DateRWAdditions::isFuture(now + 3600));
  // The dereference relies on the calendar being able to step from the current time.
  EXPECT_TRUE(DateRWAdditions::wasYesterday(*DateRWAdditions::dateWithDeltaDays(now, -1)));
  EXPECT_TRUE(DateRWAdditions::isThisWeek(now));
  EXPECT_TRUE(DateRWAdditions::wasLastWeek(*DateRWAdditions::dateWithDeltaWeeks(now, -1)));
  EXPECT_TRUE(DateRWAdditions::isNextWeek(*DateRWAdditions::dateWithDeltaWeeks(now, 1)));
  EXPECT_TRUE(DateRWAdditions::wasLessThanAWeekAgo(now - 6 * 86400));
  EXPECT_FALSE(DateRWAdditions::wasLessThanAWeekAgo(now - 8 * 86400));
  // A future date is less than a week away, but it is not "ago".
  EXPECT_FALSE(DateRWAdditions::wasLessThanAWeekAgo(now + 60));
  // 2001-01-01 00:00 UTC is 01:00 in Berlin.
  EXPECT_DOUBLE_EQ(*DateRWAdditions::dateForBeginningOfDay(0), -3600.0);
  // The end of a day is its last whole second, 86399 after the start.
  EXPECT_DOUBLE_EQ(*DateRWAdditions::dateForEndOfDay(0), -3600.0 + 86399);
  // Ten days on is 11 January, whose month also began at midnight in Berlin, an hour before the
  // reference date.
  EXPECT_DOUBLE_EQ(*DateRWAdditions::dateForBeginningOfMonth(10 * 86400), -3600.0);
  // 22:00 UTC is 23:00 in Berlin, still 1 January; an hour later it is midnight and the day has
  // changed.
  EXPECT_TRUE(DateRWAdditions::isEqualToDay(0, 22 * 3600));
  EXPECT_FALSE(DateRWAdditions::isEqualToDay(0, 23 * 3600));
  // 300 days after 1 January 2001 is 28 October of the same year.
  EXPECT_TRUE(DateRWAdditions::isEqualToYear(0, 300 * 86400));
  auto start = DateRWAdditions::dateAtWeekStart(0);
  ASSERT_TRUE(start);
  // Only an upper bound is checked, which holds whether the week starts on Sunday or on Monday.
  EXPECT_LE(*start, 0);
}

TEST_F(DateRWAdditionsTest, WeeksAcrossTheTurnOfTheYear) {
  // Noon UTC is 13:00 or 14:00 in Berlin, so the calendar day is the same in both zones.
  auto noon = [](int year, int month, int day) { return *DateRWAdditions::referenceDateFromUTC(year, month, day, 12, 0, 0); };
  struct Case {
    double a, b;
    bool sameWeek;
  } cases[] = {
      // Both in week 1 of 2025 (Sunday 29 December to Saturday 4 January).
      {noon(2024, 12, 31), noon(2025, 1, 2), true},
      // Week 1 of 2024 and week 1 of 2025, a year apart.
      {noon(2024, 1, 1), noon(2024, 12, 31), false},
      {noon(2024, 3, 5), noon(2024, 3, 7), true},
      {noon(2024, 3, 5), noon(2024, 3, 12), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateRWAdditions::isEqualToWeek(c.a, c.b), c.sameWeek) << c.a << " " << c.b;
    // The arguments are swapped to show that their order doesn't matter.
    EXPECT_EQ(DateRWAdditions::inSameWeekAs(c.b, c.a), c.sameWeek) << c.a << " " << c.b;
  }
}

TEST_F(DateRWAdditionsTest, RelativeAndFormattedTexts) {
  const double now = DateRWAdditions::now();
  EXPECT_EQ(DateRWAdditions::daysFromToday(now), "Today");
  // 36 hours are 1.5 days, rounded up to 2.
  EXPECT_EQ(DateRWAdditions::daysFromToday(now - 36 * 3600), "2 Days Ago");
  // One second short of a day ago is normally yesterday, but in the last second before midnight it
  // is still today, so the expected text is chosen at run time.
  EXPECT_EQ(DateRWAdditions::daysFromToday(now - 86400 + 1), DateRWAdditions::isToday(now - 86400 + 1) ? "Today" : "1 Day Ago");
  EXPECT_EQ(DateRWAdditions::shortDateStringFromDate(now), "Today");
  // The same style without the relative flag spells out the date.
  EXPECT_EQ(DateRWAdditions::shortDateStringFromDateNoRel(0), "1/1/01");
  EXPECT_EQ(DateRWAdditions::longDayStringFromDate(0), "Monday");
  EXPECT_EQ(DateRWAdditions::monthYearFromDate(0), "January 2001");
  // The reference date is 01:00 in Berlin. This also shows that the weekday pattern set two checks
  // earlier doesn't linger in the shared formatter.
  EXPECT_EQ(DateRWAdditions::amPMStringFromDate(0), "AM");
  // Compares pointers: the second call has to return the cached formatter.
  EXPECT_EQ(DateRWAdditions::dateFormatterWithTemplate("MMMM yyyy"), DateRWAdditions::dateFormatterWithTemplate("MMMM yyyy"));
  EXPECT_EQ(DateRWAdditions::dateFormatterWithTemplate(std::nullopt), nullptr);
  EXPECT_FALSE(DateRWAdditions::shortStandardTimeStringFromDate(0).empty());
  EXPECT_EQ(DateRWAdditions::mailLikeDescriptionFromDate(now + 86400 * 3),
            DateRWAdditions::shortDateStringFromDateNoRel(now + 86400 * 3));
}

// The texts of a post's time and of a list's date choose their formatter by how far back the date lies.
TEST_F(DateRWAdditionsTest, PostAndListTextsFollowTheDistanceOfTheDate) {
  using D = DateRWAdditions;
  // Read once, so that all the dates below are measured from the same moment.
  const double now = D::now();
  const double yesterday = *D::dateWithDeltaDays(now, -1);
  const double threeDaysAgo = *D::dateWithDeltaDays(now, -3);
  // Thirty days back lies outside both the calendar week and the rolling week.
  const double monthAgo = *D::dateWithDeltaDays(now, -30);
  // Three days ago may fall in this calendar week or the last, depending on the day of the run, so
  // the expected post text is chosen with thisWeek. The list text uses the rolling week and is the
  // weekday name either way.
  struct Case {
    const char* what;
    double date;
    std::string post, list;
  } cases[] = {
      {"today", now, D::shortTimeStringFromDate(now), D::shortTimeStringFromDate(now)},
      {"yesterday", yesterday, "Yesterday", "Yesterday"},
      {"three days ago", threeDaysAgo,
       D::thisWeek(threeDaysAgo) ? D::longDayStringFromDate(threeDaysAgo) : D::mediumDateStringFromDate(threeDaysAgo),
       D::longDayStringFromDate(threeDaysAgo)},
      {"a month ago", monthAgo, D::mediumDateStringFromDate(monthAgo), D::shortDateStringFromDate(monthAgo)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D::postTimeStringFromDate(c.date), c.post) << c.what;
    EXPECT_EQ(D::mailLikeDescriptionFromDate(c.date), c.list) << c.what;
  }
  // A weekday name, a medium date and a short date are told apart.
  EXPECT_NE(D::mediumDateStringFromDate(monthAgo), D::shortDateStringFromDate(monthAgo));
  // A weekday name has no digits, which tells it from a numeric date.
  EXPECT_EQ(D::longDayStringFromDate(threeDaysAgo).find_first_of("0123456789"), std::string::npos);
}

// A date not known (NaN) or beyond any calendar counts no days it cannot
// hold, rather than casting them out of range.
TEST_F(DateRWAdditionsTest, DaysFromTodayOfDatesOutOfRange) {
  const double inf = std::numeric_limits<double>::infinity();
  // The count is now minus the date, so signs turn round: a date at minus infinity gives the
  // largest int, and one at plus infinity the smallest.
  struct Case {
    double date;
    const char* text;
  } cases[] = {
      {std::nan(""), "0 Days Ago"},
      {-inf, "2147483647 Days Ago"},
      {-1e300, "2147483647 Days Ago"},
      {inf, "-2147483648 Days Ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateRWAdditions::daysFromToday(c.date), c.text) << c.date;
}

TEST_F(DateRWAdditionsTest, DurationTexts) {
  // 3725 is 3600 + 2 * 60 + 5.
  EXPECT_EQ(DateRWAdditions::stringWithDuration(3725), "1:02:05");
  EXPECT_EQ(DateRWAdditions::stringWithDuration(65), "1:05");
  EXPECT_EQ(DateRWAdditions::stringWithDurationSongWithHours(3725), "1:02");
  // The lengths step over the borders of the wording: 60 and 110 lie on either side of the "about
  // a minute" range, and 3600 and 7200 start new hour forms.
  struct Case {
    double seconds;
    const char* text;
  } lengths[] = {{30, "less than a minute"}, {60, "1 minute"},         {90, "about a minute"},
                 {110, "1 minute"},          {600, "10 minutes"},      {3600, "1 hour"},
                 {3660, "1 hour, 1 minute"}, {3720, "1 hour, 2 minutes"}, {7200, "2 hours"},
                 {7260, "2 hours, 1 minute"}, {9000, "2 hours, 30 minutes"}};
  for (const Case& c : lengths) EXPECT_EQ(DateRWAdditions::stringWithDurationRentalDuration(c.seconds), c.text) << c.seconds;
  // Starts as true, so the false expected below proves that the call wrote it.
  bool warn = true;
  // 90000 seconds are 25 hours; the single hour beyond the day is left out.
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(90000, &warn), "Expires in 1 day");
  EXPECT_FALSE(warn);
  // The abbreviated form drops the five hours that the next check shows.
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(3 * 86400 + 5 * 3600, nullptr, true), "Expires in 3 days");
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(3 * 86400 + 5 * 3600, nullptr), "Expires in 3 days and 5 hours");
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(86400 + 5 * 3600, nullptr), "Expires in 1 day and 5 hours");
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(5 * 3600, nullptr), "Expires in 5 hours");
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(3700, nullptr), "Expires in 1 hour");
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(90, nullptr), "1m Left");
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalExpiration(600, nullptr), "10m Left");
  // Half a minute has no text, yet the warning is still set, as the next check shows.
  EXPECT_FALSE(DateRWAdditions::stringWithDurationRentalExpiration(30, &warn).has_value());
  EXPECT_TRUE(warn);
  EXPECT_EQ(DateRWAdditions::stringWithDurationLongMinutes(150), "2 minutes");
  // A player answers NaN for a duration it does not know.
  const double unknown = std::nan("");
  EXPECT_EQ(DateRWAdditions::stringWithDuration(unknown), "0:00");
  EXPECT_EQ(DateRWAdditions::stringWithDurationSongWithHours(unknown), "0:00");
  EXPECT_EQ(DateRWAdditions::stringWithDurationRentalDuration(unknown), "less than a minute");
  EXPECT_EQ(DateRWAdditions::stringWithDurationLongMinutes(unknown), "0 minutes");
  EXPECT_FALSE(DateRWAdditions::stringWithDurationRentalExpiration(unknown, nullptr).has_value());
  // 90061 is 86400 + 3600 + 60 + 1, one of each unit.
  auto c = DateComponentsRWAdditions::initWithDuration(90061);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 1);
  EXPECT_EQ(c.minute, 1);
  EXPECT_EQ(c.second, 1);
  // 1801 / 2 is 900.5 seconds, or 15 minutes with the half second dropped.
  EXPECT_EQ(DateComponentsRWAdditions::initWithCMTime(1801, 2).minute, 15);
  EXPECT_EQ(DateComponentsRWAdditions::initWithCMTime(5, 0).second, 0);
}

TEST_F(DateRWAdditionsTest, HTTPDates) {
  auto a = DateRFC1123::dateFromRFC1123("Sun, 06 Nov 1994 08:49:37 GMT");
  // The two-digit year has to be read as 1994 to give the same instant.
  auto b = DateRFC1123::dateFromRFC1123("Sunday, 06-Nov-94 08:49:37 GMT");
  auto c = DateRFC1123::dateFromRFC1123("Sun Nov  6 08:49:37 1994");
  ASSERT_TRUE(a && b);
  EXPECT_DOUBLE_EQ(*a, *b);
  // A two-digit day needs no padding, so this form has to parse.
  EXPECT_TRUE(DateRFC1123::dateFromRFC1123("Sun Nov 13 08:49:37 1994").has_value());
  // asctime pads a one-digit day with a second space. Whether that parses is left open, but if it
  // does, the instant has to agree.
  if (c) {
    EXPECT_DOUBLE_EQ(*a, *c);
  }
  EXPECT_FALSE(DateRFC1123::dateFromRFC1123("yesterday").has_value());
  EXPECT_FALSE(DateRFC1123::dateFromRFC1123(std::nullopt).has_value());
  EXPECT_EQ(DateRFC1123::rfc1123String(*a), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace
