#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"

#include <gtest/gtest.h>

#include "platform/clock/Clock.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"

namespace {

using FeedUpdateManagerTest = bw_testing::LibraryContextTest;

// The due test: the person or a forced update passes over the interval, never
// over the feed-dark limit (subscribed, 5 unheard new episodes, 45 days untouched).
TEST_F(FeedUpdateManagerTest, ThePodcastIsDueByItsIntervalOrAskedForAndNeverPastTheFeedDarkLimit) {
  const double now = plat::Clock::referenceNow();
  struct Case {
    int64_t interval;
    double updatedAgo;
    bool subscribed;
    int64_t darkCount;
    double touchedAgo;
    bool userInitiated, forced, due;
  };
  const Case cases[] = {
      // Hourly, updated half an hour ago: only when asked for.
      {0, 1800, true, 0, 0, false, false, false},
      {0, 1800, true, 0, 0, true, false, true},
      {0, 1800, true, 0, 0, false, true, true},
      {0, 7200, true, 0, 0, false, false, true},
      // The default setting is every six hours; weekly is a week.
      {BWPodcast::kDefaultSetting, 7200, true, 0, 0, false, false, false},
      {BWPodcast::kDefaultSetting, 30000, true, 0, 0, false, false, true},
      {3, 7 * 86400.0 + 10, true, 0, 0, false, false, true},
      // Past the feed-dark limit, and just short of each of its three conditions.
      {0, 7200, true, 5, 46 * 86400.0, true, true, false},
      {0, 7200, true, 5, 44 * 86400.0, false, false, true},
      {0, 7200, false, 5, 46 * 86400.0, false, false, true},
      {0, 7200, true, 4, 46 * 86400.0, false, false, true},
  };
  int row = 0;
  for (const auto& c : cases) {
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, bw_testing::join({"http://127.0.0.1/feeds/", std::to_string(row), ".xml"}),
                                            "P", c.subscribed);
      p.setInt64("updateInterval", c.interval);
      p.setDate("updatedDate", now - c.updatedAgo);
      p.setInt64("darkCount", c.darkCount);
      p.setDate("lastTouchDate", now - c.touchedAgo);
      save();
      EXPECT_EQ(BWFeedUpdateManager::isPodcastUpdatable(p, c.userInitiated, c.forced), c.due) << "row " << row;
    });
    ++row;
  }
}

}  // namespace
