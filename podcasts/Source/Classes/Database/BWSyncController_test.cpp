#include "podcasts/Source/Classes/Database/BWSyncController.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/operations/OperationQueue.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/StoreURLBag.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreNode.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreTransaction.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionMetadata.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionStore.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastFeed.h"
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWSubscriptionSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Utility/BWTimedOperation.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using plat::Value;
using plat::ValueRef;
using Ops = ManagedObjectContextBWAdditions;

// What the gate reads, open unless a test closes a part. A test changes it
// while the controller's queues read it.
struct World {
  // The signed-in account: set as a value, read as a copy.
  class Account {
   public:
    Account& operator=(std::optional<std::string> id) {
      std::lock_guard<std::mutex> lock(mutex_);
      id_ = std::move(id);
      return *this;
    }
    std::optional<std::string> get() const {
      std::lock_guard<std::mutex> lock(mutex_);
      return id_;
    }

   private:
    mutable std::mutex mutex_;
    std::optional<std::string> id_ = "1000001";
  };

  void reset() {
    reachable = bag = tv = active = upp = true;
    account = "1000001";
    accountFileUnusable = false;
  }

  std::atomic<bool> reachable{true};
  std::atomic<bool> bag{true};
  std::atomic<bool> tv{true};
  std::atomic<bool> active{true};
  std::atomic<bool> upp{true};
  Account account;
  std::atomic<bool> accountFileUnusable{false};
};

// Lets a block that holds a context go, also when a test's assertion returns first.
struct ReleaseOnExit {
  std::atomic<bool>& flag;
  ~ReleaseOnExit() { flag = true; }
};

class SyncControllerTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    sync().resetForTesting();
    auto world = world_;
    BWSyncController::Environment env = BWSyncController::defaultEnvironment();
    env.isReachable = [world] { return world->reachable.load(); };
    env.bagHasLoaded = [world] { return world->bag.load(); };
    env.bagValueForKey = [world](const std::string& key) -> ValueRef {
      return key == "upp-disabled" && !world->upp ? Value::boolean(false) : nullptr;
    };
    env.activeAccountIdentifier = [world] { return world->account.get(); };
    env.accountFileUnusable = [world] { return world->accountFileUnusable.load(); };
    env.isTV = [world] { return world->tv.load(); };
    env.isApplicationActive = [world] { return world->active.load(); };
    sync().setEnvironment(env);
  }
  void TearDown() override {
    sync().resetForTesting();
    BWLibrary::waitForBackgroundWorkForTesting();
  }

  static BWSyncController& sync() { return BWSyncController::sharedInstance(); }

  // Started against an address nothing answers, with the queue held so that
  // operations stay where a test can see them.
  void startHeld() {
    queue()->setSuspended(true);
    sync().startWithURLsForTesting("http://127.0.0.1:9/kvs/getall", "http://127.0.0.1:9/kvs/putall");
  }
  // Each case of a table starts from the world a test starts from: left as
  // the last case set it (another account, signed out, a closed gate), the
  // start itself would make the reset a case means to make, or be refused.
  void startCase() {
    sync().resetForTesting();
    world_->reset();
    SetUp();
  }
  std::shared_ptr<plat::OperationQueue> queue() { return sync().queueForTesting(); }
  // (type, delay) of every queued operation not yet finished (one that has
  // finished may still be leaving the queue), in order.
  std::vector<std::pair<int32_t, double>> queued() {
    std::vector<std::pair<int32_t, double>> out;
    for (const auto& op : queue()->operations())
      if (auto t = std::dynamic_pointer_cast<BWTimedOperation>(op); t && !t->isFinished())
        out.emplace_back(t->operationType(), t->timeout());
    return out;
  }
  // Cancelled operations finish at once when the queue lets them start.
  void drain() {
    queue()->cancelAllOperations();
    queue()->setSuspended(false);
    ASSERT_TRUE(plat::testing::eventually([&] { return queue()->operationCount() == 0; }, std::chrono::seconds(60)));
    queue()->setSuspended(true);
  }

  // Started, idle, with podcasts synced last for account 1000001.
  void startSyncedForTheFirstAccount() {
    sync().setPodcastSyncVersion("7");
    BWSyncController::setAccountIdentifierForLastSync("1000001");
    startHeld();
    drain();
  }
  // Starts an operation of a kind of its own that runs until `release` is
  // set; returns once it runs, with the queue held again.
  void runBusyOperation(std::atomic<bool>& release) {
    auto running = std::make_shared<std::atomic<bool>>(false);
    auto busy = std::make_shared<BWTimedOperation>();
    busy->setOperationType(9);
    busy->setTimeout(0);
    busy->setMainBlock([running, &release] {
      running->store(true);
      while (!release) std::this_thread::yield();
    });
    queue()->setSuspended(false);
    queue()->addOperation(busy);
    ASSERT_TRUE(plat::testing::eventually([&] { return running->load(); }, std::chrono::seconds(60)));
    queue()->setSuspended(true);
  }

  std::shared_ptr<World> world_ = std::make_shared<World>();
};

TEST_F(SyncControllerTest, TheGateOpensOnlyForARunningReachableSignedInUnchangedAccount) {
  struct Case {
    const char* name;
    bool start, reachable, bag;
    std::optional<std::string> account, lastAccount;
    bool schedules;
    // Closed for another account, the scheduling calls reset to it, and the reset then syncs it.
    bool resets = false;
  };
  const Case cases[] = {
      {"open", true, true, true, "1000001", std::nullopt, true},
      {"same account as the last sync", true, true, true, "1000001", "1000001", true},
      {"not started", false, true, true, "1000001", std::nullopt, false},
      {"unreachable", true, false, true, "1000001", std::nullopt, false},
      {"no bag", true, true, false, "1000001", std::nullopt, false},
      {"signed out", true, true, true, std::nullopt, std::nullopt, false},
      {"another account", true, true, true, "1000002", "1000001", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    BWSyncController::setAccountIdentifierForLastSync(c.lastAccount);
    if (c.start) startHeld();
    drain();
    world_->reachable = c.reachable;
    world_->bag = c.bag;
    world_->account = c.account;
    EXPECT_EQ(sync().canScheduleSyncRequest(), c.schedules);
    sync().syncSubscriptions();
    // The reset runs on its own. Asked for once it cleared the account but
    // before its resync looked at the queue, the positions would wait in the
    // held queue, and the resync behind them until the queue drains: the
    // second call waits for the resync, which it then duplicates.
    if (c.resets) {
      EXPECT_TRUE(plat::testing::eventually(
          [&] { return !BWSyncController::accountIdentifierForLastSync() && queued().size() == 3; },
          std::chrono::seconds(60)));
    }
    sync().performUniversalPlaybackPositionSync();
    EXPECT_EQ(queued().size(), c.schedules || c.resets ? 3u : 0u);
    drain();
  }
}

// The gate stays closed while the recorded account is not the active one, and
// only a reset clears the record: another account signing in resets whether or
// not a subscription version was ever stored, or it would never be synced.
TEST_F(SyncControllerTest, AnotherAccountIsSyncedAlsoWhenNoSubscriptionVersionWasStored) {
  for (const bool stationVersion : {false, true}) {
    SCOPED_TRACE(stationVersion ? "a station version only" : "no version");
    startCase();
    if (stationVersion) {
      sync().setPlaylistSyncVersion("8");
      sync().setPlaylistSyncDirtyFlag(false);
    }
    ASSERT_FALSE(sync().hasPodcastSyncVersion());
    BWSyncController::setAccountIdentifierForLastSync("1000001");
    startHeld();
    drain();
    world_->account = "1000002";
    EXPECT_FALSE(sync().canScheduleSyncRequest());
    sync().syncSubscriptions();
    ASSERT_TRUE(plat::testing::eventually([&] { return !BWSyncController::accountIdentifierForLastSync(); },
                                          std::chrono::seconds(60)));
    ASSERT_TRUE(plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60)));
    EXPECT_EQ((std::vector<int32_t>{queued()[0].first, queued()[1].first, queued()[2].first}),
              (std::vector<int32_t>{1, 3, 5}));
    EXPECT_FALSE(sync().hasPlaylistSyncVersion());
    // The stations are the new account's to be written.
    EXPECT_TRUE(!stationVersion || sync().playlistSyncDirtyFlag());
    drain();
    EXPECT_EQ(BWSyncController::accountIdentifierForLastSync(), "1000002");
    EXPECT_TRUE(sync().canScheduleSyncRequest());
  }
}

TEST_F(SyncControllerTest, DelaysFollowTheQueueAndTheLastOperationOnTheManualClock) {
  plat::ManualClock clock;
  // Start-up resets the key-value store's clamps.
  auto& clamps = RWKeyValueStoreClampsController::sharedClampsController();
  clamps.backOffUntil = plat::Clock::referenceNow() + 3600;
  startHeld();
  EXPECT_EQ(clamps.backOffUntil, 0);
  // Start-up asked for subscriptions, stations and positions.
  EXPECT_EQ(queued(), (std::vector<std::pair<int32_t, double>>{{1, 0.5}, {3, 6}, {5, 0}}));
  // Types already queued are dropped; play-state requests always queue, behind others with 6 s.
  sync().syncSubscriptions();
  sync().performUniversalPlaybackPositionSync();
  sync().scheduleEpisodeStateGetWithFeedUrls({"http://127.0.0.1/a.xml"});
  sync().scheduleEpisodeStateGetWithFeedUrls({"http://127.0.0.1/a.xml"});
  sync().scheduleEpisodeStatePutWithFeedUrls({});
  EXPECT_EQ(queued(), (std::vector<std::pair<int32_t, double>>{{1, 0.5}, {3, 6}, {5, 0}, {6, 6}, {6, 6}}));
  // Within 6 s of the last finished operation: 6 s; later: 0.5 s.
  drain();
  EXPECT_NE(sync().lastOperation(), 0);
  sync().syncSubscriptions(1);
  EXPECT_EQ(queued(), (std::vector<std::pair<int32_t, double>>{{1, 6}}));
  drain();
  clock.advance(std::chrono::seconds(6));
  sync().syncSubscriptions(1);
  EXPECT_EQ(queued(), (std::vector<std::pair<int32_t, double>>{{1, 0.5}}));
  drain();
  // A false "upp-disabled" disables positions all the same.
  world_->upp = false;
  sync().performUniversalPlaybackPositionSync();
  EXPECT_TRUE(queued().empty());
}

// The playback-position store also syncs on its own timer, and that sync passes the controller's gate too. After
// an account switch the positions held are the previous account's until the reset deletes them: sent, they would
// be written into the new account. A bag holding "upp-disabled", a false one too, stops every exchange of
// positions, though the store's own reading of a false value says they are enabled.
TEST_F(SyncControllerTest, ThePositionStoresTimerSendsNothingOnceTheAccountChangedOrTheBagDisablesPositions) {
  struct Case {
    const char* name;
    bool switchAccount;
    bool uppDisabled;
  };
  const Case cases[] = {{"another account", true, false}, {"\"upp-disabled\" false", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startCase();
    plat::ManualClock clock;
    plat::testing::StoreSimulator sim;
    plat::prefs::setValue(plat::StoreBagSource::kPreferencesDomain, plat::StoreBagSource::kBagURLKey,
                          Value::string(sim.url("/bag.plist")), "mobile");
    if (c.uppDisabled) sim.control(R"({"bag": {"set": {"upp-disabled": false}}})");
    ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "First Listener", "tok-a"}).ok());
    startSyncedForTheFirstAccount();
    auto store = sync().UPPStore();
    ASSERT_TRUE(store);
    store->setBag(plat::StoreURLBag::create());
    if (c.switchAccount) {
      // Another account signs in; no scheduling call has reset the library yet.
      ASSERT_TRUE(plat::StoreAccountStore::signIn({1000002, "Second Listener", "tok-b"}).ok());
      world_->account = "1000002";
    }
    world_->upp = !c.uppDisabled;
    const double due = store->dateToFireNextTimer();
    clock.advance(due - plat::Clock::referenceNow());
    // The timer's sync has begun once its date moved; a request joins it and hears its end.
    ASSERT_TRUE(
        plat::testing::runMainUntil([&] { return store->dateToFireNextTimer() != due; }, std::chrono::seconds(60)));
    std::atomic<bool> ended{false};
    store->synchronizeImmediatelyWithCompletionBlock([&] { ended = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return ended.load(); }, std::chrono::seconds(60)));
    EXPECT_EQ(sim.kvsReplies(), 0u) << sim.requests();
    ASSERT_TRUE(store->lastSyncError());
    EXPECT_EQ(store->lastSyncError()->code, RWKeyValueStoreError::kDisabled);
  }
}

TEST_F(SyncControllerTest, ABackgroundTaskIsHeldOnlyForOperationsQueuedWhileInactive) {
  startHeld();
  drain();
  world_->active = false;
  sync().scheduleEpisodeStatePutWithFeedUrls({});
  EXPECT_FALSE(sync().holdsBackgroundTask());
  sync().scheduleEpisodeStatePutWithFeedUrls({"http://127.0.0.1/a.xml"});
  EXPECT_TRUE(sync().holdsBackgroundTask());
  // The queue drained: the task ends.
  drain();
  EXPECT_FALSE(sync().holdsBackgroundTask());
}

// A podcast subscribed here waits, unplayed, for its first position sync while another TV holds a place in it that
// it has not sent yet. Stamped as changed by a commit here, the never-played episode would be newer than that place
// and its position 0 would win on both TVs: only an episode played here is stamped (and so sent again), and the new
// feed's play states go up all the same.
TEST_F(SyncControllerTest, ACommitStampsOnlyTheEpisodesPlayedHereAndStillPutsTheNewFeedsPlayStates) {
  using M = RWUniversalPlaybackPositionMetadata;
  plat::ManualClock clock;
  BWUniversalPlaybackPositionDataSource::resetUppLastSyncTimeAndDomainVersion();
  // A new podcast's episode, waiting for its first sync (run on the context).
  auto subscribed = [&](const std::string& name) {
    BWEpisode e = bw_testing::makeEpisode(
        *ctx, bw_testing::makePodcast(*ctx, bw_testing::join({"http://127.0.0.1/", name, ".xml"}), name), name, 1000, 0);
    e.setDate("metadataTimestamp", 0);
    e.setMetadataFirstSyncEligible(true);
    return e;
  };
  std::string fresh, freshId, played;
  run([&] {
    for (const char* entity : {BWEpisode::kEntityName, BWPodcast::kEntityName, BWUPPMetadata::kEntityName})
      for (const auto& object : Ops::objectsInEntity(*ctx, entity, nullptr, {})) ctx->deleteObject(object);
    BWEpisode e = subscribed("Fresh");
    fresh = e.uuid();
    freshId = e.metadataIdentifier();
    // Played here before its first sync: its place was offered as new, and only sent once offered again.
    BWEpisode p = subscribed("Played");
    p.setPlayhead(42);
    played = p.uuid();
    save();
  });
  ASSERT_FALSE(freshId.empty());
  startHeld();
  drain();
  BWUniversalPlaybackPositionDataSource source;
  auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
      [](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
  drain();
  // The other TV's place, heard there before this commit.
  const double heardThere = plat::Clock::referenceNow();
  clock.advance(60.0);
  // Subscribed while the sync ran, and played: the next sync still takes it as new.
  std::string late;
  double lateStamp = 0;
  run([&] {
    BWEpisode e = subscribed("Late");
    e.setPlayhead(7);
    late = e.uuid();
    lateStamp = e.metadataTimestamp();
    save();
  });
  clock.advance(60.0);
  const double committed = plat::Clock::referenceNow();
  ASSERT_TRUE(source.commitUniversalPlaybackPositionTransaction(context, "", [] { return std::nullopt; }));
  run([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, fresh);
    EXPECT_EQ(e.metadataTimestamp(), 0);
    EXPECT_FALSE(e.boolean("metadataFirstSyncEligible"));
    BWEpisode p = BWEpisode::episodeForUuid(*ctx, played);
    EXPECT_EQ(p.metadataTimestamp(), committed);
    EXPECT_FALSE(p.boolean("metadataFirstSyncEligible"));
    BWEpisode l = BWEpisode::episodeForUuid(*ctx, late);
    EXPECT_EQ(l.metadataTimestamp(), lateStamp);
    EXPECT_TRUE(l.boolean("metadataFirstSyncEligible"));
  });
  const auto put = queued();
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].first, BWSyncController::kEpisodeStatePut);
  drain();

  // The next sync does not offer the never-played episode, and the other TV's place reaches it; the late one is
  // stamped now, for the sync after.
  clock.advance(60.0);
  std::vector<std::string> offered;
  context = source.beginTransactionWithItemsToSyncEnumerationBlock(
      [&](const QZUniversalPlaybackPositionMediaItem& item, bool&) {
        offered.push_back(M::keyValueStoreItemIdentifierForItem(item).value_or(""));
      });
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), freshId), 0);
  drain();
  // Subscribed while this sync runs, not played: it waits for the next commit, its feed's play states go up now.
  clock.advance(60.0);
  run([&] {
    subscribed("Later");
    save();
  });
  std::optional<M> record = M{freshId, heardThere, 120, 0, false};
  ASSERT_TRUE(source.commitUniversalPlaybackPositionTransaction(context, "",
                                                                [&] { return std::exchange(record, std::nullopt); }));
  run([&] {
    EXPECT_EQ(BWEpisode::episodeForUuid(*ctx, fresh).playhead(), 120);
    BWEpisode l = BWEpisode::episodeForUuid(*ctx, late);
    EXPECT_EQ(l.metadataTimestamp(), plat::Clock::referenceNow());
    EXPECT_FALSE(l.boolean("metadataFirstSyncEligible"));
  });
  // Beside the get of the play states of the feed whose episode took the other TV's place.
  const auto later = queued();
  EXPECT_EQ(std::count_if(later.begin(), later.end(),
                          [](const auto& op) { return op.first == BWSyncController::kEpisodeStatePut; }),
            1);
  EXPECT_EQ(later.size(), 2u);
}

// This TV subscribed on its own and never played the newest episode, so a sync passed it without a stamp; the
// other TV marked it played, and its play states came before its place. This TV's feed then changed and was imported
// again: the episode is no newer to this TV than before, so it keeps what the other TV set and is not put again.
TEST_F(SyncControllerTest, AFeedImportedAgainKeepsWhatAnotherTVSetOnANeverPlayedEpisodeASyncPassed) {
  using M = RWUniversalPlaybackPositionMetadata;
  plat::ManualClock clock;
  BWUniversalPlaybackPositionDataSource::resetUppLastSyncTimeAndDomainVersion();
  const std::string url = "http://127.0.0.1/alone.xml";
  const std::string key = BWEpisodeSyncProcessor::feedUrlToModernKey(url);
  const double published = plat::Clock::referenceNow() - 3600;
  auto item = [&](const std::string& n, double date, const std::string& about) {
    RWPodcastFeedItem i;
    i.title = bw_testing::join({"Episode ", n});
    i.guid = bw_testing::join({"alone-", n});
    i.itemDescription = about;
    i.pubDate = date;
    i.enclosureURL = bw_testing::join({"http://127.0.0.1/media/alone-", n, ".mp3"});
    i.uti = std::string("public.audio");
    i.mimeType = std::string("audio/mpeg");
    i.duration = 600;
    return i;
  };
  auto feed = [&](const std::string& about) {
    RWPodcastFeed f;
    f.title = std::string("Alone");
    f.items = {item("2", published, about), item("1", published - 86400, about)};
    return f;
  };
  auto import = [&](const RWPodcastFeed& f) {
    run([&] {
      BWSubscriptionManager::sharedInstance().updatePodcast(BWPodcast::podcastForFeedUrl(*ctx, url), f);
      save();
    });
  };
  std::string uuid, identifier;
  run([&] {
    for (const char* entity : {BWEpisode::kEntityName, BWPodcast::kEntityName, BWUPPMetadata::kEntityName})
      for (const auto& object : Ops::objectsInEntity(*ctx, entity, nullptr, {})) ctx->deleteObject(object);
    BWPodcast p = bw_testing::makePodcast(*ctx, url, "Alone");
    p.setImporting(true);
    BWSubscriptionManager::sharedInstance().updatePodcast(p, feed("First"));
    p.setImporting(false);
    save();
    for (const BWEpisode& e : p.episodes())
      if (e.guid() == "alone-2") {
        uuid = e.uuid();
        identifier = e.metadataIdentifier();
      }
  });
  ASSERT_FALSE(identifier.empty());
  startHeld();
  drain();
  BWUniversalPlaybackPositionDataSource source;
  auto syncWith = [&](std::optional<M> record) {
    clock.advance(60.0);
    auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
        [](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
    drain();
    clock.advance(60.0);
    EXPECT_TRUE(source.commitUniversalPlaybackPositionTransaction(context, "",
                                                                  [&] { return std::exchange(record, std::nullopt); }));
  };
  auto operations = [&](int32_t type) {
    const auto ops = queued();
    return std::count_if(ops.begin(), ops.end(), [&](const auto& op) { return op.first == type; });
  };
  syncWith(std::nullopt);
  drain();

  // The other TV's mark, as a get of the feed's play states brings it.
  clock.advance(60.0);
  const double marked = plat::Clock::referenceNow();
  ValueRef state = Value::dictionary();
  state->setEntry("guid", Value::string("alone-2"));
  state->setEntry("metadataIdentifier", Value::string(identifier));
  state->setEntry("playStateManuallySet", Value::boolean(true));
  state->setEntry("isNew", Value::boolean(false));
  state->setEntry("lastUserMarkedAsPlayedDate", Value::float64(marked));
  ValueRef states = Value::array();
  states->append(state);
  RWKeyValueStoreNode reply;
  reply.setObjectValue(states);
  RWKeyValueStoreTransaction get(RWKeyValueStoreTransaction::kGet, "com.zarvo.podcasts", "", {key});
  BWEpisodeSyncProcessor().mergeData(get, reply.value, key, "300", "301", false, [](bool) {});

  clock.advance(60.0);
  import(feed("Edited"));
  run([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    EXPECT_FALSE(e.isNew());
    EXPECT_TRUE(e.playStateManuallySet());
    EXPECT_TRUE(e.isUnplayed());
    EXPECT_FALSE(e.boolean("metadataFirstSyncEligible"));
    EXPECT_EQ(e.metadataTimestamp(), 0);
  });
  // A sync without the other TV's place puts nothing for the episode.
  syncWith(std::nullopt);
  EXPECT_EQ(operations(BWSyncController::kEpisodeStatePut), 0);
  drain();

  // The sync that brings the place: played, with the other TV's stamp.
  syncWith(M{identifier, marked, 0, 1, true});
  run([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    EXPECT_TRUE(e.isPlayed());
    EXPECT_FALSE(e.isNew());
    EXPECT_EQ(e.metadataTimestamp(), marked);
  });
  EXPECT_EQ(operations(BWSyncController::kEpisodeStatePut), 0);
  EXPECT_EQ(operations(BWSyncController::kEpisodeStateGet), 1);
  drain();

  // An episode newer than any this TV had still arrives unplayed, new and waiting for its first sync.
  RWPodcastFeed newer = feed("Edited");
  newer.items.insert(newer.items.begin(), item("3", plat::Clock::referenceNow() + 60, "Edited"));
  import(newer);
  run([&] {
    for (const BWEpisode& e : BWPodcast::podcastForFeedUrl(*ctx, url).episodes()) {
      if (e.guid() != "alone-3") continue;
      EXPECT_TRUE(e.isUnplayed());
      EXPECT_TRUE(e.isNew());
      EXPECT_TRUE(e.boolean("metadataFirstSyncEligible"));
      EXPECT_EQ(e.metadataTimestamp(), 0);
    }
  });
}

TEST_F(SyncControllerTest, AnotherAccountResetsTheTVLibraryAndSyncsTheNewAccountOnce) {
  std::string feed = "http://127.0.0.1/tv.xml";
  run([&] {
    bw_testing::makePodcast(*ctx, feed, "On the TV");
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setTitle("Morning");
    save();
  });
  sync().setPodcastSyncVersion("7");
  sync().setPlaylistSyncVersion("8");
  sync().setSyncDirtyFlag(false);
  BWUserDefaults::setObject(BWEpisodeSyncProcessor::feedUrlToModernKey(feed), Value::string("3"));
  BWUserDefaults::setDouble(BWUniversalPlaybackPositionDataSource::kLastSyncTimeKey, 100);
  BWSyncController::setAccountIdentifierForLastSync("1000001");
  startHeld();
  drain();
  world_->account = "1000002";
  // The gate is closed for another account; the scheduling call resets instead.
  sync().syncSubscriptions();
  ASSERT_TRUE(plat::testing::eventually([&] { return !BWSyncController::accountIdentifierForLastSync(); },
                                        std::chrono::seconds(60)));
  ASSERT_TRUE(plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60)));
  EXPECT_EQ(queued()[0].first, 1);
  EXPECT_FALSE(sync().hasPodcastSyncVersion());
  EXPECT_FALSE(sync().hasPlaylistSyncVersion());
  EXPECT_TRUE(sync().syncDirtyFlag());
  EXPECT_TRUE(sync().playlistSyncDirtyFlag());
  EXPECT_FALSE(BWUserDefaults::objectForKey(BWEpisodeSyncProcessor::feedUrlToModernKey(feed)));
  EXPECT_EQ(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(), 0);
  // The TV mirrors its account: its podcasts and stations went.
  ASSERT_TRUE(plat::testing::eventually(
      [&] {
        size_t left = 0;
        run([&] {
          left = Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), {}).size() +
                 Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName,
                                      BWPlaylist::topLevelPlaylistsExcludingFoldersPredicate(), {}).size();
        });
        return left == 0;
      },
      std::chrono::seconds(60)));
  // Nothing to reset any more: a second request only writes its debug line.
  sync().resetToInitialState();
  drain();
}

// A change to sync outlives the process that made it, as a killed one leaves
// its defaults: the next launch sets the key instead of getting it.
TEST_F(SyncControllerTest, TheDirtyFlagsReachTheFileWhenTheyAreSet) {
  sync().setSyncDirtyFlag(false);
  sync().setPlaylistSyncDirtyFlag(false);
  ASSERT_TRUE(BWUserDefaults::synchronize());
  sync().setSyncDirtyFlag(true);
  sync().setPlaylistSyncDirtyFlag(true);
  plat::prefs::resetCacheForTesting();
  EXPECT_TRUE(sync().syncDirtyFlag());
  EXPECT_TRUE(sync().playlistSyncDirtyFlag());
}

// A damaged account file signs nobody in, but nobody signed out either: the
// TV keeps its library and syncs nothing until the file reads again.
TEST_F(SyncControllerTest, ADamagedAccountFileIsNoSignOutAndKeepsTheTVLibrary) {
  run([&] {
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/kept.xml", "Kept");
    save();
  });
  startSyncedForTheFirstAccount();
  world_->account = std::nullopt;
  world_->accountFileUnusable = true;
  sync().syncSubscriptions();
  drain();
  BWLibrary::waitForBackgroundWorkForTesting();
  EXPECT_EQ(BWSyncController::accountIdentifierForLastSync(), std::optional<std::string>("1000001"));
  EXPECT_TRUE(sync().hasPodcastSyncVersion());
  size_t left = 0;
  run([&] {
    left = Ops::objectsInEntity(*ctx, BWPodcast::kEntityName, BWPodcastPredicate::predicateForAllPodcasts(), {}).size();
  });
  EXPECT_EQ(left, 1u);
  EXPECT_TRUE(queued().empty());
}

// The new account may hold a podcast the TV held for the previous one: the
// reset's deletion must not read as the user's, which the merge would not
// add back, and whose absence the resent set would then write to the account.
TEST_F(SyncControllerTest, APodcastOfThePreviousAccountThatTheNewOneHoldsIsAddedAndKeptOnTheAccount) {
  const std::string feed = "http://127.0.0.1/both.xml";
  run([&] {
    bw_testing::makePodcast(*ctx, feed, "Both");
    save();
  });
  sync().setPodcastSyncVersion("7");
  BWSyncController::setAccountIdentifierForLastSync("1000001");
  startHeld();
  drain();
  world_->account = "1000002";
  sync().syncSubscriptions();
  ASSERT_TRUE(plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60)));
  drain();
  ASSERT_TRUE(sync().syncDirtyFlag());
  // The new account's first set is refused with the account's list, which holds the podcast.
  const char* key = BWSyncController::kSubscriptionsKey;
  RWKeyValueStoreTransaction set(RWKeyValueStoreTransaction::kSet, BWSyncController::kDomain, "http://127.0.0.1:9/", {key});
  auto processor = std::make_shared<BWSubscriptionSyncProcessor>();
  std::optional<std::string> version;
  ASSERT_TRUE(processor->dataForSetTransaction(set, key, version));
  ValueRef held = Value::dictionary();
  held->setEntry("feedURL", Value::string(feed));
  held->setEntry("subscribed", Value::boolean(true));
  held->setEntry("title", Value::string("Both"));
  ValueRef list = Value::array();
  list->append(held);
  RWKeyValueStoreNode node;
  node.setObjectValue(list);
  bool resend = false;
  processor->mergeData(set, node.value, key, "300", "300", true, [&](bool r) { resend = r; });
  EXPECT_TRUE(resend);
  BWLibrary::waitForBackgroundWorkForTesting();
  run([&] {
    BWPodcast p = BWPodcast::podcastForFeedUrl(*ctx, feed);
    ASSERT_TRUE(p);
    EXPECT_FALSE(p.hidden());
    EXPECT_TRUE(p.subscribed());
  });
  // The resent set carries it.
  auto data = processor->dataForSetTransaction(set, key, version);
  ASSERT_TRUE(data);
  RWKeyValueStoreNode sent;
  sent.value = *data;
  ValueRef payload = sent.objectValueMatching(plat::Kind::Array);
  ASSERT_TRUE(payload);
  ASSERT_EQ(payload->elements().size(), 1u);
  EXPECT_EQ(payload->elements()[0]->entry("feedURL")->str(), feed);
}

TEST_F(SyncControllerTest, AnOperationEndingAfterTheAccountChangedLeavesTheChangeToTheReset) {
  startSyncedForTheFirstAccount();
  // An operation of the first account is running when the second signs in.
  std::atomic<bool> release{false};
  ASSERT_NO_FATAL_FAILURE(runBusyOperation(release));
  world_->account = "1000002";
  release = true;
  ASSERT_TRUE(plat::testing::eventually([&] { return queue()->operationCount() == 0; }, std::chrono::seconds(60)));
  // Its end kept the first account: the next request resets to the second.
  EXPECT_EQ(BWSyncController::accountIdentifierForLastSync(), "1000001");
  EXPECT_FALSE(sync().canScheduleSyncRequest());
  sync().syncSubscriptions();
  ASSERT_TRUE(plat::testing::eventually(
      [&] { return !sync().hasPodcastSyncVersion() && !BWSyncController::accountIdentifierForLastSync(); },
      std::chrono::seconds(60)));
  ASSERT_TRUE(plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60)));
  drain();
  // An operation of the new account records it.
  EXPECT_EQ(BWSyncController::accountIdentifierForLastSync(), "1000002");
}

// Stands in for the controller's delegate: holds the first transaction handed
// over until released, records how each one ended, and passes failures and
// ends on to the sync controller as its own delegate does.
struct HandOverLatch : QZKeyValueStoreControllerDelegate {
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::atomic<bool> armed{true};
  std::mutex mutex;
  std::vector<std::string> events;
  bool shouldScheduleTransaction(RWKeyValueStoreController&, const Transaction&) override {
    if (armed.exchange(false)) {
      held = true;
      while (!release) std::this_thread::yield();
    }
    return true;
  }
  bool didFail(RWKeyValueStoreController&, const Transaction& t, const RWKeyValueStoreError::Ref& e) override {
    const bool handled = BWSyncController::sharedInstance().keyValueStoreDidFail(t, e);
    note(t->label() + " fail " + std::to_string(e->code) + (handled ? " handled" : ""));
    return handled;
  }
  void didCancel(RWKeyValueStoreController&, const Transaction& t, const RWKeyValueStoreError::Ref& e) override {
    note(t->label() + " cancel " + std::to_string(e->code));
  }
  void didFinish(RWKeyValueStoreController&, const Transaction& t) override {
    BWSyncController::sharedInstance().keyValueStoreDidFinish(t);
    note(t->label() + " finish");
  }
  void note(std::string event) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

// A subscription operation of the first account is handing its set over as
// the reset for the second starts, so the set is queued after the reset's
// cancel. The account check refuses it, also when the user accepted syncing
// the first account within the last minute; retried, it would go out for the
// second account while the reset is still deleting the first one's library.
TEST_F(SyncControllerTest, ASetHandedOverAsTheResetStartsIsCancelledNotSentToTheNewAccount) {
  plat::testing::StoreSimulator sim;
  for (bool acceptedJustNow : {false, true}) {
    SCOPED_TRACE(acceptedJustNow ? "the first account accepted within the minute" : "no recent acceptance");
    startCase();
    run([&] {
      bw_testing::makePodcast(*ctx, "http://127.0.0.1/first.xml", "The First Account's");
      save();
    });
    ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "First Listener", "tok-a"}).ok());
    sync().setPodcastSyncVersion("7");
    BWSyncController::setAccountIdentifierForLastSync("1000001");
    queue()->setSuspended(true);
    sync().startWithURLsForTesting(sim.url("/kvs/getall"), sim.url("/kvs/putall"));
    drain();
    auto controller = sync().cloudSyncController();
    ASSERT_TRUE(controller);
    // The store took the first account's last exchange.
    controller->authenticationController().resetAcceptedCredentials();
    if (acceptedJustNow) controller->clampsController().setUserAcceptedSyncTimestamp();
    auto latch = std::make_shared<HandOverLatch>();
    controller->setDelegate(latch);
    sync().setSyncDirtyFlag(true);
    sync().syncSubscriptions();
    for (const auto& op : queue()->operations())
      if (auto t = std::dynamic_pointer_cast<BWTimedOperation>(op)) t->setTimeout(0);
    queue()->setSuspended(false);
    ASSERT_TRUE(plat::testing::eventually([&] { return latch->held.load(); }, std::chrono::seconds(60)));
    queue()->setSuspended(true);
    // The reset's library work waits behind this block, so the reset stays under way.
    std::atomic<bool> libraryHeld{false};
    std::atomic<bool> releaseLibrary{false};
    ReleaseOnExit releaseOnExit{releaseLibrary};
    ctx->perform([&] {
      libraryHeld = true;
      while (!releaseLibrary) std::this_thread::yield();
    });
    ASSERT_TRUE(plat::testing::eventually([&] { return libraryHeld.load(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(plat::StoreAccountStore::signIn({1000002, "Second Listener", "tok-b"}).ok());
    world_->account = "1000002";
    sync().resetToInitialState();
    // The reset's cancel has run; then the set is handed over.
    controller->performBlockAndWait([] {});
    latch->release = true;
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return !latch->seen().empty(); }, std::chrono::seconds(60)));
    EXPECT_EQ(latch->seen()[0], "SET fail -1003 handled");
    releaseLibrary = true;
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return latch->seen().size() >= 2 && controller->isIdle(); },
                                            std::chrono::seconds(60)));
    EXPECT_EQ(latch->seen(), (std::vector<std::string>{"SET fail -1003 handled", "SET cancel -1003"}));
    EXPECT_EQ(sim.kvsReplies(), 0u) << sim.requests();
    ASSERT_TRUE(plat::testing::eventually([&] { return !BWSyncController::accountIdentifierForLastSync(); },
                                          std::chrono::seconds(60)));
    // The new account's own sync, asked for when the queue drains, is not this test's: the gate is closed for it.
    world_->reachable = false;
    drain();
  }
}

// A reply of the first account is merging on the store controller's queue, past its first library step, when the
// second account's reset starts. Run under the merge, the reset would be undone by the merge's later steps: it stores
// the first account's version after "Completed", and the second account's first sync would be checked against it.
TEST_F(SyncControllerTest, AResetWaitsForAMergeOfThePreviousAccountsReplyInProgress) {
  // Not a TV: its reset then needs only the import context, which the held merge leaves free.
  world_->tv = false;
  run([&] {
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/kept.xml", "Kept");
    bw_testing::makePodcast(*ctx, "http://127.0.0.1/dropped.xml", "Dropped").setHasBeenSynced(true);
    save();
  });
  startSyncedForTheFirstAccount();
  sync().setSyncDirtyFlag(false);
  auto controller = sync().cloudSyncController();
  ASSERT_TRUE(controller);
  const char* key = BWSyncController::kSubscriptionsKey;
  RWKeyValueStoreTransaction get(RWKeyValueStoreTransaction::kGet, BWSyncController::kDomain, "http://127.0.0.1:9/",
                                 {key});
  auto processor = std::make_shared<BWSubscriptionSyncProcessor>();
  processor->versionForGetTransaction(get, key);
  ValueRef held = Value::dictionary();
  held->setEntry("feedURL", Value::string("http://127.0.0.1/kept.xml"));
  held->setEntry("subscribed", Value::boolean(true));
  ValueRef list = Value::array();
  list->append(held);
  RWKeyValueStoreNode node;
  node.setObjectValue(list);
  // The merge's first save (the kept podcast marked synced) holds the private context, so that the merge then waits
  // there to remove the dropped podcast, with the import context free.
  std::atomic<bool> armed{true};
  std::atomic<bool> privateHeld{false};
  std::atomic<bool> release{false};
  ReleaseOnExit releaseOnExit{release};
  const uint64_t token = plat::objectgraph::ObjectContext::addDidSaveObserver([&](const plat::objectgraph::SaveNotification& n) {
    if (n.context.get() != ctx.get() || !armed.exchange(false)) return;
    BWLibrary::sharedInstance().privateQueueContext()->perform([&] {
      privateHeld = true;
      while (!release) std::this_thread::yield();
    });
    while (!privateHeld) std::this_thread::yield();
  });
  RWLogger& logger = RWLogger::sharedLogger();
  const std::string savedLog = logger.auxPath();
  const std::string logFile =
      (std::filesystem::temp_directory_path() / ("reset-under-merge-" + std::to_string(::getpid()) + ".log")).string();
  logger.setAuxPath(logFile);
  // The reply's merge, run as the controller runs it: a task of its queue.
  std::thread reply([&] {
    controller->performBlockAndWait(
        [&] { processor->mergeData(get, node.value, key, "300", "301", false, [](bool) {}); });
  });
  const bool merging = plat::testing::eventually([&] { return privateHeld.load(); }, std::chrono::seconds(60));
  world_->account = "1000002";
  if (merging) sync().resetToInitialState();
  // The reset has either run to its end under the merge or is waiting for it.
  const bool resetGoing = merging && plat::testing::eventually(
                                         [&] {
                                           std::ifstream in(logFile);
                                           const std::string out{std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>()};
                                           return out.find("Reset to Initial State - Completed") != std::string::npos ||
                                                  out.find("Waiting for the exchange in progress") != std::string::npos;
                                         },
                                         std::chrono::seconds(60));
  release = true;
  reply.join();
  plat::objectgraph::ObjectContext::removeDidSaveObserver(token);
  logger.setAuxPath(savedLog);
  std::filesystem::remove(logFile);
  ASSERT_TRUE(merging);
  ASSERT_TRUE(resetGoing);
  ASSERT_TRUE(plat::testing::eventually([&] { return !BWSyncController::accountIdentifierForLastSync(); },
                                        std::chrono::seconds(60)));
  EXPECT_FALSE(sync().hasPodcastSyncVersion()) << sync().podcastSyncVersion().value_or("");
  run([&] {
    BWPodcast kept = BWPodcast::podcastForFeedUrl(*ctx, "http://127.0.0.1/kept.xml");
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept.hasBeenSynced());
  });
  // The new account's own sync, asked for when the queue drains, is not this test's.
  world_->reachable = false;
  drain();
}

// A reset the library fails part way (its podcasts unreadable) leaves the gate to ask again: the next scheduling call
// resets once more, and the new account is synced.
TEST_F(SyncControllerTest, AResetTheLibraryFailedIsTriedAgainByTheNextSyncRequest) {
  startSyncedForTheFirstAccount();
  world_->account = "1000002";
  {
    bw_testing::FailingLibraryTable failing(BWPodcast::kEntityName, bw_testing::FailingLibraryTable::kReads);
    const uint64_t failed = ctx->failedBlockCount();
    sync().syncSubscriptions();
    ASSERT_TRUE(plat::testing::eventually([&] { return ctx->failedBlockCount() > failed; }, std::chrono::seconds(60)));
  }
  EXPECT_EQ(BWSyncController::accountIdentifierForLastSync(), "1000001");
  sync().syncSubscriptions();
  ASSERT_TRUE(plat::testing::eventually([&] { return !BWSyncController::accountIdentifierForLastSync(); },
                                        std::chrono::seconds(60)));
  ASSERT_TRUE(plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60)));
  EXPECT_FALSE(sync().hasPodcastSyncVersion());
  drain();
}

TEST_F(SyncControllerTest, AResetThatEndsWhileOperationsAreQueuedResyncsWhenTheQueueDrains) {
  // Not a TV: the library stays, only its synced marks go.
  world_->tv = false;
  std::string kept;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/kept.xml", "Kept");
    p.setHasBeenSynced(true);
    kept = p.uuid();
    save();
  });
  startSyncedForTheFirstAccount();
  // An operation of another kind keeps the queue busy through the reset.
  std::atomic<bool> release{false};
  ASSERT_NO_FATAL_FAILURE(runBusyOperation(release));
  world_->account = std::nullopt;
  sync().resetToInitialStateIfAccountHasChanged();
  ASSERT_TRUE(plat::testing::eventually(
      [&] { return !sync().hasPodcastSyncVersion() && !BWSyncController::accountIdentifierForLastSync(); },
      std::chrono::seconds(60)));
  // Nothing was asked for while the busy operation ran.
  EXPECT_EQ(queued().size(), 1u);
  run([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, kept);
    ASSERT_TRUE(p);
    ctx->refreshObject(p.object(), false);
    EXPECT_FALSE(p.hasBeenSynced());
  });
  // Signed in again; the busy operation ends and the new account is synced, once.
  world_->account = "1000002";
  release = true;
  ASSERT_TRUE(plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60)));
  EXPECT_EQ((std::vector<int32_t>{queued()[0].first, queued()[1].first, queued()[2].first}),
            (std::vector<int32_t>{1, 3, 5}));
  EXPECT_EQ(BWSyncController::accountIdentifierForLastSync(), "1000002");
  drain();
  EXPECT_TRUE(queued().empty());
}

TEST_F(SyncControllerTest, AResetDecidedWhileTheLastOperationIsLeavingTheQueueSyncsTheNewAccount) {
  startSyncedForTheFirstAccount();
  std::atomic<bool> release{false};
  ASSERT_NO_FATAL_FAILURE(runBusyOperation(release));
  world_->account = "1000002";
  // The reset is decided inside the busy operation's finished notice, after
  // the controller's own look for a waiting resync and before the operation
  // has left the queue.
  std::atomic<bool> armed{true};
  std::atomic<bool> heard{false};
  std::atomic<bool> resynced{false};
  auto& centre = plat::LocalNotificationCenter::shared();
  const auto token = centre.addObserver(BWTimedOperation::kFinishedNotification, [&](const std::string&, const ValueRef&) {
    if (!armed.exchange(false)) return;
    sync().resetToInitialStateIfAccountHasChanged();
    resynced = plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60));
    heard = true;
  });
  release = true;
  ASSERT_TRUE(plat::testing::eventually([&] { return heard.load(); }, std::chrono::seconds(120)));
  centre.removeObserver(token);
  EXPECT_TRUE(resynced);
  ASSERT_EQ(queued().size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{queued()[0].first, queued()[1].first, queued()[2].first}),
            (std::vector<int32_t>{1, 3, 5}));
  drain();
  EXPECT_EQ(BWSyncController::accountIdentifierForLastSync(), "1000002");
}

TEST_F(SyncControllerTest, ABagThatLoadsWhileTheStartLooksAtItStillStartsTheController) {
  queue()->setSuspended(true);
  world_->bag = false;
  // The bag loads, and says so, just after the start found it not loaded.
  auto world = world_;
  auto looked = std::make_shared<std::atomic<bool>>(false);
  BWSyncController::Environment env = sync().environment();
  env.bagHasLoaded = [world, looked] {
    if (looked->exchange(true)) return world->bag.load();
    world->bag = true;
    plat::LocalNotificationCenter::shared().post(BWStoreBag::kDidLoadNotification);
    return false;
  };
  sync().setEnvironment(env);
  sync().start();
  // Set up: the first sync is asked for.
  ASSERT_TRUE(plat::testing::eventually([&] { return queued().size() == 3; }, std::chrono::seconds(60)));
  EXPECT_TRUE(sync().isRunning());
  drain();
}

TEST(SyncControllerMergeTest, TheListMergeUpdatesInsertsAndDeletesByLookupValue) {
  struct Local {
    std::string uuid;
    int64_t n;
  };
  std::vector<std::shared_ptr<Local>> local = {std::make_shared<Local>(Local{"a", 1}), std::make_shared<Local>(Local{"b", 2}),
                                               std::make_shared<Local>(Local{"c", 3})};
  ValueRef remote = Value::array();
  auto item = [&](std::optional<std::string> uuid, int64_t n) {
    ValueRef d = Value::dictionary();
    if (uuid) d->setEntry("uuid", Value::string(*uuid));
    d->setEntry("n", Value::int64(n));
    remote->append(d);
  };
  item("a", 10);
  item(std::nullopt, 99);  // no lookup value: ignored
  item("b", 2);
  item("b", 20);  // the second with the same value is new
  item("d", 4);
  std::vector<std::string> inserted, deleted;
  std::vector<std::string> set;
  BWSyncController::Merge<std::shared_ptr<Local>> merge;
  merge.valueOf = [](const std::shared_ptr<Local>& l, const std::string& p) -> ValueRef {
    return p == "uuid" ? Value::string(l->uuid) : Value::int64(l->n);
  };
  merge.setValue = [&](const std::shared_ptr<Local>& l, const std::string&, const ValueRef& v) {
    v->numberAs(l->n);
    set.push_back(l->uuid);
  };
  merge.insert = [&](const ValueRef& d) { inserted.push_back(d->entry("uuid")->str() + std::to_string(d->entry("n") ? 1 : 0)); };
  merge.remove = [&](const std::shared_ptr<Local>& l) { deleted.push_back(l->uuid); };
  BWSyncController::mergeArray(local, remote, {"n"}, "uuid", merge);
  EXPECT_EQ(set, std::vector<std::string>{"a"});  // "b" was equal
  EXPECT_EQ(local[0]->n, 10);
  EXPECT_EQ(inserted, (std::vector<std::string>{"b1", "d1"}));
  EXPECT_EQ(deleted, std::vector<std::string>{"c"});
}

}  // namespace

// A value of many entries against as many local objects: each is matched by its lookup value at once, in time linear
// in their number (the unmatched objects were scanned for each entry). Every third entry is new and every third
// object is gone; the rest are matched, all in the order they come.
TEST(SyncControllerMergeTest, AListOfManyEntriesIsMergedInLinearTime) {
  auto cpuSeconds = [](int count) {
    std::vector<std::string> local;
    ValueRef remote = Value::array();
    for (int i = 0; i < count; ++i) {
      if (i % 3 != 1) local.push_back("station-" + std::to_string(i));
      if (i % 3 != 2) {
        ValueRef d = Value::dictionary();
        d->setEntry("uuid", Value::string("station-" + std::to_string(i)));
        remote->append(d);
      }
    }
    int updated = 0, inserted = 0, removed = 0;
    bool inOrder = true;
    BWSyncController::Merge<std::string> merge;
    merge.valueOf = [](const std::string& uuid, const std::string&) { return Value::string(uuid); };
    merge.update = [&](const std::string& uuid, const ValueRef& d) {
      inOrder = inOrder && d->entry("uuid")->str() == uuid && uuid == "station-" + std::to_string(3 * updated++);
    };
    merge.insert = [&](const ValueRef& d) {
      inOrder = inOrder && d->entry("uuid")->str() == "station-" + std::to_string(3 * inserted++ + 1);
    };
    merge.remove = [&](const std::string& uuid) {
      inOrder = inOrder && uuid == "station-" + std::to_string(3 * removed++ + 2);
    };
    const double seconds = plat::testing::bestThreadCpuSeconds(
        1, [&] { BWSyncController::mergeArray(local, remote, {}, "uuid", merge); });
    EXPECT_EQ(updated, count / 3);
    EXPECT_EQ(inserted, count / 3);
    EXPECT_EQ(removed, count / 3);
    EXPECT_TRUE(inOrder) << count;
    return seconds;
  };
  // Ten times the entries, about ten times the time (a hundred when each was looked for among all; the bound
  // allows for a loaded machine).
  const double small = std::max(cpuSeconds(3'000), 1e-3);
  const double large = cpuSeconds(30'000);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}
