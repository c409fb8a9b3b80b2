#include "podcasts/Source/Classes/Database/BWUnplayedSectionsMaker.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ProcessLocale.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedTimeZone.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/FRC/BWNullResultsController.h"

namespace {

using namespace bw_testing;

// Before ICU is first used: English titles, Berlin's days.
[[maybe_unused]] ::testing::Environment* const kEnvironment = PLAT_TEST_FILE_ENVIRONMENT(
    new plat::testing::FunctionEnvironment([] {
      plat::testing::useProcessLocale("en_US.UTF-8");
      ::setenv("TZ", "Europe/Berlin", 1);
    }));

class BWUnplayedSectionsMakerTest : public LibraryContextTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kEnvironment);
    plat::locale::Calendar::timeZoneChanged();
    LibraryContextTest::SetUp();
  }
  static double at(int year, int month, int day, int hour = 0) {
    return *plat::locale::Calendar::gregorian().dateFrom(1, year, month, day, hour, 0, 0);
  }
};

TEST_F(BWUnplayedSectionsMakerTest, RangesAndTitlesOfAnOldLibrary) {
  BWUnplayedSectionsMaker maker(1);
  // Tuesday 10 March 2026; the oldest episode two years before.
  auto controllers = maker.fetchedResultsControllerForOldestEpisodeDate(at(2024, 3, 1), at(2026, 3, 10, 15));
  const auto& r = maker.dateRanges();
  ASSERT_EQ(r.size(), 13u);
  double t = at(2026, 3, 10);
  EXPECT_DOUBLE_EQ(r[0].startDate(), t);
  EXPECT_DOUBLE_EQ(r[0].endDate(), at(2026, 3, 11));
  EXPECT_DOUBLE_EQ(r[1].startDate(), at(2026, 3, 9));
  EXPECT_DOUBLE_EQ(r[6].startDate(), at(2026, 3, 4));
  EXPECT_DOUBLE_EQ(r[7].startDate(), at(2026, 2, 9));  // T-29
  EXPECT_DOUBLE_EQ(r[7].endDate(), at(2026, 3, 4));    // T-6
  EXPECT_DOUBLE_EQ(r[9].startDate(), at(2025, 9, 12));  // T-179
  EXPECT_TRUE(r[10].isEmpty());                          // T-179 lies in last September
  EXPECT_DOUBLE_EQ(r[11].startDate(), at(2025, 1, 1));
  EXPECT_DOUBLE_EQ(r[11].endDate(), at(2025, 9, 12));
  EXPECT_DOUBLE_EQ(r[12].startDate(), at(2024, 1, 1));
  EXPECT_DOUBLE_EQ(r[12].endDate(), at(2025, 1, 1));
  EXPECT_EQ(maker.sectionTitles(),
            (std::vector<std::string>{"Today", "Yesterday", "Sunday", "Saturday", "Friday", "Thursday", "Wednesday",
                                      "This Month", "Last 3 Months", "Last 6 Months", "This Year", "2025", "2024"}));
  ASSERT_EQ(controllers.size(), 14u);
  EXPECT_TRUE(std::dynamic_pointer_cast<BWNullResultsController>(controllers[0]));
  EXPECT_EQ(controllers[0]->numberOfObjects(), 1u);
  EXPECT_EQ(controllers[13]->title(), "2024");
  // On a Wednesday the day before yesterday is Monday.
  maker.fetchedResultsControllerForOldestEpisodeDate(at(2026, 1, 1), at(2026, 3, 11, 9));
  EXPECT_EQ(maker.sectionTitles()[2], "Monday");
}

TEST_F(BWUnplayedSectionsMakerTest, OneYearGivesElevenSectionsAfterThePlaceholderAndRangesAreHalfOpen) {
  double now = at(2026, 11, 20, 10);
  double t = at(2026, 11, 20);
  run([&] {
    BWPodcast p = makePodcast(*ctx, "http://127.0.0.1/f.xml", "Feed");
    // One episode exactly at the start of the sixth day back, one a second before it.
    for (auto [title, date] : {std::pair<const char*, double>{"edge", at(2026, 11, 14)}, {"before", at(2026, 11, 14) - 1},
                               {"today", t + 60}}) {
      BWEpisode e = makeEpisode(*ctx, p, title, date, 0);
      e.setBoolean("unplayedTab", true);
    }
    save();
  });
  BWUnplayedSectionsMaker none(0);
  auto controllers = none.fetchedResultsControllerForOldestEpisodeDate(at(2026, 2, 1), now);
  ASSERT_EQ(none.dateRanges().size(), 11u);
  EXPECT_EQ(none.sectionTitles().size(), 11u);
  ASSERT_EQ(controllers.size(), 12u);
  EXPECT_EQ(controllers[0]->numberOfObjects(), 0u);  // still there, with no rows
  EXPECT_FALSE(controllers[0]->hasObjects());
  auto titlesIn = [&](size_t i) {
    std::vector<std::string> out;
    for (uint64_t row = 0; row < controllers[i]->numberOfObjects(); ++row)
      out.push_back(controllers[i]->objectAtIndex(row).managedObject()->stringValue("title"));
    return out;
  };
  EXPECT_EQ(titlesIn(1), std::vector<std::string>{"today"});
  EXPECT_EQ(titlesIn(7), std::vector<std::string>{"edge"});    // range 6: [T-6, T-5)
  EXPECT_EQ(titlesIn(8), std::vector<std::string>{"before"});  // range 7 ends at T-6
  EXPECT_FALSE(none.dateRanges()[10].isEmpty());
}

TEST_F(BWUnplayedSectionsMakerTest, DaysAcrossADaylightSavingChangeStayWhole) {
  BWUnplayedSectionsMaker maker(1);
  maker.fetchedResultsControllerForOldestEpisodeDate(at(2026, 3, 1), at(2026, 3, 30, 12));
  // Sunday 29 March 2026 has 23 hours in Berlin.
  const auto& yesterday = maker.dateRanges()[1];
  EXPECT_DOUBLE_EQ(yesterday.startDate(), at(2026, 3, 29));
  EXPECT_DOUBLE_EQ(yesterday.endDate() - yesterday.startDate(), 23 * 3600.0);
}

// Where the clocks skip midnight today begins at 01:00; the days before it
// still begin at midnight and end where the next one begins.
TEST_F(BWUnplayedSectionsMakerTest, DaysBeforeADayThatBeganAtOneBeginAtMidnight) {
  plat::testing::ScopedTimeZone zone("America/Santiago");
  BWUnplayedSectionsMaker maker(0);
  // Sunday 5 September 2027, when summer time begins at midnight.
  maker.fetchedResultsControllerForOldestEpisodeDate(at(2027, 1, 1), at(2027, 9, 5, 10));
  const auto& r = maker.dateRanges();
  ASSERT_EQ(r.size(), 11u);
  EXPECT_DOUBLE_EQ(r[0].startDate(), at(2027, 9, 5, 1));
  EXPECT_DOUBLE_EQ(r[0].endDate(), at(2027, 9, 6));
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(r[k].startDate(), at(2027, 9, 5 - k));
    EXPECT_DOUBLE_EQ(r[k].endDate(), k == 1 ? at(2027, 9, 5, 1) : at(2027, 9, 6 - k));
  }
  EXPECT_DOUBLE_EQ(r[7].startDate(), at(2027, 8, 7));   // T-29
  EXPECT_DOUBLE_EQ(r[7].endDate(), at(2027, 8, 30));    // T-6
  EXPECT_DOUBLE_EQ(r[9].startDate(), at(2027, 3, 10));  // T-179
  EXPECT_DOUBLE_EQ(r[10].endDate(), at(2027, 3, 10));
}

// Where the clocks fall back over midnight the day's first hour comes twice:
// Today begins at the first pass, so what was published then is today's, and
// Yesterday ends there.
TEST_F(BWUnplayedSectionsMakerTest, ADayWhoseMidnightComesTwiceBeginsAtTheFirst) {
  plat::testing::ScopedTimeZone zone("America/Havana");
  BWUnplayedSectionsMaker maker(0);
  // Sunday 1 November 2026: 01:00 summer time (05:00 UTC) goes back to 00:00.
  const double firstMidnight = 815198400;  // 04:00 UTC, in seconds since 2001
  maker.fetchedResultsControllerForOldestEpisodeDate(at(2026, 1, 1), at(2026, 11, 1, 10));
  const auto& r = maker.dateRanges();
  EXPECT_DOUBLE_EQ(r[0].startDate(), firstMidnight);
  EXPECT_TRUE(r[0].containsDate(firstMidnight + 1800));
  EXPECT_DOUBLE_EQ(r[1].endDate(), firstMidnight);
}

// A podcast deleted in another context becomes hidden: its episodes leave the
// live sections at once, and come back when it is subscribed to again here.
TEST_F(BWUnplayedSectionsMakerTest, AHiddenPodcastsEpisodesLeaveTheLiveSections) {
  double now = at(2026, 11, 20, 10);
  std::string uuid;
  run([&] {
    BWPodcast p = makePodcast(*ctx, "http://127.0.0.1/hidden.xml", "Hidden");
    uuid = p.uuid();
    for (auto [title, day] : {std::pair<const char*, int>{"a", 20}, {"b", 19}, {"c", 19}})
      makeEpisode(*ctx, p, title, at(2026, 11, day, 8), 0).setBoolean("unplayedTab", true);
    save();
  });
  BWUnplayedSectionsMaker maker(1);
  auto controllers = maker.fetchedResultsControllerForOldestEpisodeDate(at(2026, 1, 1), now);
  auto shown = [&] {
    std::vector<uint64_t> out;
    for (size_t i = 1; i < 3; ++i) out.push_back(controllers[i]->numberOfObjects());
    return out;
  };
  ASSERT_EQ(shown(), (std::vector<uint64_t>{1, 2}));
  run([&] {
    BWLibrary::sharedInstance().deletePodcastWithUuid(uuid, true, *ctx);
    save();
  });
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return shown() == std::vector<uint64_t>{0, 0}; }));
  BWLibrary::sharedInstance().enableSubscriptionOnPodcastUuid(uuid, false);
  EXPECT_TRUE(plat::testing::runMainUntil([&] { return shown() == std::vector<uint64_t>{1, 2}; }));
}

}  // namespace
