#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"

#include <gtest/gtest.h>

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

}  // namespace
