#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "platform/prefs/Preferences.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"

namespace {

using plat::testing::runMainUntil;

class BWUpNextManifestTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    BWUpNextController::sharedInstance().removeAllForTesting();
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feed.xml", "Show");
      // Nothing answers on port 1: the items never load, but the engine still moves between them.
      for (const char* t : {"A", "B"}) {
        BWEpisode e = bw_testing::makeEpisode(*ctx, p, t, 1000, 0);
        e.setEnclosureURL(bw_testing::join({"http://127.0.0.1:1/", t, ".mp3"}));
        uuids.push_back(e.uuid());
      }
      save();
    });
    RWAVPlayer::Options options;
    options.headless = true;
    engine = RWAVPlayer::createForTesting(options);
  }
  void TearDown() override {
    // The engine waits for its playback queue as it goes, and what that
    // queue still does may wait for the main thread.
    EXPECT_TRUE(plat::testing::resetWhileMainRuns(engine));
    BWUpNextController::sharedInstance().removeAllForTesting();
  }
  // Up Next's manifest, alone in a composite no engine plays, loaded with
  // the two entries it shows and moved to the first of them.
  void playFirstEntryWithoutAnEngine(std::shared_ptr<BWUpNextManifest>& n, std::shared_ptr<BWCompositeManifest>& c) {
    n = BWUpNextManifest::create(nullptr);
    BWUpNextController::sharedInstance().setUpNextManifest(n);
    c = BWCompositeManifest::create(n, BWItemListManifest::create({}));
    c->load([] {});
    ASSERT_TRUE(runMainUntil([&] { return c->isLoaded() && n->count() == 2; }));
    // The test goes on only once the whole move has returned.
    auto moved = std::make_shared<std::atomic<bool>>(false);
    RWAVPlayer::performAsync([c, moved] {
      c->setCurrentIndex(0);
      *moved = true;
    });
    ASSERT_TRUE(runMainUntil([&] { return moved->load() && n->currentIndex() == 0; }));
  }
  std::vector<std::string> uuids;
  std::unique_ptr<RWAVPlayer> engine;
};

TEST_F(BWUpNextManifestTest, EntriesLeaveUpNextAsTheEngineMovesOn) {
  auto& upNext = BWUpNextController::sharedInstance();
  for (const auto& u : uuids) upNext.addEpisodeUuidToUpNext(u);
  auto n = BWUpNextManifest::create(engine.get());
  upNext.setUpNextManifest(n);
  auto c = BWCompositeManifest::create(n, BWItemListManifest::create({}));
  engine->setManifest(c);
  ASSERT_TRUE(runMainUntil([&] { return c->isLoaded() && n->count() == 2; }));
  EXPECT_FALSE(engine->currentItem());  // Up Next never starts by itself

  RWAVPlayer::performAsync([&] { c->setCurrentIndex(0); });
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() != nullptr; }));
  // The engine moves to the next entry: the one it left goes.
  engine->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] { return upNext.episodeUuids() == std::vector<std::string>{uuids[1]} && n->count() == 1; }));
  ASSERT_TRUE(runMainUntil([&] { return n->currentIndex() == 0; }));
  // Past the last entry: the engine leaves it, and Up Next is empty.
  engine->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] { return upNext.count() == 0 && !engine->currentItem(); }));
  ASSERT_TRUE(runMainUntil([&] { return n->count() == 0; }));
}

// Up Next may hold one episode twice: moving from one copy to the other
// keeps the second playing once the first has left Up Next.
TEST_F(BWUpNextManifestTest, TheSecondCopyOfAnEpisodePlaysOnWhenTheFirstLeaves) {
  auto& upNext = BWUpNextController::sharedInstance();
  for (const auto& u : {uuids[0], uuids[0], uuids[1]}) upNext.addEpisodeUuidToUpNext(u);
  auto n = BWUpNextManifest::create(engine.get());
  upNext.setUpNextManifest(n);
  auto c = BWCompositeManifest::create(n, BWItemListManifest::create({}));
  engine->setManifest(c);
  ASSERT_TRUE(runMainUntil([&] { return c->isLoaded() && n->count() == 3; }));

  RWAVPlayer::performAsync([&] { c->setCurrentIndex(0); });
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() != nullptr; }));
  auto first = engine->currentItem();
  engine->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] { return upNext.episodeUuids() == std::vector<std::string>{uuids[0], uuids[1]} && n->count() == 2; }));
  // Waits for the playback queue, where the manifest took the change.
  std::atomic<bool> settled{false};
  RWAVPlayer::performAsync([&] { settled = true; });
  ASSERT_TRUE(runMainUntil([&] { return settled.load(); }));
  EXPECT_EQ(n->currentIndex(), 0u);
  ASSERT_TRUE(n->currentItem());
  ASSERT_TRUE(engine->currentItem());
  EXPECT_NE(engine->currentItem(), first);
  EXPECT_EQ(engine->currentItem()->url(), first->url());

  // On to B: the second copy leaves as well.
  engine->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] { return upNext.episodeUuids() == std::vector<std::string>{uuids[1]} && n->count() == 1; }));
  ASSERT_TRUE(runMainUntil([&] { return n->currentIndex() == 0 && engine->currentItem() != nullptr; }));
  EXPECT_EQ(engine->currentItem()->url(), "http://127.0.0.1:1/B.mp3");
}

// A deleted podcast's episodes stay in Up Next but not in the manifest: the
// entries that leave are still the ones played, or queued before them.
TEST_F(BWUpNextManifestTest, EntriesTheManifestLeavesOutDoNotShiftWhatLeaves) {
  std::string hidden;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/gone.xml", "Gone");
    p.setHidden(true);
    BWEpisode e = bw_testing::makeEpisode(*ctx, p, "X", 1000, 0);
    e.setEnclosureURL("http://127.0.0.1:1/X.mp3");
    hidden = e.uuid();
    save();
  });
  auto& upNext = BWUpNextController::sharedInstance();
  for (const auto& u : {hidden, uuids[0], uuids[1]}) upNext.addEpisodeUuidToUpNext(u);
  auto n = BWUpNextManifest::create(engine.get());
  upNext.setUpNextManifest(n);
  auto c = BWCompositeManifest::create(n, BWItemListManifest::create({}));
  engine->setManifest(c);
  ASSERT_TRUE(runMainUntil([&] { return c->isLoaded() && n->count() == 2; }));

  RWAVPlayer::performAsync([&] { c->setCurrentIndex(0); });
  ASSERT_TRUE(runMainUntil([&] { return engine->currentItem() != nullptr; }));
  // On to B: A, played, and X before it leave.
  engine->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] { return upNext.episodeUuids() == std::vector<std::string>{uuids[1]} && n->count() == 1; }));
  ASSERT_TRUE(runMainUntil([&] { return n->currentIndex() == 0; }));
  // Leaving B takes B.
  engine->nextMediaItem();
  ASSERT_TRUE(runMainUntil([&] { return upNext.count() == 0 && !engine->currentItem(); }));
}

// Play next goes after the entry playing in Up Next's own list, past the
// entries the manifest leaves out ahead of it.
TEST_F(BWUpNextManifestTest, PlayNextFollowsTheEntryPlayingPastEntriesLeftOut) {
  std::string hidden;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/gone.xml", "Gone");
    p.setHidden(true);
    hidden = bw_testing::makeEpisode(*ctx, p, "X", 1000, 0).uuid();
    save();
  });
  auto& upNext = BWUpNextController::sharedInstance();
  for (const auto& u : {hidden, uuids[0], uuids[1]}) upNext.addEpisodeUuidToUpNext(u);
  std::shared_ptr<BWUpNextManifest> n;
  std::shared_ptr<BWCompositeManifest> c;
  ASSERT_NO_FATAL_FAILURE(playFirstEntryWithoutAnEngine(n, c));

  upNext.addEpisodeUuidToPlayNext("next");
  EXPECT_EQ(upNext.episodeUuids(), (std::vector<std::string>{hidden, uuids[0], "next", uuids[1]}));
}

// The entry playing leaves Up Next (the engine moved on, or it was removed)
// and play next comes before the manifest has taken the change: nothing of Up
// Next plays any more, so the episode goes to the front, not after the place
// the entry held in the manifest's older list.
TEST_F(BWUpNextManifestTest, PlayNextAfterTheEntryPlayingLeftGoesToTheFront) {
  auto& upNext = BWUpNextController::sharedInstance();
  for (const auto& u : uuids) upNext.addEpisodeUuidToUpNext(u);
  std::shared_ptr<BWUpNextManifest> n;
  std::shared_ptr<BWCompositeManifest> c;
  ASSERT_NO_FATAL_FAILURE(playFirstEntryWithoutAnEngine(n, c));

  // The playback queue, where the manifest takes Up Next's changes, is held.
  auto release = std::make_shared<std::promise<void>>();
  auto held = std::make_shared<std::atomic<bool>>(false);
  RWAVPlayer::performAsync([release, held] {
    *held = true;
    release->get_future().wait();
  });
  ASSERT_TRUE(runMainUntil([&] { return held->load(); }));
  upNext.removeEpisodeAtIndex(0);
  upNext.addEpisodeUuidToPlayNext("next");
  release->set_value();
  EXPECT_EQ(upNext.episodeUuids(), (std::vector<std::string>{"next", uuids[1]}));
}

}  // namespace
