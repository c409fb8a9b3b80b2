/*
 * Runs store queues end to end: ids resolved against a simulated store, dictionaries and platform
 * items matched with a library episode, and durations in awkward forms. In the lookup test the
 * order matters: the store bag must point at the simulator before a manifest is made, and the
 * playback queue is held back while the empty state is checked. The other tests convert
 * synchronously and can assert right after creation.
 */
#include "podcasts/Source/Classes/Support/BWStoreManifest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <mutex>

#include "platform/activity/UserActivity.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Externals/DORovavAdiz/RWContentLookupService.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

namespace {

using plat::Value;
using plat::ValueRef;

// Gives null for an item of another type. Callers make sure of the count first, so the index is in
// range.
std::shared_ptr<BWPlayerItem> itemAt(RWPlayerManifest& m, uint64_t i) {
  return std::dynamic_pointer_cast<BWPlayerItem>(m.objectAtIndex(i));
}

class BWStoreManifestTest : public bw_testing::LibraryContextTest {};

TEST_F(BWStoreManifestTest, IdsAreLookedUpAtTheStoreInTheirOrder) {
  plat::testing::StoreSimulator sim;
  // The catalog uses the converted form of the ids passed to the manifest: 102 is asked for as
  // 1000000000102, and the finished item shows 102 again.
  sim.control(R"({"catalog": [{"feedUrl": "http://127.0.0.1:1/feed.xml", "collectionId": 4242,
                               "collectionName": "Morning Notes", "artistName": "Ann",
                               "episodes": [{"id": 1000000000101, "name": "First", "url": "http://127.0.0.1:1/1.mp3"},
                                            {"id": 1000000000102, "name": "Second", "url": "http://127.0.0.1:1/2.m4v"}]}]})");
  RWBaseStoreService::setStoreBag(Value::dictionary({{"podcast-lookup-url", Value::string(sim.url("/lookup"))}}));
  // 77 is unknown to the store; the saved index is past the items found.
  // The playback queue is held so the local store's answer cannot fill the
  // queue before it is seen empty.
  std::mutex gate;
  // Locked before the task is posted, so the task cannot slip through. It then blocks the playback
  // queue until the unlock, with the lookup's own task waiting behind it.
  std::unique_lock hold(gate);
  RWAVPlayer::performAsync([&] { std::lock_guard wait(gate); });
  auto m = BWStoreManifest::createWithZenoIds({102, 77, 101}, 5);
  EXPECT_EQ(m->count(), 0u);
  EXPECT_EQ(m->currentIndex(), RWPlayerManifest::kNone);
  hold.unlock();
  ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == 2 && m->currentItem(); }));
  // Index 5 is not below the two items found, so the queue starts at 0.
  EXPECT_EQ(m->currentIndex(), 0u);
  // 102 was asked for first and so leads, although the catalog lists 101 before it.
  auto second = itemAt(*m, 0);
  EXPECT_EQ(second->url(), "http://127.0.0.1:1/2.m4v");
  EXPECT_EQ(second->title(), std::optional<std::string>("Second"));
  EXPECT_EQ(second->album(), std::optional<std::string>("Morning Notes"));
  EXPECT_EQ(second->episodeStoreId(), 102);
  EXPECT_TRUE(second->isVideo());
  EXPECT_FALSE(itemAt(*m, 1)->isVideo());
  // The lookup fills the items but leaves the ids alone, so the unknown 77 stays in the list and
  // travels in the activity too.
  EXPECT_EQ(m->zenoIds(), (std::vector<int64_t>{102, 77, 101}));

  // The activity names the ids and the index, and rebuilds the queue.
  auto activity = m->activity();
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->userInfoEntry(BWStoreManifest::kZenoIdListKey)->size(), 3u);
  auto again = std::dynamic_pointer_cast<BWStoreManifest>(BWStoreManifest::createManifestForActivity(*activity));
  if (again) {  // only while the network is reachable
    // Items and index are set in one task on the playback queue; wait for both.
    ASSERT_TRUE(plat::testing::eventually([&] { return again->count() == 2 && again->currentItem(); }));
    EXPECT_EQ(again->currentIndex(), 0u);
  }

  // Nothing found at all: empty, no index.
  sim.control(R"({"faults": [{"path": "/lookup", "status": 500}]})");
  auto failed = BWStoreManifest::createWithZenoIds({101}, 0);
  EXPECT_TRUE(plat::testing::eventually([&] { return sim.requests().find("1000000000101") != std::string::npos; }));
  EXPECT_EQ(failed->count(), 0u);
  EXPECT_EQ(failed->currentIndex(), RWPlayerManifest::kNone);
  // The bag is static and outlives this test, so it is cleared for whatever runs next.
  RWBaseStoreService::setStoreBag(nullptr);
}

TEST_F(BWStoreManifestTest, DictionariesBorrowTheLibrarysDownload) {
  std::string uuid;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feed.xml", "Show");
    BWEpisode e = bw_testing::makeEpisode(*ctx, p, "Kept", 1000, 0);
    e.setEnclosureURL("http://127.0.0.1/kept.mp3");
    // The enclosure URL is what the store entries are matched by; this local file is what the
    // matched items should play.
    e.object()->setValue("assetURL", Value::string("file:///downloads/kept.mp3"));
    // Copied out as a plain string, so the comparisons below need not touch the episode outside
    // its context.
    uuid = e.uuid();
    save();
  });
  // A null url leaves out assetURL and a false duration leaves out that key, which gives the two
  // kinds of incomplete entry. The two artwork entries show which one is chosen.
  auto dict = [](const char* url, int64_t id, bool duration) {
    auto d = Value::dictionary({{"episodeTitle", Value::string("T")}, {"episodeId", Value::int64(id)},
                                {"artworkURL", Value::array({Value::dictionary({{"url", Value::string("http://a/1.png")}}),
                                                             Value::dictionary({{"url", Value::string("http://a/2.png")}})})}});
    if (url) d->setEntry("assetURL", Value::string(url));
    if (duration) d->setEntry("duration", Value::int64(1800));
    return d;
  };
  // The second dictionary has no URL and is dropped. Two items remain, with store ids 1 and 3, and
  // index 1 therefore selects the one made from the third dictionary.
  auto m = BWStoreManifest::createWithStoreMediaDictionaries(
      {dict("http://127.0.0.1/kept.mp3", 1, true), dict(nullptr, 2, true), dict("http://127.0.0.1/kept.mp3", 3, false)},
      1);
  ASSERT_EQ(m->count(), 2u);
  EXPECT_EQ(m->currentIndex(), 1u);
  for (uint64_t i = 0; i < 2; ++i) {
    auto item = itemAt(*m, i);
    EXPECT_EQ(item->url(), "file:///downloads/kept.mp3");
    EXPECT_EQ(item->episodeUuid(), std::optional<std::string>(uuid));
    EXPECT_EQ(item->manifestIndex(), i);
    EXPECT_EQ(item->artworkUrl(), std::optional<std::string>("http://a/2.png"));
  }
  EXPECT_EQ(itemAt(*m, 0)->duration(), 1800);
  EXPECT_EQ(itemAt(*m, 1)->duration(), 0);  // missing: logged, unknown
  EXPECT_EQ(m->zenoIds(), (std::vector<int64_t>{1, 3}));

  // Platform items: only podcast items with a URL.
  BWStoreManifest::StoreMediaItem podcastItem{1007, "http://127.0.0.1/kept.mp3", "Show", "Kept", 30, 1800, std::nullopt, 9};
  BWStoreManifest::StoreMediaItem song{1, "http://127.0.0.1/song.mp3", "Album", "Song", 0, 200, std::nullopt, 10};
  BWStoreManifest::StoreMediaItem noUrl{1007, std::nullopt, "Show", "None", 0, 0, std::nullopt, 11};
  auto platform = BWStoreManifest::createWithStoreMediaItems({song, podcastItem, noUrl}, 0);
  ASSERT_EQ(platform->count(), 1u);
  auto item = itemAt(*platform, 0);
  EXPECT_EQ(item->url(), "file:///downloads/kept.mp3");
  EXPECT_EQ(item->title(), std::optional<std::string>("Kept"));
  EXPECT_EQ(item->playhead(), 30);

  // An empty list with index 0: reported, no index.
  auto empty = BWStoreManifest::createWithStoreMediaDictionaries({}, 0);
  EXPECT_EQ(empty->currentIndex(), RWPlayerManifest::kNone);
}

TEST_F(BWStoreManifestTest, AStoreDurationWithAFractionGivesItsWholeSeconds) {
  // A refused value is expected as 0, the duration of an item on which none was set. 59.5 giving
  // 59 shows truncation rather than rounding; NaN and 1e300 fail the range check, and the text
  // "1800" is refused because it is not of the number kind.
  const struct {
    ValueRef duration;
    double seconds;
  } cases[] = {
      {Value::int64(1800), 1800},
      {Value::float64(1800.75), 1800},
      {Value::float64(59.5), 59},
      {Value::float64(std::nan("")), 0},
      {Value::float64(1e300), 0},
      {Value::string("1800"), 0},
  };
  std::vector<ValueRef> dictionaries;
  for (const auto& c : cases)
    dictionaries.push_back(Value::dictionary(
        {{"assetURL", Value::string("http://127.0.0.1/e.mp3")}, {"duration", c.duration}}));
  auto m = BWStoreManifest::createWithStoreMediaDictionaries(dictionaries, 0);
  // All the dictionaries share one URL. Repeats are not merged, so item i belongs to case i.
  ASSERT_EQ(m->count(), std::size(cases));
  for (uint64_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(itemAt(*m, i)->duration(), cases[i].seconds) << i;
}

}  // namespace
