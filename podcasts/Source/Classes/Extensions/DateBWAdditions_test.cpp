#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/Font.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

class DateBWAdditionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rw_testing::useEnglishDatesInBerlin(); }
  static double utc(int year, int month, int day, int hour, int minute) {
    return *DateRWAdditions::referenceDateFromUTC(year, month, day, hour, minute, 0);
  }
};

// ICU writes a narrow no-break space before the day period.
const std::string kNarrowSpace = "\u202F";

TEST_F(DateBWAdditionsTest, VerboseDisplayStringWritesTheDayInTheDevicesZone) {
  struct Case {
    double date;
    std::string text;
  } cases[] = {
      {utc(2020, 1, 6, 10, 40), "January 6, 2020 at 11:40" + kNarrowSpace + "AM"},
      // 23:30 UTC on New Year's Eve is already the next year in Berlin.
      {utc(2026, 12, 31, 23, 30), "January 1, 2027 at 12:30" + kNarrowSpace + "AM"},
  };
  for (const Case& c : cases) EXPECT_EQ(DateBWAdditions::verboseDisplayString(c.date), c.text);
}

TEST_F(DateBWAdditionsTest, VerboseDisplayStringNamesTodayAndYesterdayByTheirDate) {
  // The text outlives the day: "Today" would be wrong tomorrow.
  const double now = DateRWAdditions::now();
  for (double date : {now, *DateRWAdditions::dateWithDeltaDays(now, -1)}) {
    const std::string monthYear = DateRWAdditions::monthYearFromDate(date);  // "January 2027"
    const std::string month = monthYear.substr(0, monthYear.find(' '));
    const std::string year = monthYear.substr(monthYear.rfind(' ') + 1);
    const std::string text = DateBWAdditions::verboseDisplayString(date);
    EXPECT_EQ(text.rfind(month + " ", 0), 0u) << text;
    EXPECT_NE(text.find(", " + year + " at "), std::string::npos) << text;
  }
}

TEST_F(DateBWAdditionsTest, FriendlyDatesNameTodayTheLastSixDaysAndThenTheDate) {
  // Saturday 2 January 2027, noon in Berlin.
  const double now = utc(2027, 1, 2, 11, 0);
  struct Case {
    double date;
    std::string friendly, abbreviated, micro;
  } cases[] = {
      {utc(2027, 1, 2, 7, 0), "Today", "Today", "Today"},
      {utc(2027, 1, 1, 12, 0), "Friday", "Friday", "Fri"},
      // Across the year boundary the weekday still shows.
      {utc(2026, 12, 30, 12, 0), "Wednesday", "Wednesday", "Wed"},
      // Exactly a week back is already a date, of last year.
      {utc(2026, 12, 26, 12, 0), "Dec 26, 2026", "Dec 26, 2026", "Dec 2026"},
      {utc(2026, 12, 20, 12, 0), "Dec 20, 2026", "Dec 20, 2026", "Dec 2026"},
      // A later day names its weekday too.
      {utc(2027, 1, 5, 12, 0), "Tuesday", "Tuesday", "Tue"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateBWAdditions::friendlyDisplayString(c.date, now), c.friendly);
    EXPECT_EQ(DateBWAdditions::abbreviatedFriendlyDisplayString(c.date, now), c.abbreviated);
    EXPECT_EQ(DateBWAdditions::microFriendlyDisplayString(c.date, now), c.micro);
  }
  // Earlier this year: without the year.
  const double march = utc(2027, 3, 15, 11, 0);
  EXPECT_EQ(DateBWAdditions::friendlyDisplayString(utc(2027, 2, 1, 12, 0), march), "February 1");
  EXPECT_EQ(DateBWAdditions::abbreviatedFriendlyDisplayString(utc(2027, 2, 1, 12, 0), march), "Feb 1");
  EXPECT_EQ(DateBWAdditions::microFriendlyDisplayString(utc(2027, 2, 1, 12, 0), march), "Feb 1");
  EXPECT_TRUE(DateBWAdditions::isThisYear(utc(2027, 2, 1, 12, 0), march));
  EXPECT_TRUE(DateBWAdditions::isSameDayOfWeekAs(utc(2026, 12, 26, 12, 0), now));
  EXPECT_FALSE(DateBWAdditions::isSameDayOfWeekAs(utc(2026, 12, 27, 12, 0), now));
}

TEST_F(DateBWAdditionsTest, MicroDateWidthNeedsAFont) {
  EXPECT_EQ(DateBWAdditions::maxWidthForMicroFriendlyDateStringWithFont(nullptr), 0);
  const plat::ui::Font font = plat::ui::Font::system(20);
  EXPECT_GT(DateBWAdditions::maxWidthForMicroFriendlyDateStringWithFont(&font), 20);
}

}  // namespace
