#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/testing/MediaFixtures.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Support/BWBaseEpisodeListManifest.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"

namespace {

constexpr uint64_t kNone = RWPlayerManifest::kNone;

std::shared_ptr<BWItemListManifest> list(const std::string& prefix, int n) {
  std::vector<RWPlayerManifest::ItemRef> items;
  for (int i = 0; i < n; ++i) {
    auto item = std::make_shared<BWPlayerItem>("http://127.0.0.1/" + prefix + std::to_string(i) + ".mp3");
    item->setManifestIndex(static_cast<uint64_t>(i));
    items.push_back(item);
  }
  return BWItemListManifest::create(std::move(items));
}

std::string nameOf(const RWPlayerManifest::ItemRef& item) {
  if (!item) return "-";
  std::string url = item->url();
  return url.substr(url.rfind('/') + 1, url.size() - url.rfind('/') - 5);
}

// Counts the composite's own current-item notifications.
class Counter {
 public:
  explicit Counter(const RWPlayerManifest& m) : identity_(m.identity()) {
    token_ = plat::LocalNotificationCenter::shared().addObserver(
        RWPlayerManifest::kCurrentItemDidChangeNotification, [this](const std::string&, const plat::ValueRef& info) {
          int64_t sender = 0;
          if (info && info->entry("object") && info->entry("object")->numberAs(sender) && sender == identity_) ++count;
        });
  }
  ~Counter() { plat::LocalNotificationCenter::shared().removeObserver(token_); }
  int count = 0;

 private:
  int64_t identity_;
  plat::LocalNotificationCenter::Token token_;
};

class BWCompositeManifestTest : public ::testing::Test {
 protected:
  void SetUp() override { BWUpNextController::sharedInstance().removeAllForTesting(); }
  void TearDown() override { BWUpNextController::sharedInstance().removeAllForTesting(); }
  std::vector<std::string> order(BWCompositeManifest& c) {
    std::vector<std::string> names;
    for (uint64_t i = 0; i < c.count(); ++i) names.push_back(nameOf(c.objectAtIndex(i)));
    return names;
  }
  bw_testing::LibraryRoot library;
};

TEST_F(BWCompositeManifestTest, UpNextComesRightAfterTheUsersCurrentItem) {
  auto u = list("U", 4);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  u->setCurrentIndex(1);
  EXPECT_EQ(order(*c), (std::vector<std::string>{"U0", "U1", "N0", "N1", "U2", "U3"}));
  EXPECT_EQ(c->count(), 6u);

  // Positions up to Up Next's end map there and back.
  const auto names = order(*c);
  for (uint64_t a = 0; a <= 3; ++a) {
    c->setCurrentIndex(a);
    EXPECT_EQ(c->currentIndex(), a) << a;
    EXPECT_EQ(nameOf(c->currentItem()), names[a]) << a;
    u->setCurrentIndex(1);  // keep the pairing of the table
  }
  // Past them the user's queue moves on, and the composite index is U's.
  c->setCurrentIndex(5);
  EXPECT_EQ(nameOf(c->currentItem()), "U3");
  EXPECT_EQ(c->currentIndex(), 3u);
  u->setCurrentIndex(1);
  c->setCurrentIndex(3);
  EXPECT_TRUE(c->isPlayingFromManifest(n));
  EXPECT_EQ(n->currentIndex(), 1u);
  EXPECT_EQ(c->currentIndex(), 1u + 1u + 1u);

  // Beyond the end: no current manifest; the parts keep their indexes.
  c->setCurrentIndex(6);
  EXPECT_FALSE(c->currentManifest());
  EXPECT_EQ(c->currentIndex(), kNone);
  EXPECT_FALSE(c->currentItem());
  EXPECT_EQ(n->currentIndex(), 1u);
}

TEST_F(BWCompositeManifestTest, WithoutAUserItemUpNextComesFirst) {
  auto u = list("U", 3);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  EXPECT_EQ(order(*c), (std::vector<std::string>{"N0", "N1", "U0", "U1", "U2"}));
  c->setCurrentIndex(1);
  EXPECT_TRUE(c->isPlayingFromManifest(n));
  EXPECT_EQ(c->currentIndex(), 1u);

  // Either part empty: the other alone.
  auto empty = list("E", 0);
  auto onlyUser = BWCompositeManifest::create(empty, u);
  EXPECT_EQ(order(*onlyUser), (std::vector<std::string>{"U0", "U1", "U2"}));
  auto onlyUpNext = BWCompositeManifest::create(n, empty);
  EXPECT_EQ(order(*onlyUpNext), (std::vector<std::string>{"N0", "N1"}));
}

TEST_F(BWCompositeManifestTest, MovingForwardInTheUsersQueueClearsUpNext) {
  auto& upNext = BWUpNextController::sharedInstance();
  auto u = list("U", 4);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  u->setCurrentIndex(1);
  c->setCurrentIndex(1);  // U1
  upNext.addEpisodeUuidToUpNext("a");
  upNext.addEpisodeUuidToUpNext("b");

  // Into Up Next and back to the same user item: nothing is cleared.
  c->setCurrentIndex(2);
  EXPECT_EQ(upNext.count(), 2u);
  // From Up Next's last item, next goes to U2 and clears Up Next.
  c->setCurrentIndex(3);
  c->next();
  EXPECT_EQ(nameOf(c->currentItem()), "U2");
  EXPECT_TRUE(c->isPlayingFromManifest(u));
  EXPECT_EQ(upNext.count(), 0u);

  // Straight from U1 to composite position 4 (U2).
  u->setCurrentIndex(1);
  c->setCurrentIndex(1);
  upNext.addEpisodeUuidToUpNext("c");
  c->setCurrentIndex(4);
  EXPECT_EQ(nameOf(c->currentItem()), "U2");
  EXPECT_EQ(upNext.count(), 0u);
  // Going back never clears.
  upNext.addEpisodeUuidToUpNext("d");
  c->setCurrentIndex(0);
  EXPECT_EQ(upNext.count(), 1u);
}

TEST_F(BWCompositeManifestTest, CurrentItemNotificationsAndDefaults) {
  auto u = list("U", 3);
  auto n = list("N", 2);
  auto c = BWCompositeManifest::create(n, u);
  Counter counter(*c);
  c->setCurrentIndex(1);
  const int afterFirst = counter.count;
  EXPECT_GE(afterFirst, 1);
  // The position it already has: one notification.
  c->setCurrentIndex(1);
  EXPECT_EQ(counter.count, afterFirst + 1);
  // A change in the part not playing is not passed on.
  c->setCurrentIndex(0);  // N0 (U has no current item)
  const int before = counter.count;
  u->setCurrentIndex(2);
  EXPECT_EQ(counter.count, before);
  // With no current manifest, a part's change picks the defaults.
  c->setCurrentIndex(kNone);
  EXPECT_FALSE(c->currentManifest());
  u->setCurrentIndex(1);
  EXPECT_TRUE(c->isPlayingFromManifest(u));
  EXPECT_EQ(c->currentIndex(), 1u);
}

// A downloaded episode of 3 s, first in its podcast's queue and first in Up
// Next too (kept when it was played): the two places hold equal items (same
// media, index 0 of their own queues). A headless engine plays whichever of
// them the composite is at.
class BWCompositeManifestPlaybackTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    BWUpNextController::sharedInstance().removeAllForTesting();
    auto file = std::filesystem::path(ApplicationRWCompatibility::applicationDocumentsDirectory()) / "one.mp3";
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(plat::media::testing::mediaFixture("short.mp3"), file);
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/feed.xml", "Morning Notes");
      BWEpisode e = bw_testing::makeEpisode(*ctx, p, "one", 0, 0);
      e.setAssetURL(file.string());
      e.setDuration(3);
      uuid = e.uuid();
      save();
    });
    RWAVPlayer::Options options;
    options.headless = true;
    engine = RWAVPlayer::createForTesting(options);
  }
  void TearDown() override {
    engine->setManifest(nullptr);
    // The engine waits for its playback queue as it goes, and what that
    // queue still does may wait for the main thread.
    EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine));
    BWUpNextController::sharedInstance().removeAllForTesting();
  }
  std::string uuid;
  std::unique_ptr<RWAVPlayer> engine;
};

TEST_F(BWCompositeManifestPlaybackTest, AnEpisodeAlsoFirstInUpNextPlaysAgainFromThereWhenItEnds) {
  using plat::testing::runMainUntil;
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.addEpisodeUuidToUpNext(uuid);
  auto c = BWCompositeManifest::create(BWUpNextManifest::create(engine.get()), BWPodcastManifest::create(uuid, 6));
  engine->setManifest(c);
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() && engine->currentItem() == c->currentItem(); }));
  auto first = engine->currentItem();
  ASSERT_TRUE(c->isPlayingFromManifest(c->userManifest()));
  ASSERT_EQ(first->manifestIndex(), 0u);
  engine->play();

  // Reached by the end of the other place or by a step back, a place's item
  // is the one the engine plays.
  auto plays = [&](const std::shared_ptr<RWPlayerManifest>& part) {
    return runMainUntil([&] {
      return c->isPlayingFromManifest(part) && engine->currentItem() == c->currentItem() && engine->isPlaybackActive();
    });
  };
  const auto status = [&] {
    return ::testing::Message() << "state " << engine->state() << " rate " << engine->rate() << " at "
                                << engine->currentTime() << " from Up Next " << c->isPlayingFromManifest(c->upNextManifest());
  };
  ASSERT_TRUE(plays(c->upNextManifest())) << status();
  EXPECT_NE(engine->currentItem(), first);
  first->setPlayhead(0);  // as the player controller leaves an item played to its end
  engine->previousMediaItem();
  ASSERT_TRUE(plays(c->userManifest())) << status();
  EXPECT_EQ(engine->currentItem(), first);
  EXPECT_TRUE(runMainUntil([&] { return upNext.count() == 0; })) << "the Up Next entry left was played";
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() == nullptr && engine->state() == RWAVPlayer::kPaused; }))
      << "the queue runs out; " << status();
}

// The Up Next entry playing chosen again from its podcast, where it is at the
// same index: the engine keeps the item it plays (the new queue's is equal),
// so the new queue's place and the engine's are not the same. When the
// episode ends, playback goes on with the podcast's next episode instead of
// stopping on the end of the one it finished.
TEST_F(BWCompositeManifestPlaybackTest, AnUpNextEntryChosenAgainFromItsPodcastEndsAndPlaybackGoesOn) {
  using plat::testing::runMainUntil;
  auto file = std::filesystem::path(ApplicationRWCompatibility::applicationDocumentsDirectory()) / "two.mp3";
  std::filesystem::copy_file(plat::media::testing::mediaFixture("short.mp3"), file);
  run([&] {
    BWEpisode one = BWEpisode::episodeForUuid(*ctx, uuid);
    one.podcast().setPlaybackNewestToOldest(false);  // "one" first, at the index it has in Up Next
    BWEpisode two = bw_testing::makeEpisode(*ctx, one.podcast(), "two", 100, 0);
    two.setAssetURL(file.string());
    two.setDuration(3);
    save();
  });
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.addEpisodeUuidToUpNext(uuid);
  auto n = BWUpNextManifest::create(engine.get());
  auto fromUpNext = BWCompositeManifest::create(n, BWItemListManifest::create({}));
  engine->setManifest(fromUpNext);
  ASSERT_TRUE(runMainUntil([&] { return fromUpNext->isLoaded() && n->count() == 1; }));
  RWAVPlayer::performAsync([fromUpNext] { fromUpNext->setCurrentIndex(0); });
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() && engine->currentItem() == n->currentItem(); }));
  auto playing = engine->currentItem();

  auto chosen = BWCompositeManifest::create(n, BWPodcastManifest::create(uuid, 6));
  engine->setManifest(chosen);
  ASSERT_TRUE(runMainUntil([&] { return chosen->isPlayingFromManifest(chosen->userManifest()); }));
  ASSERT_EQ(chosen->userManifest()->count(), 2u);
  ASSERT_EQ(engine->currentItem(), playing) << "an equal item changes nothing";
  engine->play();

  EXPECT_TRUE(runMainUntil([&] {
    auto item = engine->currentItem();
    return item && item->url() == file.string() && engine->isPlaybackRequested();
  })) << "state " << engine->state() << " at " << engine->currentTime() << " of " << engine->duration()
      << ", still the item played: " << (engine->currentItem() == playing);
  EXPECT_TRUE(runMainUntil([&] { return upNext.count() == 0; })) << "the Up Next entry played leaves";
}

// A user's queue without a current item (its episode was deleted while Up
// Next played) puts Up Next first. The one Up Next entry holds the media of
// the queue's first item, at index 0 of its own queue as well: when it ends,
// the composite's index is 0 again, now in the user's queue, and the engine
// plays that item instead of standing at the end of the entry it finished.
TEST_F(BWCompositeManifestPlaybackTest, TheOnlyUpNextEntryEndsOntoTheSameMediaFirstInTheUsersQueue) {
  using plat::testing::runMainUntil;
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.addEpisodeUuidToUpNext(uuid);
  auto again = BWBaseEpisodeListManifest::mediaItemForEpisodeWithUUID(uuid);
  again->setManifestIndex(0);
  auto user = BWItemListManifest::create({again});
  auto c = BWCompositeManifest::create(BWUpNextManifest::create(engine.get()), user);
  engine->setManifest(c);
  ASSERT_TRUE(runMainUntil([&] { return c->isLoaded() && c->upNextManifest()->count() == 1; }));
  RWAVPlayer::performAsync([c] { c->setCurrentIndex(0); });
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() && engine->currentItem() == c->currentItem(); }));
  ASSERT_TRUE(c->isPlayingFromManifest(c->upNextManifest()));
  auto entry = engine->currentItem();
  ASSERT_TRUE(entry->isEqual(*again)) << "the same media at index 0 of both queues";
  engine->play();

  EXPECT_TRUE(runMainUntil([&] { return engine->currentItem() == again && engine->isPlaybackRequested(); }))
      << "state " << engine->state() << " at " << engine->currentTime() << " of " << engine->duration()
      << ", still the entry played: " << (engine->currentItem() == entry);
  EXPECT_TRUE(c->isPlayingFromManifest(user));
  EXPECT_TRUE(runMainUntil([&] { return upNext.count() == 0; })) << "the Up Next entry played leaves";
}

// The user's episode, then an Up Next episode that ends the queue: the
// engine is left without an item, and the Up Next entry leaving after the
// queue ran out does not bring the user's episode back.
TEST_F(BWCompositeManifestPlaybackTest, AQueueThatRunsOutOnUpNextStaysEnded) {
  using plat::testing::runMainUntil;
  auto file = std::filesystem::path(ApplicationRWCompatibility::applicationDocumentsDirectory()) / "two.mp3";
  std::filesystem::copy_file(plat::media::testing::mediaFixture("short.mp3"), file);
  std::string other;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1:1/other.xml", "Evening Notes");
    BWEpisode two = bw_testing::makeEpisode(*ctx, p, "two", 100, 0);
    two.setAssetURL(file.string());
    two.setDuration(3);
    other = two.uuid();
    save();
  });
  auto& upNext = BWUpNextController::sharedInstance();
  upNext.addEpisodeUuidToUpNext(other);
  auto c = BWCompositeManifest::create(BWUpNextManifest::create(engine.get()), BWPodcastManifest::create(uuid, 6));
  engine->setManifest(c);
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() && c->isPlayingFromManifest(c->userManifest()); }));
  engine->play();
  ASSERT_TRUE(runMainUntil([&] { return c->isPlayingFromManifest(c->upNextManifest()); }));
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() == nullptr && upNext.count() == 0; }));
  // What the Up Next manifest still does with the entry gone runs on the playback queue.
  for (int i = 0; i < 3; ++i) {
    std::atomic<bool> settled{false};
    RWAVPlayer::performAsync([&] { settled = true; });
    ASSERT_TRUE(runMainUntil([&] { return settled.load(); }));
    ASSERT_TRUE(runMainUntil([&] { return c->upNextManifest()->count() == 0; }));
  }
  EXPECT_FALSE(engine->currentItem()) << "the queue ran out";
  EXPECT_FALSE(c->currentManifest());
  EXPECT_EQ(engine->state(), RWAVPlayer::kPaused);
}

}  // namespace
