/*
 * Exercises RWPlayerItem: equality, stored values against those of a loaded asset, now-playing
 * values, activity updates, artwork and chapter loading. Chapter tests use FixtureItem, which
 * counts the assets made, and ChapterNotices, which counts the notifications for one item;
 * together they show that a load happened once or not at all. Loading goes on in the background,
 * so a test creates its ChapterNotices before asking for chapters and then runs the main loop
 * until the notice arrives.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/activity/UserActivity.h"
#include "platform/media/Asset.h"
#include "platform/media/testing/MediaFixtures.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"

namespace {

using plat::media::Asset;
using plat::media::testing::mediaFixture;
using plat::media::testing::mediaFixtures;
using plat::remote::NowPlayingInfo;

// An item whose assets may read the sample media folder.
class FixtureItem : public RWPlayerItem {
 public:
  using RWPlayerItem::RWPlayerItem;
  // Every asset the item makes passes through here, so the counter shows whether asking for
  // something created one. It is mutable because this method is const, and atomic because several
  // threads may ask at once.
  AssetRef makeAsset(const std::string& url) const override {
    ++made;
    Asset::Options options;
    // Opens the sample folder to the asset, since the tests hand it plain file paths.
    options.fileRoots = {mediaFixtures()};
    return Asset::create(url, options);
  }
  mutable std::atomic<int> made{0};
};

// Counts "RWMediaItemDidLoadChaptersNotification" for one item.
struct ChapterNotices {
  // The notification center is shared by the whole process, so a notice counts only if its
  // "object" entry carries this item's identity. The observer captures this, so the struct must
  // stay where it was made for as long as the observer is registered.
  explicit ChapterNotices(const RWPlayerItem& item) : identity(item.identity()) {
    token = plat::LocalNotificationCenter::shared().addObserver(
        RWPlayerItem::kDidLoadChaptersNotification, [this](const std::string&, const plat::ValueRef& info) {
          int64_t object = 0;
          if (info && info->entry("object") && info->entry("object")->numberAs(object) && object == identity) ++count;
        });
  }
  // Without the removal a later notice would call into a destroyed object.
  ~ChapterNotices() { plat::LocalNotificationCenter::shared().removeObserver(token); }
  int64_t identity;
  std::atomic<int> count{0};
  plat::LocalNotificationCenter::Token token = 0;
};

TEST(RWPlayerItem, EqualItemsHaveEqualUrlsAndIndexes) {
  auto a = std::make_shared<RWPlayerItem>("http://127.0.0.1/a.mp3");
  auto b = std::make_shared<RWPlayerItem>("http://127.0.0.1/a.mp3");
  b->setManifestIndex(3);
  EXPECT_FALSE(a->isEqual(*b));
  // The manifest index takes part in equality but not in the hash. That is allowed: equal items
  // must share a hash, while unequal ones may.
  EXPECT_EQ(a->hash(), b->hash());
  // An item starts with index 0, so setting it back makes the two equal again.
  b->setManifestIndex(0);
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_TRUE(b->isEqual(*a));
  EXPECT_FALSE(a->isEqual(RWPlayerItem("http://127.0.0.1/b.mp3")));
}

TEST(RWPlayerItem, DurationAndVideoFollowTheAssetOnceLoaded) {
  auto item = std::make_shared<RWPlayerItem>("http://127.0.0.1/v.mp4");
  // Never played: the stored values, and no asset is made by asking.
  EXPECT_EQ(item->duration(), 0);
  EXPECT_FALSE(item->isVideo());
  item->setDuration(42);
  item->setIsVideo(true);
  EXPECT_EQ(item->duration(), 42);
  EXPECT_TRUE(item->isVideo());
  EXPECT_FALSE(item->existingAsset());

  // The first call to asset() creates the asset; existingAsset(), used above, only reports one
  // that is there.
  auto asset = item->asset();
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->url(), "http://127.0.0.1/v.mp4");
  EXPECT_EQ(item->asset(), asset);  // made once
  EXPECT_EQ(item->duration(), 42);  // not loaded yet
  // A loaded duration takes over from the stored 42, which answered until now.
  asset->setLoadedDuration(61.5);
  EXPECT_EQ(item->duration(), 61.5);

  // An item counts as video only when its stored flag is set and a loaded track is visual. Before
  // tracks are loaded the flag alone decides, as checked above.
  struct Case {
    bool stored;
    std::vector<Asset::Track> tracks;
    bool video;
  } cases[] = {
      {true, {{.visual = false, .audible = true}}, false},  // flag set, no visual track
      {false, {{.visual = true, .audible = true}}, false},  // a video track, flag off
      {true, {{.visual = true, .audible = false}}, true},
  };
  for (const auto& c : cases) {
    auto v = std::make_shared<RWPlayerItem>("http://127.0.0.1/v.mp4");
    v->setIsVideo(c.stored);
    v->asset()->setLoadedTracks(c.tracks);
    EXPECT_EQ(v->isVideo(), c.video) << c.stored;
  }

  // reset() makes a new asset for the same URL.
  item->reset();
  // After reset() the old asset is still held by this test's own reference, so the new one cannot
  // reuse its address and the comparison of pointers is reliable.
  EXPECT_NE(item->asset(), asset);
  EXPECT_EQ(item->asset()->url(), asset->url());
  auto given = Asset::create("http://127.0.0.1/given.mp3");
  EXPECT_EQ(RWPlayerItem(given).url(), "http://127.0.0.1/given.mp3");
  // An item built from an asset keeps that very asset and takes its URL, so nothing new is
  // created.
  EXPECT_EQ(RWPlayerItem(given).existingAsset(), given);
}

TEST(RWPlayerItem, LocalItems) {
  for (auto [url, local] : std::vector<std::pair<std::string, bool>>{
           {"file:///var/a.mp3", true},
           {"FILE:///var/a.mp3", true},
           {"/var/mobile/a.mp3", true},
           {"pocketune-library://item?id=4", true},
           {"http://127.0.0.1/a.mp3", false},
           {"https://127.0.0.1/file.mp3", false},
           {"", false},
       })
    EXPECT_EQ(RWPlayerItem(url).isLocal(), local) << url;
}

TEST(RWPlayerItem, NowPlayingValuesAndActivity) {
  auto bare = std::make_shared<RWPlayerItem>("http://127.0.0.1/a.mp3");
  NowPlayingInfo info = bare->nowPlayingInfo();
  // Duration and chapter count are present even when they are 0, while title, album and author
  // appear only once they are set.
  EXPECT_EQ(info.values->size(), 2u);
  // Starting from -1 tells a 0 that was really read from a variable left untouched.
  double duration = -1;
  ASSERT_TRUE(info.values->entry(NowPlayingInfo::kPlaybackDuration)->numberAs(duration));
  EXPECT_EQ(duration, 0);
  int64_t chapters = -1;
  ASSERT_TRUE(info.values->entry(NowPlayingInfo::kChapterCount)->numberAs(chapters));
  EXPECT_EQ(chapters, 0);
  EXPECT_FALSE(info.artwork);
  EXPECT_TRUE(bare->areChaptersLoaded());  // the chapter count started loading

  auto item = std::make_shared<RWPlayerItem>("http://127.0.0.1/a.mp3");
  item->setTitle("Episode");
  item->setAlbum("Podcast");
  item->setAuthor("Author");
  auto art = std::make_shared<plat::remote::NowPlayingArtwork>();
  item->setCachedArtworkItem(art);
  // The values are a snapshot, so they are fetched again after the setters.
  info = item->nowPlayingInfo();
  EXPECT_EQ(info.values->entry(NowPlayingInfo::kTitle)->str(), "Episode");
  EXPECT_EQ(info.values->entry(NowPlayingInfo::kAlbumTitle)->str(), "Podcast");
  EXPECT_EQ(info.values->entry(NowPlayingInfo::kArtist)->str(), "Author");
  EXPECT_EQ(info.artwork, art);

  // Without a manifest setPlayhead only stores; the activity gets the values.
  item->setPlayhead(12.5);
  EXPECT_EQ(item->playhead(), 12.5);
  plat::activity::UserActivity activity("com.zarvo.test.playback.x");
  EXPECT_EQ(UserActivityRWAVPlayer::currentTime(activity), 0);  // absent
  EXPECT_FALSE(activity.needsSave());
  item->updateActivity(&activity);
  // A null activity is accepted and ignored; RWPlayerManifest passes one when its class has no
  // activity type.
  item->updateActivity(nullptr);
  EXPECT_EQ(activity.title(), "Episode");
  EXPECT_EQ(activity.subtitle(), "Podcast");
  EXPECT_EQ(UserActivityRWAVPlayer::itemTitle(activity), "Episode");
  EXPECT_EQ(UserActivityRWAVPlayer::containerTitle(activity), "Podcast");
  EXPECT_EQ(UserActivityRWAVPlayer::currentTime(activity), 12.5);
  EXPECT_TRUE(activity.needsSave());
  // An absent title keeps the one written before.
  item->setTitle(std::nullopt);
  item->updateActivity(&activity);
  // The item's title is now absent, yet the activity still says "Episode": an update writes the
  // values it has and does not erase the others.
  EXPECT_EQ(UserActivityRWAVPlayer::itemTitle(activity), "Episode");

  bool called = false;
  item->retrieveArtwork(
      [&](const plat::image::ImageRef& image) {
        called = true;
        EXPECT_FALSE(image);
      },
      {600, 600});
  // The callback has already run when retrieveArtwork returns. It captures a local by reference,
  // so a later call would reach a variable that is gone.
  EXPECT_TRUE(called);
}

TEST(RWPlayerItem, ChaptersLoadOnceFromM4aMedia) {
  setenv("LANGUAGE", "en", 1);
  // The extension is compared in lower case.
  const std::string upper = mediaFixtures() + "/CHAPTERS.M4A";
  // A failed ASSERT returns before the copy is removed at the end, so a file left by an earlier
  // run has to be overwritten.
  std::filesystem::copy_file(mediaFixture("chapters.m4a"), upper, std::filesystem::copy_options::overwrite_existing);
  auto item = std::make_shared<FixtureItem>(upper);
  // 6.2 is rounded to 6, where the last time chapter must end.
  item->setDuration(6.2);
  ChapterNotices notices(*item);
  EXPECT_FALSE(item->areChaptersLoaded());
  // Asked from several threads at once: one load (one asset, one notice).
  std::vector<std::thread> askers;
  // The threads capture the item by reference, which holds because they are joined before the test
  // goes on.
  for (int i = 0; i < 4; ++i) askers.emplace_back([&] { item->chapters(); });
  for (auto& t : askers) t.join();
  // This turns true as soon as loading has been started, so it says nothing about the chapters
  // being there. The notice awaited next does.
  EXPECT_TRUE(item->areChaptersLoaded());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return notices.count == 1; }));
  auto chapters = item->chapters();
  ASSERT_TRUE(chapters);
  auto times = item->timeChapters();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0]->title(), "Opening");
  EXPECT_EQ(times[1]->title(), "Closing");
  EXPECT_DOUBLE_EQ(times[1]->time() + times[1]->duration(), 6.0);  // to the stored duration's whole second
  // The records are the titles "Opening" and "Closing", the link "Middle" and the artwork. The
  // now-playing count below is 2 because it counts time chapters only.
  EXPECT_EQ(item->metadataChapters().size(), 4u);
  int64_t count = 0;
  ASSERT_TRUE(item->nowPlayingInfo().values->entry(NowPlayingInfo::kChapterCount)->numberAs(count));
  EXPECT_EQ(count, 2);

  // The artwork chapter covers the whole item; past its end the item's own
  // artwork (none for the base class) is asked for.
  plat::image::ImageRef got;
  int calls = 0;
  // 2.0 lies inside the artwork chapter, which runs from 0 to 6, so its picture is delivered. 6.5
  // lies outside, and the callback then gets a null image that replaces the one in got.
  item->retrieveArtworkAtTime([&](const plat::image::ImageRef& image) { got = image, ++calls; }, {600, 600}, 2.0);
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size().width, 140);
  item->retrieveArtworkAtTime([&](const plat::image::ImageRef& image) { got = image, ++calls; }, {600, 600}, 6.5);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(got);
  // Four threads, the later reads and both artwork requests shared a single asset.
  EXPECT_EQ(item->made.load(), 1);
  std::filesystem::remove(upper);
}

// An item that knows no length of its own (a feed without one) and asks
// for its chapters before the player opened it: the last chapter ends where
// the media does, as the file's movie header says.
TEST(RWPlayerItem, ChaptersLoadedBeforeTheItemOpensEndAtTheMediaLength) {
  setenv("LANGUAGE", "en", 1);
  auto item = std::make_shared<FixtureItem>(mediaFixture("chapters.m4a"));
  ChapterNotices notices(*item);
  // No duration was set, so build() gets 0 and ends the last chapter by the movie header:
  // "Closing" starts at 4 and ends at 6. Taking the 0 as the end would have left it empty.
  item->chapters();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return notices.count == 1; }));
  auto times = item->timeChapters();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GT(times[1]->duration(), 0);
  EXPECT_DOUBLE_EQ(times[1]->time() + times[1]->duration(), 6.0);
}

TEST(RWPlayerItem, OtherMediaHasNoChaptersAndIsNotAskedAgain) {
  for (const std::string name : {"short.mp3", "small.mp4"}) {
    auto item = std::make_shared<FixtureItem>(mediaFixture(name));
    ChapterNotices notices(*item);
    // Asking twice checks that the second call does not start a load either. The mp4 file is
    // turned down by its extension just like the mp3.
    EXPECT_FALSE(item->chapters());
    EXPECT_TRUE(item->timeChapters().empty());
    EXPECT_FALSE(item->chapters());
    EXPECT_EQ(item->made.load(), 0) << name;  // not even an asset was made
    EXPECT_EQ(notices.count.load(), 0);
  }
  // An m4a whose media cannot be read: loading ends without chapters or notice.
  auto missing = std::make_shared<FixtureItem>(mediaFixtures() + "/missing.m4a");
  ChapterNotices notices(*missing);
  missing->loadChapters();
  auto asset = missing->asset();
  // The asset fails on its own time, so the test waits for the status of the key to change.
  // Checking at once could pass merely because nothing had happened yet.
  ASSERT_TRUE(plat::testing::eventually(
      [&] { return asset->statusOfValueForKey("availableChapterLocales") == Asset::KeyStatus::kFailed; }));
  // A failed load is not repeated: the count of assets made stays at 1.
  missing->loadChapters();
  EXPECT_FALSE(missing->chapters());
  EXPECT_EQ(missing->made.load(), 1);
  EXPECT_EQ(notices.count.load(), 0);
}

}  // namespace
