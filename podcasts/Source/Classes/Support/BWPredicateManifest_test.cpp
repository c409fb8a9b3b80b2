/*
 * Checks how episode queues built from library fetches behave as the library changes beneath them:
 * their order, their current row, the identity of the current item and the notifications they
 * send. The fixture fills a library with one podcast of five episodes; a test typically creates a
 * manifest, loads it, saves an edit on the library's context and waits for the queue to catch up.
 * The edit and the queue's answer run on different queues, so expected changes are polled for and
 * then settled before the finer checks. Up Next is a shared controller, so it is emptied around
 * each test.
 */
#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/activity/UserActivity.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"
#include "podcasts/Source/Classes/Support/BWItemListManifest.h"
#include "podcasts/Source/Classes/Support/BWMediaQueryManifest.h"
#include "platform/medialibrary/MediaLibrary.h"
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"
#include "podcasts/Source/Classes/Support/BWPlaylistManifest.h"
#include "podcasts/Source/Classes/Support/BWPodcastManifest.h"
#include "podcasts/Source/Classes/Support/BWUnplayedManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"

namespace {

using bw_testing::join;
using Uuids = std::vector<std::string>;
constexpr uint64_t kNone = RWPlayerManifest::kNone;

// The notifications one manifest sent.
class Heard {
 public:
  // Made after load() in these tests, so the notifications of the first fill are not counted. The
  // observers capture this, so the object has to stay where it was built until its destructor
  // removes them.
  explicit Heard(const RWPlayerManifest& m) : identity_(m.identity()) {
    auto& centre = plat::LocalNotificationCenter::shared();
    for (const char* name : {RWPlayerManifest::kDidChangeNotification, RWPlayerManifest::kCurrentItemDidChangeNotification})
      tokens_.push_back(centre.addObserver(name, [this](const std::string& n, const plat::ValueRef& info) {
        int64_t sender = 0;
        // Other manifests post under the same names, for instance the parts of a composite, so a
        // notification counts only when its "object" entry holds this manifest's identity. One
        // without a readable number there is ignored.
        if (!info || !info->entry("object") || !info->entry("object")->numberAs(sender) || sender != identity_) return;
        (n == RWPlayerManifest::kDidChangeNotification ? changes : itemChanges)++;
      }));
  }
  ~Heard() {
    for (auto t : tokens_) plat::LocalNotificationCenter::shared().removeObserver(t);
  }
  // Atomic because the test reads the counters while library and playback work may still be going
  // on elsewhere.
  std::atomic<int> changes{0};
  std::atomic<int> itemChanges{0};

 private:
  int64_t identity_;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
};

// Gives each test five episodes, E0 to E4, with publication dates 100000 to 500000, so an index
// into episodes is also the row in a queue sorted oldest first.
class BWPredicateManifestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BWLibrary::registerDefaults();
    BWUpNextController::sharedInstance().removeAllForTesting();
    ctx = BWLibrary::sharedInstance().privateQueueContext();
    edit([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/feed.xml", "Show");
      // Oldest first makes the feed queue match episodes row for row; a test that needs the
      // opposite order switches this later.
      p.setPlaybackNewestToOldest(false);
      podcast = p.uuid();
      for (int i = 0; i < 5; ++i) {
        BWEpisode e = bw_testing::makeEpisode(*ctx, p, join({"E", std::to_string(i)}), 100000.0 * (i + 1), 0);
        // Puts the five episodes in the unplayed queue as well, so that test can take them out one
        // at a time.
        e.setBoolean("unplayedTab", true);
        episodes.push_back(e.uuid());
      }
    });
  }
  void TearDown() override {
    // Work already queued is let through before Up Next is emptied, so it does not run in the
    // middle of the clean-up.
    settle();
    BWUpNextController::sharedInstance().removeAllForTesting();
  }
  // Makes one save of all that f does, so a manifest sees several changes as one batch. f runs on
  // the context's queue while the caller waits, which is why the callers' lambdas can capture
  // locals by reference. A failed save is recorded as a fatal failure but only leaves the inner
  // lambda; the test body goes on.
  void edit(const std::function<void()>& f) {
    ctx->performAndWait([&] {
      f();
      ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx));
    });
  }
  BWEpisode episode(const std::string& uuid) { return BWEpisode::episodeForUuid(*ctx, uuid); }
  // Everything the library and the playback queue had to do is done.
  void settle() {
    // A saved change crosses from the context's queue to the playback queue, and handling it there
    // can send work back to the context. One pass would miss such follow-up work, so both queues
    // are drained three times in turn.
    for (int i = 0; i < 3; ++i) {
      ctx->performAndWait([] {});
      RWAVPlayer::playbackQueue()->sync([] {});
    }
  }
  // Waits for the completion callback and then settles, so a test starts from a quiet queue. The
  // assertion returns from this helper only, not from the test that called it.
  void load(const std::shared_ptr<RWPlayerManifest>& m) {
    std::atomic<bool> done{false};
    m->load([&] { done = true; });
    ASSERT_TRUE(plat::testing::eventually([&] { return done.load(); }));
    settle();
  }
  // Tells two cases apart: "-" means there is no current item or it is not a BWPlayerItem, while
  // an empty string means a player item without an episode uuid.
  static std::string currentUuid(RWPlayerManifest& m) {
    auto item = std::dynamic_pointer_cast<BWPlayerItem>(m.currentItem());
    return item ? item->episodeUuid().value_or("") : "-";
  }
  // Turns fixture positions into uuids in the order given: {4, 3, 2, 1, 0} is the whole feed
  // newest first.
  Uuids uuidsOf(std::initializer_list<int> indexes) {
    Uuids out;
    for (int i : indexes) out.push_back(episodes[static_cast<size_t>(i)]);
    return out;
  }

  // Declared before ctx, so it is constructed first and destroyed last: the context pointer is
  // released while the library root still exists.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> ctx;
  std::string podcast;
  Uuids episodes;  // oldest first
};

TEST_F(BWPredicateManifestTest, APodcastQueueStartsAtItsEpisodeAndFollowsDeletions) {
  auto m = BWPodcastManifest::create(episodes[2], BWPodcastDetailDataSource::kSectionFeed);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->count(), 0u);  // nothing before loading
  load(m);
  EXPECT_EQ(m->episodeUuids(), episodes);
  EXPECT_EQ(m->currentIndex(), 2u);
  EXPECT_EQ(currentUuid(*m), episodes[2]);
  EXPECT_EQ(m->title(), std::optional<std::string>("Show"));

  Heard heard(*m);
  // Held to compare object identity later. Equal uuids would not be enough, since a rebuilt item
  // for the same episode would be a different object.
  auto held = m->currentItem();
  // A saved playhead keeps the episode in the results: nothing changes.
  edit([&] { episode(episodes[2]).setPlayhead(42); });
  settle();
  // Something that must not happen cannot be polled for, so the check relies on settle() having
  // drained both queues first.
  EXPECT_EQ(heard.changes, 0);

  // The episode before the current one goes: the index drops, the item object stays.
  edit([&] { ctx->deleteObject(episode(episodes[1]).object()); });
  ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == 4; }));
  settle();
  EXPECT_EQ(m->currentIndex(), 1u);
  EXPECT_EQ(m->currentItem(), held);
  // Still counted from the creation of heard: the playhead save added nothing and the deletion
  // added exactly one change.
  EXPECT_EQ(heard.changes, 1);
  EXPECT_EQ(heard.itemChanges, 0);

  // An episode after it is inserted: nothing moves.
  edit([&] {
    // Date 900000 is later than E4's 500000, so the newcomer lands in the last row and the current
    // row stays at 1.
    BWEpisode e = bw_testing::makeEpisode(*ctx, BWPodcast::podcastForUuid(*ctx, podcast), "Late", 900000.0, 0);
    episodes.push_back(e.uuid());
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == 5; }));
  settle();
  EXPECT_EQ(m->currentIndex(), 1u);
  EXPECT_EQ(m->currentItem(), held);

  // The current episode goes: no current item.
  edit([&] { ctx->deleteObject(episode(episodes[2]).object()); });
  ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == 4; }));
  settle();
  EXPECT_EQ(m->currentIndex(), kNone);
  EXPECT_FALSE(m->currentItem());
  // The only item change over all the edits so far, since the earlier ones kept the same current
  // item.
  EXPECT_EQ(heard.itemChanges, 1);

  // No manifest without an episode or a podcast.
  EXPECT_FALSE(BWPodcastManifest::create("", 6));
  EXPECT_FALSE(BWPodcastManifest::create("no-such-episode", 6));
}

// One save takes the two episodes before the current one and adds two that
// come before it too: the current episode keeps its row and stays current.
TEST_F(BWPredicateManifestTest, ACurrentEpisodeWhoseNeighboursAreReplacedStaysCurrent) {
  auto m = BWPodcastManifest::create(episodes[2], BWPodcastDetailDataSource::kSectionFeed);
  ASSERT_TRUE(m);
  load(m);
  ASSERT_EQ(m->currentIndex(), 2u);
  Heard heard(*m);
  std::string n1, n2;
  edit([&] {
    ctx->deleteObject(episode(episodes[0]).object());
    ctx->deleteObject(episode(episodes[1]).object());
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, podcast);
    // 150000 and 250000 both lie before E2's 300000. Removing rows 0 and 1 takes the current row
    // from 2 to 0, and inserting at 0 and then at 1 brings it back to 2. Looking at the old row
    // number alone would not show whether the episode was really followed.
    n1 = bw_testing::makeEpisode(*ctx, p, "N1", 150000.0, 0).uuid();
    n2 = bw_testing::makeEpisode(*ctx, p, "N2", 250000.0, 0).uuid();
  });
  // The count is 5 before and after the save, so the wait looks at the first uuid instead. The
  // emptiness test guards the [0].
  ASSERT_TRUE(plat::testing::eventually([&] { return !m->episodeUuids().empty() && m->episodeUuids()[0] == n1; }));
  settle();
  EXPECT_EQ(m->episodeUuids(), (Uuids{n1, n2, episodes[2], episodes[3], episodes[4]}));
  EXPECT_EQ(m->currentIndex(), 2u);
  EXPECT_EQ(currentUuid(*m), episodes[2]);
  EXPECT_EQ(heard.itemChanges, 0);
}

// The playing episode's media address changes (its download finished, or a
// feed update rotated its enclosure) in the save that also brings a new
// episode: the queue is rebuilt, and the episode playing must stay the held
// item, or the engine reloads it from the place last saved.
TEST_F(BWPredicateManifestTest, APlayingEpisodeWhoseMediaMovedStaysTheHeldItem) {
  struct Case {
    const char* name;
    std::function<void(const BWEpisode&)> move;
    double newcomerDate;
  } cases[] = {
      {"its enclosure was rotated", [](const BWEpisode& e) { e.setEnclosureURL("http://127.0.0.1/E2.mp3?t=2"); },
       900000.0},
      {"its download finished", [](const BWEpisode& e) { e.setAssetURL("file:///media/E2.mp3"); }, 50000.0},
  };
  for (const auto& c : cases) {
    auto m = BWPodcastManifest::create(episodes[2], BWPodcastDetailDataSource::kSectionFeed);
    ASSERT_TRUE(m);
    load(m);
    // Both cases run on the same library, so the first one's newcomer is still there in the
    // second. Start row and count are therefore read anew: the count goes from 5 to 6, then from 6
    // to 7.
    const uint64_t start = m->currentIndex();
    ASSERT_EQ(currentUuid(*m), episodes[2]) << c.name;
    auto held = m->currentItem();
    Heard heard(*m);
    const uint64_t before = m->count();
    edit([&] {
      c.move(episode(episodes[2]));
      bw_testing::makeEpisode(*ctx, BWPodcast::podcastForUuid(*ctx, podcast), c.name, c.newcomerDate, 0);
    });
    ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == before + 1; })) << c.name;
    settle();
    EXPECT_EQ(currentUuid(*m), episodes[2]) << c.name;
    // E0 is dated 100000. The newcomer at 900000 goes last and leaves the row at 2; the one at
    // 50000 goes in front of E0 and pushes the row to 3.
    EXPECT_EQ(m->currentIndex(), c.newcomerDate < 100000.0 ? start + 1 : start) << c.name;
    EXPECT_EQ(m->currentItem(), held) << c.name;
    EXPECT_EQ(heard.itemChanges, 0) << c.name;
  }
}

TEST_F(BWPredicateManifestTest, APodcastSwitchedToNewestFirstIsReordered) {
  auto m = BWPodcastManifest::create(episodes[1], BWPodcastDetailDataSource::kSectionFeed);
  load(m);
  auto held = m->currentItem();
  EXPECT_EQ(m->currentIndex(), 1u);
  edit([&] { BWPodcast::podcastForUuid(*ctx, podcast).setPlaybackNewestToOldest(true); });
  // Reordering leaves the count at 5, so only the full order shows that the change has arrived. E1
  // moves from row 1 to row 3, and its item object must survive the move.
  ASSERT_TRUE(plat::testing::eventually([&] { return m->episodeUuids() == uuidsOf({4, 3, 2, 1, 0}); }));
  settle();
  EXPECT_EQ(m->currentIndex(), 3u);
  EXPECT_EQ(m->currentItem(), held);
}

TEST_F(BWPredicateManifestTest, TheUnplayedQueueKeepsItsEpisodeOnceItIsPlayed) {
  auto m = BWUnplayedManifest::create(episodes[3], true);
  load(m);
  EXPECT_EQ(m->episodeUuids(), uuidsOf({4, 3, 2, 1, 0}));
  EXPECT_EQ(m->currentIndex(), 1u);
  Heard heard(*m);
  // E3 no longer matches the tab, but the tracked predicate is augmented to keep the initial and
  // the playing episode, so the queue must not change or notify.
  edit([&] { episode(episodes[3]).setBoolean("unplayedTab", false); });
  settle();
  EXPECT_EQ(m->episodeUuids(), uuidsOf({4, 3, 2, 1, 0}));
  EXPECT_EQ(heard.changes, 0);
  // Another episode leaving the tab leaves the queue.
  edit([&] { episode(episodes[4]).setBoolean("unplayedTab", false); });
  ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == 4; }));
  settle();
  // E4 stood in front of E3 in this newest-first order, so its departure moves the current row
  // from 1 to 0.
  EXPECT_EQ(m->currentIndex(), 0u);
  EXPECT_EQ(currentUuid(*m), episodes[3]);
}

TEST_F(BWPredicateManifestTest, ExplicitEpisodesFollowTheRestriction) {
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, 1);
  edit([&] { episode(episodes[2]).setBoolean("explicit", true); });
  auto m = BWPodcastManifest::create(episodes[2], BWPodcastDetailDataSource::kSectionFeed);
  load(m);
  // With the setting at 1 the explicit episode is still in the queue and can be current.
  EXPECT_EQ(m->count(), 5u);
  EXPECT_EQ(currentUuid(*m), episodes[2]);
  Heard heard(*m);
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, 0);
  // The notification is what makes the manifest refetch under the new setting. The explicit filter
  // outranks the exception for the playing episode: E2 is dropped although it is both initial and
  // current, which leaves 4 episodes and no current item.
  plat::LocalNotificationCenter::shared().post(BWPredicateManifest::kExplicitContentAllowedChangedNotification);
  ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == 4; }));
  settle();
  EXPECT_FALSE(m->currentItem());
  EXPECT_EQ(heard.itemChanges, 1);
}

TEST_F(BWPredicateManifestTest, AStationQueueFollowsTheStationsOrder) {
  std::string station;
  edit([&] {
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setTitle("Mix");
    s.setEpisodes({episode(episodes[4]), episode(episodes[0]), episode(episodes[2])});
    station = s.uuid();
  });
  auto m = BWPlaylistManifest::create(station, episodes[0]);
  // Read before load(): the title does not depend on the fetch having run.
  EXPECT_EQ(m->title(), std::optional<std::string>("Mix"));
  load(m);
  // The station's own order, not the publication dates, decides the rows, so E0 is in row 1
  // despite being the oldest.
  EXPECT_EQ(m->episodeUuids(), uuidsOf({4, 0, 2}));
  EXPECT_EQ(m->currentIndex(), 1u);
  auto held = m->currentItem();
  edit([&] {
    // One save adds E3 and reorders the others; E0 goes from row 1 to row 0 and must keep its
    // item.
    BWPlaylist::playlistForUuid(*ctx, station)
        .setEpisodes({episode(episodes[0]), episode(episodes[3]), episode(episodes[2]), episode(episodes[4])});
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return m->episodeUuids() == uuidsOf({0, 3, 2, 4}); }));
  settle();
  EXPECT_EQ(m->currentIndex(), 0u);
  EXPECT_EQ(m->currentItem(), held);
}

TEST_F(BWPredicateManifestTest, UpNextPlayedThroughTheCompositeLosesWhatCameBefore) {
  auto& upNext = BWUpNextController::sharedInstance();
  for (const auto& u : episodes) upNext.addEpisodeUuidToUpNext(u);
  auto n = BWUpNextManifest::create(nullptr);
  upNext.setUpNextManifest(n);
  auto u = BWItemListManifest::create({});
  // Nothing in u, so the composite's rows are those of Up Next, and loading the composite loads n
  // with it.
  auto c = BWCompositeManifest::create(n, u);
  load(c);
  EXPECT_EQ(n->episodeUuids(), episodes);
  EXPECT_EQ(n->currentIndex(), kNone);  // Up Next never starts by itself
  EXPECT_FALSE(c->currentItem());

  // Composite row 2 is E2 in Up Next. Making it current drops E0 and E1 ahead of it, so E2 ends up
  // in row 0 with E3 and E4 behind.
  RWAVPlayer::perform([&] { c->setCurrentIndex(2); });
  // The controller's list and the manifest's queue are separate, so the wait asks for both to
  // reach 3.
  ASSERT_TRUE(plat::testing::eventually([&] { return upNext.count() == 3 && n->count() == 3; }));
  settle();
  EXPECT_EQ(upNext.episodeUuids(), uuidsOf({2, 3, 4}));
  EXPECT_EQ(n->currentIndex(), 0u);
  EXPECT_EQ(currentUuid(*c), episodes[2]);
  EXPECT_TRUE(upNext.isPlayingFromUpNext());

  // Play next goes right after it.
  upNext.addEpisodeUuidToPlayNext(episodes[0]);
  ASSERT_TRUE(plat::testing::eventually([&] { return n->count() == 4; }));
  settle();
  EXPECT_EQ(n->episodeUuids(), uuidsOf({2, 0, 3, 4}));
  EXPECT_EQ(n->currentIndex(), 0u);
}

TEST_F(BWPredicateManifestTest, AMediaQueryQueueKeepsTheQuerysOrder) {
  edit([&] {
    // Episode i gets id 1000 + i, so a query id can be read straight back to a fixture index.
    for (int i = 0; i < 5; ++i) episode(episodes[static_cast<size_t>(i)]).setPersistentID(1000 + i);
  });
  auto item = [](int64_t pid) {
    return std::make_shared<plat::medialibrary::MediaItem>(plat::Value::dictionary(
        {{plat::medialibrary::MediaItem::kPersistentID, plat::Value::int64(pid)},
         {plat::medialibrary::MediaItem::kTitle, plat::Value::string("T")}}));
  };
  // Id 999 belongs to no episode yet and takes no row, so ids 1003, 1001 and 1004 give E3, E1, E4.
  // The initial item 1001 is therefore in row 1, not in its query position 2.
  auto m = BWMediaQueryManifest::create({item(1003), item(999), item(1001), item(1004)}, item(1001));
  load(m);
  EXPECT_EQ(m->episodeUuids(), uuidsOf({3, 1, 4}));
  EXPECT_EQ(m->currentIndex(), 1u);
  auto held = m->currentItem();

  edit([&] { ctx->deleteObject(episode(episodes[3]).object()); });
  ASSERT_TRUE(plat::testing::eventually([&] { return m->episodeUuids() == uuidsOf({1, 4}); }));
  settle();
  EXPECT_EQ(m->currentIndex(), 0u);
  EXPECT_EQ(m->currentItem(), held);

  // An episode with a queried id arrives: it takes its place in the query's order.
  std::string late;
  edit([&] {
    BWEpisode e = bw_testing::makeEpisode(*ctx, BWPodcast::podcastForUuid(*ctx, podcast), "Late", 1.0, 0);
    // 999 comes ahead of 1001 in the query, and 1003 is gone by now, so the newcomer takes row 0
    // and pushes E1 back to row 1.
    e.setPersistentID(999);
    late = e.uuid();
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return m->count() == 3; }));
  settle();
  EXPECT_EQ(m->episodeUuids(), (Uuids{late, episodes[1], episodes[4]}));
  EXPECT_EQ(m->currentIndex(), 1u);
  EXPECT_EQ(m->currentItem(), held);
}

TEST_F(BWPredicateManifestTest, AMediaItemWithoutAPersistentIdBringsNoLibraryEpisode) {
  // The other episodes keep persistentID 0, that of episodes not from the media library.
  edit([&] {
    episode(episodes[1]).setPersistentID(1001);
    episode(episodes[3]).setPersistentID(1003);
  });
  auto item = [](std::optional<int64_t> pid) {
    auto values = plat::Value::dictionary({{plat::medialibrary::MediaItem::kTitle, plat::Value::string("T")}});
    if (pid) values->setEntry(plat::medialibrary::MediaItem::kPersistentID, plat::Value::int64(*pid));
    return std::make_shared<plat::medialibrary::MediaItem>(values);
  };
  // An id of 0 is no id either.
  for (std::optional<int64_t> blank : {std::optional<int64_t>(), std::optional<int64_t>(0)}) {
    // This tests whether the optional holds a value, not whether the value is nonzero, so an id of
    // 0 takes the "id 0" branch.
    SCOPED_TRACE(blank ? "id 0" : "no id");
    auto m = BWMediaQueryManifest::create({item(1003), item(blank), item(1001)}, item(blank));
    load(m);
    EXPECT_EQ(m->initialEpisodeUuid(), std::nullopt);
    // Were a blank id looked up as 0, E0, E2 and E4 would match it and join the queue.
    EXPECT_EQ(m->episodeUuids(), uuidsOf({3, 1}));
    EXPECT_EQ(m->persistentIds(), (std::vector<int64_t>{1003, 1001}));
  }
}

// Two library episodes carrying one persistent id: the id stands for one of
// them at a time, the one asked for first, and neither a newcomer nor the loss
// of the other takes it away.
TEST_F(BWPredicateManifestTest, EpisodesSharingAPersistentIdKeepTheOneQueued) {
  auto item = [](int64_t pid) {
    return std::make_shared<plat::medialibrary::MediaItem>(
        plat::Value::dictionary({{plat::medialibrary::MediaItem::kPersistentID, plat::Value::int64(pid)}}));
  };
  edit([&] {
    episode(episodes[1]).setPersistentID(1001);
    episode(episodes[2]).setPersistentID(1002);
  });
  auto m = BWMediaQueryManifest::create({item(1001), item(1002)}, item(1002));
  // The initial episode is settled at creation, before load(), while E2 is still the only episode
  // with id 1002.
  ASSERT_EQ(m->initialEpisodeUuid(), std::optional<std::string>(episodes[2]));
  // A later copy of the initial episode, fetched after it.
  edit([&] { episode(episodes[3]).setPersistentID(1002); });
  load(m);
  // E2 and E3 both carry 1002 by now, yet the id fills one row, and the episode chosen at creation
  // keeps it.
  EXPECT_EQ(m->episodeUuids(), uuidsOf({1, 2}));
  EXPECT_EQ(m->currentIndex(), 1u);
  auto held = m->currentItem();
  ASSERT_TRUE(held);

  // A newcomer with a queued id does not push the queued episode out.
  std::string late;
  edit([&] {
    BWEpisode e = bw_testing::makeEpisode(*ctx, BWPodcast::podcastForUuid(*ctx, podcast), "Late", 900000.0, 0);
    e.setPersistentID(1001);
    late = e.uuid();
  });
  settle();
  EXPECT_EQ(m->episodeUuids(), uuidsOf({1, 2}));

  // The copy not queued goes: the playing episode stays.
  edit([&] { ctx->deleteObject(episode(episodes[3]).object()); });
  settle();
  EXPECT_EQ(m->episodeUuids(), uuidsOf({1, 2}));
  EXPECT_EQ(m->currentItem(), held);

  // The queued one goes: the other episode with its id takes its place.
  edit([&] { ctx->deleteObject(episode(episodes[1]).object()); });
  // The newcomer takes E1's row through their shared id 1001. Its date of 900000 would put it
  // behind E2, so the row comes from the query's order.
  ASSERT_TRUE(plat::testing::eventually([&] { return m->episodeUuids() == Uuids{late, episodes[2]}; }));
  settle();
  EXPECT_EQ(m->currentIndex(), 1u);
  EXPECT_EQ(m->currentItem(), held);
}

TEST_F(BWPredicateManifestTest, ActivitiesRebuildTheirQueues) {
  auto m = BWPodcastManifest::create(episodes[3], BWPodcastDetailDataSource::kSectionSaved);
  load(m);
  EXPECT_EQ(m->episodeUuids(), Uuids{episodes[3]});  // nothing saved: only the episode asked for
  auto feed = BWPodcastManifest::create(episodes[3], BWPodcastDetailDataSource::kSectionFeed);
  load(feed);
  auto a = feed->activity();
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->isEligibleForPublicIndexing());
  EXPECT_TRUE(a->isEligibleForHandoff());
  int64_t section = 0;
  ASSERT_TRUE(a->userInfoEntry(BWPodcastManifest::kSectionTypeKey)->numberAs(section));
  EXPECT_EQ(section, 6);
  auto rebuilt = std::dynamic_pointer_cast<BWPodcastManifest>(BWPodcastManifest::createManifestForActivity(*a));
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->sectionType(), 6u);
  EXPECT_EQ(rebuilt->initialEpisodeUuid(), std::optional<std::string>(episodes[3]));
  // An activity naming no library episode rebuilds nothing.
  plat::activity::UserActivity stranger(a->activityType());
  stranger.addUserInfoEntry("itemIdentifier", plat::Value::string("guid-of-nothing"));
  EXPECT_FALSE(BWPodcastManifest::createManifestForActivity(stranger));

  // Played from Up Next inside a composite: the user's activity, not for hand-over.
  BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(episodes[0]);
  auto n = BWUpNextManifest::create(nullptr);
  auto c = BWCompositeManifest::create(n, feed);
  load(c);
  // While the feed is playing, the composite hands out the feed's own activity object, so the flag
  // read from a on the next line is the one the composite set there.
  EXPECT_EQ(c->activity(), a);
  EXPECT_FALSE(a->userInfoEntry(BWCompositeManifest::kIsPlayingFromUpNextKey)->boolValue());
  // Up Next's rows come in behind the feed's current row 3, which makes its single episode row 4.
  // E0 is also row 0 of the feed, so the next check asks which manifest is playing, not which
  // episode. Running through sync means the checks need no wait.
  RWAVPlayer::playbackQueue()->sync([&] { c->setCurrentIndex(4); });  // feed 0..3, then Up Next
  EXPECT_TRUE(c->isPlayingFromManifest(n));
  auto fromUpNext = c->activity();
  EXPECT_FALSE(fromUpNext->isEligibleForHandoff());
  EXPECT_FALSE(fromUpNext->isEligibleForSearch());
  EXPECT_FALSE(fromUpNext->isEligibleForPublicIndexing());
  EXPECT_TRUE(fromUpNext->userInfoEntry(BWCompositeManifest::kIsPlayingFromUpNextKey)->boolValue());
}


// Guids are unique only within a feed: a saved queue of the second of two
// podcasts that share one comes back on its own podcast's episode.
TEST_F(BWPredicateManifestTest, AnActivityRebuildsOnTheEpisodeOfItsOwnPodcast) {
  std::string first, second;
  edit([&] {
    BWPodcast a = bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A");
    BWEpisode ea = bw_testing::makeEpisode(*ctx, a, "A1", 100, 0);
    ea.setGuid("1");
    first = ea.uuid();
    BWPodcast b = bw_testing::makePodcast(*ctx, "http://127.0.0.1/b.xml", "B");
    BWEpisode eb = bw_testing::makeEpisode(*ctx, b, "B1", 100, 0);
    eb.setGuid("1");
    eb.setBoolean("unplayedTab", true);
    second = eb.uuid();
  });
  // Pairs a manifest with the static function that rebuilds its kind, so both kinds go through the
  // same round trip from activity to manifest.
  struct Case {
    const char* kind;
    std::shared_ptr<BWPredicateManifest> manifest;
    RWPlayerManifest::ManifestRef (*rebuild)(const plat::activity::UserActivity&);
  } cases[] = {
      {"podcast", BWPodcastManifest::create(second, BWPodcastDetailDataSource::kSectionFeed),
       &BWPodcastManifest::createManifestForActivity},
      {"unplayed", BWUnplayedManifest::create(second), &BWUnplayedManifest::createManifestForActivity},
  };
  for (const auto& c : cases) {
    load(c.manifest);
    ASSERT_EQ(currentUuid(*c.manifest), second) << c.kind;
    auto a = c.manifest->activity();
    ASSERT_TRUE(a) << c.kind;
    auto rebuilt = std::dynamic_pointer_cast<BWBaseEpisodeListManifest>(c.rebuild(*a));
    ASSERT_TRUE(rebuilt) << c.kind;
    // Both feeds have an episode with guid "1"; getting second back shows that the guid was not
    // looked up on its own.
    EXPECT_EQ(rebuilt->initialEpisodeUuid(), std::optional<std::string>(second)) << c.kind;
  }
  // Without the podcast's feed the guid alone still finds an episode.
  plat::activity::UserActivity bare("com.zarvo.podcasts.playback.unplayed");
  bare.addUserInfoEntry("itemIdentifier", plat::Value::string("1"));
  auto uuid = BWBaseEpisodeListManifest::episodeUuidForActivity(bare);
  ASSERT_TRUE(uuid);
  // With only the guid to go by, either episode is a valid answer, so the test does not fix which
  // one is found.
  EXPECT_TRUE(*uuid == first || *uuid == second);
}

}  // namespace
