/*
 * Checks the queue base through a small two-episode subclass: the identifier's form, the metrics
 * dictionary before and after the queue changes, and the activity built for the current item. A
 * bare base object at the end shows what happens without an activity type.
 */
#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"

#include <gtest/gtest.h>

#include <cctype>

#include "platform/activity/UserActivity.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

namespace {

// Has its own class record with an activity type, since the base's record has none and would yield
// no activity.
class TwoEpisodes : public BWPlayerManifest {
 public:
  uint64_t count() override { return n; }
  ItemRef objectAtIndex(uint64_t index) override {
    auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/e" + std::to_string(index) + ".mp3");
    // shared_from_this() needs an owning shared_ptr, so the test makes its queues with
    // make_shared.
    item->setManifest(shared_from_this());
    item->setManifestIndex(index);
    item->setEpisodeGuid("guid-" + std::to_string(index));
    item->setPodcastFeedUrl("http://127.0.0.1/feed.xml");
    return item;
  }
  const Class& manifestClass() const override {
    static const Class& c = *new Class{"BWPodcastManifest", "podcast", nullptr};
    return c;
  }
  // Open to the test, which changes it to show that the count is not cached.
  uint64_t n = 2;
};

TEST(BWPlayerManifest, IdentifierMetricsAndActivity) {
  rw_testing::useBuildTreeMainBundle();
  auto m = std::make_shared<TwoEpisodes>();
  const std::string& id = m->manifestIdentifier();
  ASSERT_EQ(id.size(), 36u) << id;
  // The 36 characters are groups of 8, 4, 4, 4 and 12 hex digits, which puts the dashes at 8, 13,
  // 18 and 23.
  for (size_t i = 0; i < id.size(); ++i)
    EXPECT_TRUE(i == 8 || i == 13 || i == 18 || i == 23 ? id[i] == '-' : std::isxdigit(static_cast<unsigned char>(id[i])))
        << id;
  EXPECT_NE(std::make_shared<TwoEpisodes>()->manifestIdentifier(), m->manifestIdentifier());
  EXPECT_EQ(m->playReason(), 0u);
  EXPECT_FALSE(m->activityFindlightIdentifier());
  EXPECT_EQ(m->metricsContentIdentifier(), "BWPodcastManifest");

  auto data = m->metricsAdditionalData();
  EXPECT_FALSE(data->entry("title"));
  int64_t count = 0;
  ASSERT_TRUE(data->entry("count")->numberAs(count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(data->entry("manifest_id")->str(), m->manifestIdentifier());
  EXPECT_EQ(data->entry("manifest_source")->str(), "none");
  m->setTitle("Queue");
  m->setPlayReason(3);
  m->n = 5;  // the count at the time of the call
  // Each call builds a new dictionary, so the one obtained before the setters would still hold the
  // old values.
  data = m->metricsAdditionalData();
  EXPECT_EQ(data->entry("title")->str(), "Queue");
  ASSERT_TRUE(data->entry("count")->numberAs(count));
  EXPECT_EQ(count, 5);
  EXPECT_EQ(data->entry("manifest_source")->str(), "user");
  m->n = 2;

  // Index 1 makes objectAtIndex(1) the source of the current item, hence guid-1 in the activity
  // below.
  m->setCurrentIndex(1);
  auto activity = m->activity();
  ASSERT_TRUE(activity);
  EXPECT_TRUE(activity->isEligibleForHandoff());
  EXPECT_TRUE(activity->isEligibleForSearch());
  EXPECT_EQ(UserActivityRWAVPlayer::itemIdentifier(*activity), "guid-1");
  EXPECT_EQ(UserActivityRWAVPlayer::containerIdentifier(*activity), "http://127.0.0.1/feed.xml");

  // Without an activity type the application's base has no activity.
  auto plain = std::make_shared<BWPlayerManifest>();
  EXPECT_FALSE(plain->activity());
  EXPECT_EQ(plain->metricsContentIdentifier(), "BWPlayerManifest");
}

}  // namespace
