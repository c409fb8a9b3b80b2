// Count texts: the three-way rule, grouping, and the combined and station
// lines, in English with the application's string table.
#include "podcasts/Source/Classes/Utility/BWCountUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Utility/BWPlaylistUtil.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"

namespace {

class CountTextsTest : public ::testing::Test {
 protected:
  // Once for the whole suite is enough, as no test here changes the language or the zone.
  static void SetUpTestSuite() { rw_testing::useEnglishDatesInBerlin(); }
};

TEST_F(CountTextsTest, ZeroOneAndEverythingElse) {
  struct Case {
    const char* name;
    // std::function lets static functions and lambdas share one column. The unplayed text needs
    // lambdas because its function can take a second argument, and a plain function pointer would
    // not carry the default.
    std::function<std::string(int64_t)> text;
    const char *zero, *one, *two, *minus, *many;
  } cases[] = {
      {"episodes", BWPodcastUtil::stringForEpisodeCount, "0 Episodes", "1 Episode", "2 Episodes", "-1 Episodes",
       "1,234 Episodes"},
      {"most recent", BWPodcastUtil::stringForMostRecentEpisodeCount, "Most Recent 0 Episodes", "Most Recent 1 Episode",
       "Most Recent 2 Episodes", "Most Recent -1 Episodes", "Most Recent 1,234 Episodes"},
      {"unplayed", [](int64_t n) { return BWPodcastUtil::stringForUnplayedEpisodeCount(n); }, "0 unplayed episodes",
       "1 unplayed episode", "2 unplayed episodes", "-1 unplayed episodes", "1,234 unplayed episodes"},
      {"Unplayed", [](int64_t n) { return BWPodcastUtil::stringForUnplayedEpisodeCount(n, true); },
       "0 Unplayed Episodes", "1 Unplayed Episode", "2 Unplayed Episodes", "-1 Unplayed Episodes",
       "1,234 Unplayed Episodes"},
      {"saved", BWPodcastUtil::stringForSavedEpisodeCount, "0 saved episodes", "1 saved episode", "2 saved episodes",
       "-1 saved episodes", "1,234 saved episodes"},
      {"new", BWPodcastUtil::stringForNewEpisodeCount, "0 new episodes", "1 new episode", "2 new episodes",
       "-1 new episodes", "1,234 new episodes"},
      {"in feed", BWPodcastUtil::stringForEpisodesInFeedCount, "0 episodes in the feed", "1 episode in the feed",
       "2 episodes in the feed", "-1 episodes in the feed", "1,234 episodes in the feed"},
      {"list episodes", BWCountUtil::stringForEpisodeCount, "0 episodes", "1 episode", "2 episodes", "-1 episodes",
       "1,234 episodes"},
      {"podcasts", BWCountUtil::stringForPodcastCount, "0 podcasts", "1 podcast", "2 podcasts", "-1 podcasts",
       "1,234 podcasts"},
      {"stations", BWCountUtil::stringForStationCount, "0 stations", "1 station", "2 stations", "-1 stations",
       "1,234 stations"},
      {"station unplayed", BWPlaylistUtil::stringForUnplayedCount, "0 Unplayed", "1 Unplayed", "2 Unplayed",
       "-1 Unplayed", "1,234 Unplayed"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows run through the same five checks.
    SCOPED_TRACE(c.name);
    // Five counts cover the rule: 0 and 1 have their own wording, 2 is the first ordinary plural,
    // -1 shows that a negative count takes the plural and neither of the special texts, and 1234
    // is long enough to need a grouping comma.
    EXPECT_EQ(c.text(0), c.zero);
    EXPECT_EQ(c.text(1), c.one);
    EXPECT_EQ(c.text(2), c.two);
    EXPECT_EQ(c.text(-1), c.minus);
    EXPECT_EQ(c.text(1234), c.many);
  }
}

TEST_F(CountTextsTest, UnplayedWithSavedAndStationLines) {
  // The saved part appears only when something is saved, so 5 and 0 give the plain unplayed text.
  // Once it appears, a zero unplayed count is still written out, and the noun follows the saved
  // count: 4 and 1 end in "episode", 1 and 1,234 in "episodes".
  EXPECT_EQ(BWPodcastUtil::stringForUnplayedEpisodeCountWithSavedEpisodeCount(5u, 0u), "5 unplayed episodes");
  EXPECT_EQ(BWPodcastUtil::stringForUnplayedEpisodeCountWithSavedEpisodeCount(0u, 2u), "0 unplayed, 2 saved episodes");
  EXPECT_EQ(BWPodcastUtil::stringForUnplayedEpisodeCountWithSavedEpisodeCount(4u, 1u), "4 unplayed, 1 saved episode");
  EXPECT_EQ(BWPodcastUtil::stringForUnplayedEpisodeCountWithSavedEpisodeCount(1u, 1234u), "1 unplayed, 1,234 saved episodes");
  // Entries of the table, not their keys.
  EXPECT_EQ(BWPlaylistUtil::textForUnplayed(0, 600), "No Episodes");
  // Here a negative count reads as none, while the count texts of the first test print it as it
  // is.
  EXPECT_EQ(BWPlaylistUtil::textForUnplayedShort(-3), "No Episodes");
  // Without a duration the short text.
  EXPECT_EQ(BWPlaylistUtil::textForUnplayed(1, 0), "1 Episode");
  EXPECT_EQ(BWPlaylistUtil::textForUnplayed(3, 0), "3 Episodes");
  const std::string one = BWPlaylistUtil::textForUnplayed(1, 3900);
  // rfind from position 0 can match only at the very start, so this is a prefix check. The wording
  // of the duration after the comma is left open.
  EXPECT_EQ(one.rfind("1 episode, ", 0), 0u) << one;
  const std::string many = BWPlaylistUtil::textForUnplayed(1234, 3900);
  EXPECT_EQ(many.rfind("1,234 episodes, ", 0), 0u) << many;
  // A text longer than its prefix proves that some duration follows.
  EXPECT_GT(many.size(), std::string("1,234 episodes, ").size());
}

TEST_F(CountTextsTest, UpdatedLinesNeedADateAndTheRegularSizeClassTakesThePadText) {
  const double date = *DateRWAdditions::referenceDateFromUTC(2026, 12, 20, 12, 0, 0);
  // A missing date gives no line at all, rather than an empty or half-filled one.
  EXPECT_FALSE(BWPodcastUtil::stringForFeedLastChangedForDate(std::nullopt, 2));
  EXPECT_FALSE(BWPodcastUtil::stringForQTVFeedLastChangedForDate(std::nullopt));
  // In English both size classes come out with the same words for this date.
  EXPECT_EQ(BWPodcastUtil::stringForFeedLastChangedForDate(date, BWPodcastUtil::kSizeClassRegular), "Updated Dec 20, 2026");
  EXPECT_EQ(BWPodcastUtil::stringForFeedLastChangedForDate(date, 1), "Updated Dec 20, 2026");
  // Noon UTC on 20 December is 13:00 in Berlin, one hour ahead in winter, hence 1:00. The
  // character before PM is a narrow no-break space, so an ordinary blank in its place would fail
  // the comparison.
  EXPECT_EQ(BWPodcastUtil::stringForQTVFeedLastChangedForDate(date), "Updated 12/20/26 at 1:00\u202FPM");
  // A podcast the observer knows nothing of: no counts, no date.
  EXPECT_EQ(BWPodcastUtil::stringForUnplayedAndSavedEpisodeCountsForPodcastUuid("no-such-podcast"), "0 unplayed episodes");
  // The unknown podcast still gets a count line with a zero in it, but no updated line.
  EXPECT_FALSE(BWPodcastUtil::stringForFeedLastChangedForPodcastUuid("no-such-podcast", 2));
}

}  // namespace
