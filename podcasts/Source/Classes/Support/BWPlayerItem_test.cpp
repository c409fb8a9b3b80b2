#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

#include <gtest/gtest.h>

#include "platform/activity/UserActivity.h"
#include "platform/media/Asset.h"
#include "platform/media/AssetCache.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWAVAssetCache.h"

namespace {

using plat::remote::NowPlayingInfo;

class BWPlayerItemTest : public ::testing::Test {
 protected:
  void SetUp() override { rw_testing::useBuildTreeMainBundle(); }
  plat::testing::ScopedPlatformRoot root;
};

TEST_F(BWPlayerItemTest, SubtitleNowPlayingAndActivity) {
  const double day = 600000000;  // reference seconds
  EXPECT_EQ(BWPlayerItem::subtileStringForPodcastTitle(std::nullopt, day), "");
  EXPECT_EQ(BWPlayerItem::subtileStringForPodcastTitle("", day), "");
  EXPECT_EQ(BWPlayerItem::subtileStringForPodcastTitle("Morning Notes", std::nullopt), "Morning Notes");
  const std::string dated = BWPlayerItem::subtileStringForPodcastTitle("Morning Notes", day);
  EXPECT_EQ(dated.rfind("Morning Notes", 0), 0u) << dated;
  EXPECT_NE(dated.find(DateBWAdditions::verboseDisplayString(day)), std::string::npos) << dated;

  // A store item with nothing set: the artist is its (empty) subtitle, shareable, no ids.
  auto bare = std::make_shared<BWPlayerItem>("http://127.0.0.1/a.mp3");
  NowPlayingInfo info = bare->nowPlayingInfo();
  EXPECT_EQ(info.values->entry(NowPlayingInfo::kArtist)->str(), "");
  EXPECT_TRUE(info.values->entry(NowPlayingInfo::kShareable)->boolValue());
  EXPECT_FALSE(info.values->entry(NowPlayingInfo::kStoreItemIdentifier));
  EXPECT_FALSE(info.values->entry(NowPlayingInfo::kPersistentIdentifier));
  EXPECT_EQ(info.values->size(), 4u);  // with duration and chapter count

  auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/a.mp3");
  item->setAuthor("Author");
  item->setAlbum("Morning Notes");
  item->setEpisodeStoreId(1000000000101);
  item->setEpisodePID(-7);
  item->setEpisodeGuid("guid-a");
  item->setPodcastFeedUrl("http://127.0.0.1/feed.xml");
  info = item->nowPlayingInfo();
  EXPECT_EQ(info.values->entry(NowPlayingInfo::kArtist)->str(), "Morning Notes");  // replaces the author
  int64_t id = 0;
  ASSERT_TRUE(info.values->entry(NowPlayingInfo::kStoreItemIdentifier)->numberAs(id));
  EXPECT_EQ(id, 1000000000101);
  ASSERT_TRUE(info.values->entry(NowPlayingInfo::kPersistentIdentifier)->numberAs(id));
  EXPECT_EQ(id, -7);

  plat::activity::UserActivity activity("com.zarvo.podcasts.playback.podcast");
  item->updateActivity(&activity);
  EXPECT_EQ(UserActivityRWAVPlayer::itemIdentifier(activity), "guid-a");
  EXPECT_EQ(UserActivityRWAVPlayer::containerIdentifier(activity), "http://127.0.0.1/feed.xml");
  EXPECT_EQ(UserActivityRWAVPlayer::containerTitle(activity), "Morning Notes");
}

TEST_F(BWPlayerItemTest, AssetsReadThroughTheSharedCache) {
  auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/a.mp3");
  auto asset = item->asset();
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->options().cache, BWAVAssetCache::sharedInstance().assetCache());
  EXPECT_FALSE(asset->options().fileRoots.empty());
  for (const auto& folder : asset->options().fileRoots)
    EXPECT_EQ(folder.rfind(root.path("/"), 0), 0u) << folder;  // only the application's own folders
  item->reset();
  EXPECT_EQ(item->asset()->options().cache, BWAVAssetCache::sharedInstance().assetCache());

  // Built from an asset: a new one for its URL, through the cache; the given one is never kept.
  auto given = plat::media::Asset::create("http://127.0.0.1/b.mp3");
  BWPlayerItem fromAsset(given);
  EXPECT_EQ(fromAsset.url(), "http://127.0.0.1/b.mp3");
  ASSERT_TRUE(fromAsset.existingAsset());
  EXPECT_NE(fromAsset.existingAsset(), given);
  EXPECT_EQ(fromAsset.existingAsset()->url(), given->url());
  EXPECT_EQ(fromAsset.existingAsset()->options().cache, BWAVAssetCache::sharedInstance().assetCache());
}

}  // namespace
