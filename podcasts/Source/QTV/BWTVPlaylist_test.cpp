// The TV play list over a manifest: its indices, moves and the reload
// after each change of the manifest.
#include "podcasts/Source/QTV/BWTVPlaylist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Source/QTV/BWTVMediaItem.h"

namespace {

using plat::testing::runMainUntil;

class CountManifest : public RWPlayerManifest {
 public:
  explicit CountManifest(uint64_t n) : n_(n) {}
  uint64_t count() override { return n_; }
  // Makes a new item at each call and checks no bounds, so the tests compare items by URL.
  // shared_from_this() needs the manifest to be owned by a shared_ptr.
  ItemRef objectAtIndex(uint64_t index) override {
    auto item = std::make_shared<RWPlayerItem>("http://127.0.0.1/" + std::to_string(index) + ".mp3");
    item->setManifest(shared_from_this());
    return item;
  }
  void grow() { ++n_; }

 private:
  // Atomic because one test grows the manifest on a second thread.
  std::atomic<uint64_t> n_;
};

// The main queue is serial, so once this task has run, the reloads queued before it have run too.
bool drainMain() {
  bool ran = false;
  plat::SerialQueue::main()->async([&] { ran = true; });
  return runMainUntil([&] { return ran; });
}

std::string urlOf(const plat::ui::TVMediaItemRef& item) { return item ? item->mediaItemURL() : "none"; }

TEST(BWTVPlaylistTest, IndicesAndMoves) {
  auto manifest = std::make_shared<CountManifest>(3);
  manifest->setCurrentIndex(1);
  auto list = BWTVPlaylist::create(manifest);
  EXPECT_EQ(list->endAction(), 0);
  EXPECT_EQ(list->count(), 3u);
  // Counts from one: active list index 1 gives 2, and index 0 gives 1 further down.
  EXPECT_EQ(list->currentIndex(), 2);
  EXPECT_EQ(urlOf(list->currentMediaItem()), "http://127.0.0.1/1.mp3");
  EXPECT_TRUE(list->moreItemsAvailable(0));
  EXPECT_TRUE(list->moreItemsAvailable(1));
  // 0 asks forward and 1 backward; another direction has no items even in the middle of the queue.
  EXPECT_FALSE(list->moreItemsAvailable(2));
  EXPECT_EQ(list->upcomingItems().size(), 3u);  // the whole queue, played items included

  EXPECT_EQ(urlOf(list->nextMediaItem()), "http://127.0.0.1/2.mp3");
  EXPECT_FALSE(list->moreItemsAvailable(0));
  // Past the end: no current item in the manifest, the first entry shown as current.
  EXPECT_EQ(urlOf(list->nextMediaItem()), "http://127.0.0.1/0.mp3");
  EXPECT_EQ(list->currentManifestIndex(), RWPlayerManifest::kNone);
  EXPECT_EQ(list->activeListIndex(), 0);
  EXPECT_EQ(list->currentIndex(), 1);

  manifest->setCurrentIndex(0);
  EXPECT_FALSE(list->moreItemsAvailable(1));
  EXPECT_EQ(urlOf(list->previousMediaItem()), "http://127.0.0.1/0.mp3");  // before the start: none, first shown

  // With a null manifest the moves do nothing and the current item is null, as index 0 is already
  // past the end of an empty list.
  auto empty = BWTVPlaylist::create(nullptr);
  EXPECT_EQ(empty->count(), 0u);
  EXPECT_EQ(empty->currentMediaItem(), nullptr);
  EXPECT_EQ(empty->nextMediaItem(), nullptr);
  EXPECT_FALSE(empty->moreItemsAvailable(0));
  // Runs the reloads that both creations queued, so that none is left over for a later test.
  ASSERT_TRUE(drainMain());
}

TEST(BWTVPlaylistTest, AChangeFromAnotherThreadReloadsOnTheMainQueueOnce) {
  auto manifest = std::make_shared<CountManifest>(2);
  auto list = BWTVPlaylist::create(manifest);
  std::vector<bool> notices;
  // Added before the main loop runs, so the reload queued by create() is still to come and is seen
  // as well.
  list->notices().addObserver("upcomingItems", [&](const std::string&, bool prior) {
    EXPECT_TRUE(plat::SerialQueue::main()->isCurrent());
    notices.push_back(prior);
  });
  ASSERT_TRUE(drainMain());  // the reload of the creation
  EXPECT_EQ(notices, (std::vector<bool>{true, false}));
  EXPECT_EQ(list->trackList().size(), 2u);
  notices.clear();

  // The join ends the post before the test goes on. The main loop does not run until drainMain(),
  // so the list below must still have its 2 cached items although the manifest already counts 3.
  std::thread([&] {
    manifest->grow();
    manifest->postManifestDidChangeNotification();
  }).join();
  // Another manifest's change is not this list's.
  CountManifest other(5);
  // A stack object will do here, since its items are never asked for.
  other.postManifestDidChangeNotification();
  EXPECT_EQ(list->trackList().size(), 2u);  // kept until the reload runs
  ASSERT_TRUE(drainMain());
  // One opening and one closing notice: had the other manifest's change been accepted, there would
  // be four entries.
  EXPECT_EQ(notices, (std::vector<bool>{true, false}));
  EXPECT_EQ(list->trackList().size(), 3u);
  // Both calls copy the same cached vector, so the two entries are the same item object.
  auto first = list->trackList()[0];
  EXPECT_TRUE(first->isEqualToMediaItem(*list->activeList()[0]));
}

}  // namespace
