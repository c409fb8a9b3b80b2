#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/store/StoreAccount.h"
#include "platform/store/StoreBagSource.h"
#include "platform/store/StoreURLBag.h"
#include "platform/store/testing/StoreSimulator.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreAuthenticationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreClampsController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWUniversalPlaybackPositionStore.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWUPPTestDevice.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Database/BWUPPSyncProcessor.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using M = RWUniversalPlaybackPositionMetadata;
using Ops = ManagedObjectContextBWAdditions;
using Context = BWUniversalPlaybackPositionTransactionContext;

class PlaybackPositionDataSourceTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    BWSyncController::sharedInstance().resetForTesting();
    auto env = BWSyncController::defaultEnvironment();
    env.updatePlayerPosition = [this](const std::string& uuid, double t) { moved.emplace_back(uuid, t); };
    BWSyncController::sharedInstance().setEnvironment(env);
  }
  void TearDown() override { BWSyncController::sharedInstance().resetForTesting(); }
  // One synced episode "A" whose metadata is stamped at `stamp`; its uuid and
  // position identifier.
  std::pair<std::string, std::string> syncedEpisode(double stamp) {
    std::pair<std::string, std::string> ids;
    run([&] {
      BWPodcast podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/upp.xml", "Positions");
      BWEpisode e = bw_testing::makeEpisode(*ctx, podcast, "A", 1000, 0);
      e.updateUPPIdentifierIfNeeded();
      e.setDate("metadataTimestamp", stamp);
      e.setMetadataFirstSyncEligible(false);
      ids = {e.uuid(), e.metadataIdentifier()};
      save();
    });
    return ids;
  }
  // As above, in an otherwise empty library that has never synced.
  std::pair<std::string, std::string> onlyEpisode(double stamp) {
    BWUniversalPlaybackPositionDataSource::resetUppLastSyncTimeAndDomainVersion();
    run([&] {
      for (const char* entity : {BWEpisode::kEntityName, BWPodcast::kEntityName, BWUPPMetadata::kEntityName})
        for (const auto& object : Ops::objectsInEntity(*ctx, entity, nullptr, {})) ctx->deleteObject(object);
      save();
    });
    return syncedEpisode(stamp);
  }
  static std::string playheadQuery(const std::string& uuid) {
    return bw_testing::join({"SELECT playhead FROM BWEpisode WHERE uuid = '", uuid, "'"});
  }
  std::vector<std::pair<std::string, double>> moved;
};

TEST_F(PlaybackPositionDataSourceTest, CommittedRecordsReachEpisodesOnlyWhenNewerThanTheirMetadata) {
  BWUniversalPlaybackPositionDataSource source;
  std::string newer, same, newerId, sameId, eligible;
  run([&] {
    BWPodcast podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/upp.xml", "Positions");
    BWEpisode a = bw_testing::makeEpisode(*ctx, podcast, "A", 1000, 0);
    BWEpisode b = bw_testing::makeEpisode(*ctx, podcast, "B", 2000, 0);
    for (const BWEpisode& e : {a, b}) {
      e.updateUPPIdentifierIfNeeded();
      e.setDate("metadataTimestamp", 500);
      e.setMetadataFirstSyncEligible(false);
    }
    // Waiting for its first sync, played here once: not offered now, stamped by the commit for the next one.
    BWEpisode c = bw_testing::makeEpisode(*ctx, podcast, "C", 3000, 0);
    c.setPlayCount(1);
    c.setDate("metadataTimestamp", 0);
    c.setMetadataFirstSyncEligible(true);
    eligible = c.uuid();
    newer = a.uuid();
    same = b.uuid();
    newerId = a.metadataIdentifier();
    sameId = b.metadataIdentifier();
    save();
  });
  ASSERT_EQ(newerId.size(), 32u);
  // Both changed after the last sync (0): both are offered.
  std::vector<std::string> offered;
  auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
      [&](const QZUniversalPlaybackPositionMediaItem& item, bool&) {
        offered.push_back(M::keyValueStoreItemIdentifierForItem(item).value_or(""));
      });
  std::sort(offered.begin(), offered.end());
  std::vector<std::string> expected{newerId, sameId};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(offered, expected);
  // Played once at 30 s; a record as old as the episode's metadata; one for an episode not here.
  std::vector<M> records{{newerId, 600, 30, 1, true}, {sameId, 500, 99, 1, true}, {"f00", 700, 12, 0, true}};
  size_t next = 0;
  source.commitUniversalPlaybackPositionTransaction(context, "", [&]() -> std::optional<M> {
    if (next == records.size()) return std::nullopt;
    return records[next++];
  });
  run([&] {
    BWEpisode a = BWEpisode::episodeForUuid(*ctx, newer);
    EXPECT_EQ(a.playhead(), 30);
    EXPECT_EQ(a.playState(), 0);
    EXPECT_EQ(a.metadataTimestamp(), 600);
    BWEpisode b = BWEpisode::episodeForUuid(*ctx, same);
    EXPECT_EQ(b.playhead(), 0);
    EXPECT_EQ(b.metadataTimestamp(), 500);
    EXPECT_GT(BWEpisode::episodeForUuid(*ctx, eligible).metadataTimestamp(), 500);
    // Every record is kept, an unknown one too, for an episode that may come later.
    EXPECT_TRUE(BWUPPMetadata::uppMetadataForMetadataIdentifier(*ctx, std::string("f00")));
  });
  EXPECT_EQ(moved, (std::vector<std::pair<std::string, double>>{{newer, 30}}));
  // The sync's start is the last sync time; an empty domain version is removed.
  EXPECT_EQ(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(),
            std::dynamic_pointer_cast<Context>(context)->syncStartTime);
  EXPECT_FALSE(Context::UPPDomainVersion());
  Context::setUPPDomainVersion("120");
  EXPECT_EQ(context->lastSyncedDomainVersion(), "120");
  // A context of another kind is ignored.
  struct Other : QZUniversalPlaybackPositionTransactionContext {
    std::optional<std::string> lastSyncedDomainVersion() const override { return std::nullopt; }
  };
  EXPECT_FALSE(
      source.commitUniversalPlaybackPositionTransaction(std::make_shared<Other>(), "130", [] { return std::nullopt; }));
  EXPECT_EQ(Context::UPPDomainVersion(), "120");
}

// An offered episode that takes the account's newer record keeps that record as its sync metadata, not the place it
// offered: an episode made again for it later (its podcast deleted and subscribed to again) takes up the account's
// place, which no later sync brings again.
TEST_F(PlaybackPositionDataSourceTest, AnEpisodeMadeAgainTakesUpTheAccountsPlaceItTookBefore) {
  BWUniversalPlaybackPositionDataSource source;
  const auto ids = onlyEpisode(500);
  const std::string &uuid = ids.first, &id = ids.second;
  auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
      [](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
  ASSERT_TRUE(context);
  ASSERT_TRUE(source.commitUniversalPlaybackPositionTransaction(
      context, "", [record = std::optional<M>(M{id, 600, 30, 1, false})]() mutable {
        return std::exchange(record, std::nullopt);
      }));
  std::string again;
  run([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.playhead(), 30);
    BWPodcast podcast = e.podcast();
    ctx->deleteObject(e.object());
    BWEpisode made = bw_testing::makeEpisode(*ctx, podcast, "A", 1000, 0);
    made.updateUPPIdentifierIfNeeded();
    EXPECT_EQ(made.metadataIdentifier(), id);
    again = made.uuid();
    save();
  });
  run([&] {
    BWEpisode made = BWEpisode::episodeForUuid(*ctx, again);
    EXPECT_EQ(made.playhead(), 30);
    EXPECT_EQ(made.metadataTimestamp(), 600);
  });
}

TEST_F(PlaybackPositionDataSourceTest, ARecordsTimeBeyondAFloatsRangeIsTakenAsTheLargest) {
  BWUniversalPlaybackPositionDataSource source;
  const auto ids = syncedEpisode(500);
  const std::string &uuid = ids.first, &id = ids.second;
  auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
      [](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
  std::optional<M> record = M{id, 600, 1e300, 1, true};
  source.commitUniversalPlaybackPositionTransaction(context, "", [&] { return std::exchange(record, std::nullopt); });
  run([&] { EXPECT_EQ(BWEpisode::episodeForUuid(*ctx, uuid).playhead(), std::numeric_limits<float>::max()); });
}

TEST_F(PlaybackPositionDataSourceTest, APositionChangedAfterAClockSetBackIsOfferedToTheNextSync) {
  plat::ManualClock clock;
  BWUniversalPlaybackPositionDataSource source;
  const auto ids = syncedEpisode(plat::Clock::referenceNow() - 60);
  const std::string &uuid = ids.first, &id = ids.second;
  BWUniversalPlaybackPositionDataSource::setUppLastSyncTime(plat::Clock::referenceNow());
  clock.stepReference(-3600);
  run([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, uuid);
    e.setPlayhead(42);
    e.updateUPPTimestamp();
    save();
  });
  std::vector<std::string> offered;
  source.beginTransactionWithItemsToSyncEnumerationBlock([&](const QZUniversalPlaybackPositionMediaItem& item, bool&) {
    offered.push_back(M::keyValueStoreItemIdentifierForItem(item).value_or(""));
  });
  EXPECT_EQ(offered, std::vector<std::string>{id});
}

TEST_F(PlaybackPositionDataSourceTest, OnlyTheSteadyUpdatesOfThePlayingEpisodeWaitForThePause) {
  struct Case {
    std::vector<std::string> changed;
    std::optional<std::string> playing;
    bool sync;
  };
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{"e1"}, std::string("e1"), false},
      {{"e1"}, std::nullopt, true},  // paused, or not playing it
      {{"e1"}, std::string("e2"), true},
      {{"e1", "e2"}, std::string("e1"), true},
  };
  for (const Case& c : cases) {
    auto env = BWSyncController::defaultEnvironment();
    env.playingEpisodeUuid = [&c] { return c.playing; };
    BWSyncController::sharedInstance().setEnvironment(env);
    EXPECT_EQ(BWUPPSyncProcessor::sharedInstance().shouldSync(c.changed), c.sync)
        << c.changed.size() << " " << c.playing.value_or("-");
  }
}

// The library keeps what a commit did to the episodes (their first-sync wait cleared); the last sync time has to
// outlive the process as well. Lost when the process ended (switched off while playing), the next process took every
// episode that came in before that commit for new: a sync only asks for a new one, and nothing later sent its place.
TEST_F(PlaybackPositionDataSourceTest, ACommittedSyncOutlivesTheProcessSoAPlaceHeardLaterIsSent) {
  BWUniversalPlaybackPositionDataSource source;
  const auto ids = onlyEpisode(0);
  ASSERT_TRUE(BWUserDefaults::synchronize());
  auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
      [](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
  ASSERT_TRUE(source.commitUniversalPlaybackPositionTransaction(context, "130", [] { return std::nullopt; }));
  const double committed = std::dynamic_pointer_cast<Context>(context)->syncStartTime;
  // The process ends; the next one plays the episode on.
  plat::prefs::resetCacheForTesting();
  EXPECT_EQ(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(), committed);
  EXPECT_EQ(Context::UPPDomainVersion(), "130");
  run([&] {
    BWEpisode::episodeForUuid(*ctx, ids.first).setPlayhead(42);
    save();
  });
  std::vector<bool> asNew;
  source.beginTransactionWithItemsToSyncEnumerationBlock([&](const QZUniversalPlaybackPositionMediaItem& item, bool&) {
    asNew.push_back(M::metadataWithValuesFromDataSourceItem(item).isNew);
  });
  EXPECT_EQ(asNew, std::vector<bool>{false});
}

// The library failing to take positions: a save refused, or the lookup of the stored records failing.
struct LibraryFault {
  const char* name;
  const char* table;
  bw_testing::FailingLibraryTable::Fault fault;
};
const LibraryFault kLibraryFaults[] = {
    {"a refused save", BWEpisode::kEntityName, bw_testing::FailingLibraryTable::kWrites},
    {"a failed fetch", BWUPPMetadata::kEntityName, bw_testing::FailingLibraryTable::kReads}};

// Positions the library fails to take are not committed: the domain version and the last sync time stay, so the next
// sync asks for the same records and offers the same episodes, and a working library then takes them.
TEST_F(PlaybackPositionDataSourceTest, PositionsTheLibraryFailedToTakeComeAgainWithTheNextSync) {
  for (const LibraryFault& c : kLibraryFaults) {
    SCOPED_TRACE(c.name);
    BWUniversalPlaybackPositionDataSource source;
    const auto ids = onlyEpisode(500);
    Context::setUPPDomainVersion("120");
    const std::string playhead = playheadQuery(ids.first);
    auto commit = [&](bool libraryFails) {
      auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
          [](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
      std::optional<M> record = M{ids.second, 600, 30, 1, true};
      std::optional<bw_testing::FailingLibraryTable> failing;
      if (libraryFails) failing.emplace(c.table, c.fault);
      EXPECT_EQ(source.commitUniversalPlaybackPositionTransaction(
                    context, "130", [&] { return std::exchange(record, std::nullopt); }),
                !libraryFails);
      return std::dynamic_pointer_cast<Context>(context)->syncStartTime;
    };
    commit(true);
    EXPECT_EQ(Context::UPPDomainVersion(), "120");
    EXPECT_EQ(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(), 0);
    EXPECT_EQ(std::stod(bw_testing::queryLibraryFile(playhead)), 0);
    const double started = commit(false);
    EXPECT_EQ(Context::UPPDomainVersion(), "130");
    EXPECT_EQ(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(), started);
    EXPECT_EQ(std::stod(bw_testing::queryLibraryFile(playhead)), 30);
  }
}

// A sync begun for one store account commits nothing once another is signed in (or none): its records and domain
// version, written after the sync controller's reset for the new account, would be taken for that account's.
TEST_F(PlaybackPositionDataSourceTest, ASyncBegunUnderAnotherAccountCommitsNothing) {
  for (const std::optional<std::string>& next : {std::optional<std::string>("2000002"), std::optional<std::string>()}) {
    SCOPED_TRACE(next.value_or("signed out"));
    std::optional<std::string> account = "1000001";
    auto env = BWSyncController::sharedInstance().environment();
    env.activeAccountIdentifier = [&account] { return account; };
    BWSyncController::sharedInstance().setEnvironment(env);
    BWUniversalPlaybackPositionDataSource source;
    const auto ids = onlyEpisode(500);
    Context::setUPPDomainVersion("120");
    auto context = source.beginTransactionWithItemsToSyncEnumerationBlock(
        [](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
    account = next;
    std::optional<M> record = M{ids.second, 600, 30, 1, true};
    EXPECT_FALSE(source.commitUniversalPlaybackPositionTransaction(
        context, "130", [&] { return std::exchange(record, std::nullopt); }));
    EXPECT_EQ(Context::UPPDomainVersion(), "120");
    EXPECT_EQ(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(), 0);
    EXPECT_EQ(std::stod(bw_testing::queryLibraryFile(playheadQuery(ids.first))), 0);
    run([&] { EXPECT_FALSE(BWUPPMetadata::uppMetadataForMetadataIdentifier(*ctx, ids.second)); });
    EXPECT_TRUE(moved.empty());
  }
}

// A sync whose episodes the library cannot read begins with no context: begun without them, its commit would move
// the last sync time past their changes, and no later sync would offer them.
TEST_F(PlaybackPositionDataSourceTest, ABeginThatCannotReadTheEpisodesGivesNoContext) {
  BWUniversalPlaybackPositionDataSource source;
  onlyEpisode(500);
  int offered = 0;
  auto count = [&](const QZUniversalPlaybackPositionMediaItem&, bool&) { ++offered; };
  {
    bw_testing::FailingLibraryTable failing(BWEpisode::kEntityName, bw_testing::FailingLibraryTable::kReads);
    EXPECT_FALSE(source.beginTransactionWithItemsToSyncEnumerationBlock(count));
  }
  EXPECT_EQ(offered, 0);
  EXPECT_TRUE(source.beginTransactionWithItemsToSyncEnumerationBlock(count));
  EXPECT_EQ(offered, 1);
}

// The library failing while it commits.
class CommitFailingDataSource : public BWUniversalPlaybackPositionDataSource {
 public:
  bool commitUniversalPlaybackPositionTransaction(const Context& context, const std::string& domainVersion,
                                                  const NextRecord& next) override {
    std::optional<bw_testing::FailingLibraryTable> failing;
    if (fault) failing.emplace(fault->table, fault->fault);
    return BWUniversalPlaybackPositionDataSource::commitUniversalPlaybackPositionTransaction(context, domainVersion,
                                                                                           next);
  }
  std::optional<LibraryFault> fault;
};

// A sync whose commit the library did not take has failed: the store keeps its local changes for the next regular
// sync (not one at once) and the domain version stays, so that sync asks for the same records and, with a working
// library, brings the positions in.
TEST_F(PlaybackPositionDataSourceTest, ASyncWhoseCommitTheLibraryDidNotTakeFailsAndTheNextBringsThePositions) {
  using namespace std::chrono_literals;
  ASSERT_TRUE(plat::StoreAccountStore::signIn({1000001, "Local Listener", "tok-a"}).ok());
  RWKeyValueStoreAuthenticationController().resetAcceptedCredentials();
  for (const LibraryFault& c : kLibraryFaults) {
    SCOPED_TRACE(c.name);
    plat::testing::StoreSimulator sim;
    plat::prefs::setValue(plat::StoreBagSource::kPreferencesDomain, plat::StoreBagSource::kBagURLKey,
                          plat::Value::string(sim.url("/bag.plist")), "mobile");
    auto syncAndWait = [](const std::shared_ptr<QZUniversalPlaybackPositionDataSource>& source, bool localChanges) {
      RWKeyValueStoreClampsController::sharedClampsController().reset();
      auto store = RWUniversalPlaybackPositionStore::create();
      store->setDataSource(source);
      store->setBag(plat::StoreURLBag::create());
      store->setHasLocalChangesToSync(localChanges);
      std::atomic<bool> done{false};
      store->synchronizeImmediatelyWithCompletionBlock([&] { done = true; });
      EXPECT_TRUE(plat::testing::runMainUntil([&] { return done.load(); }, 120s));
      return store;
    };
    const auto ids = onlyEpisode(500);
    const std::string playhead = playheadQuery(ids.first);
    // Another device played the episode to 30 s after it was stamped here.
    auto other = std::make_shared<RWUPPTest::Device>();
    RWUPPTest::Item played;
    played.values = {{"podcastURL", plat::Value::string("http://127.0.0.1/upp.xml")},
                     {"podcastGUID", plat::Value::string("guid-A")},
                     {"mediaEntityType", plat::Value::int64(3)},
                     {"bookmarkMetadataTimestamp", plat::Value::float64(600)},
                     {"bookmarkTime", plat::Value::float64(30)},
                     {"playCount", plat::Value::int64(1)},
                     {"hasBeenPalyed", plat::Value::boolean(true)}};
    ASSERT_EQ(M::keyValueStoreItemIdentifierForItem(played), ids.second);
    other->items = {played};
    EXPECT_FALSE(syncAndWait(other, true)->hasLocalChangesToSync());
    ASSERT_TRUE(other->committedVersion);

    auto source = std::make_shared<CommitFailingDataSource>();
    source->fault = c;
    auto failed = syncAndWait(source, true);
    EXPECT_TRUE(failed->hasLocalChangesToSync());
    EXPECT_NEAR(failed->dateToFireNextTimer() - plat::Clock::referenceNow(), failed->autorefreshRate(), 5);
    EXPECT_FALSE(Context::UPPDomainVersion());
    EXPECT_EQ(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(), 0);
    EXPECT_EQ(std::stod(bw_testing::queryLibraryFile(playhead)), 0);

    source->fault.reset();
    EXPECT_FALSE(syncAndWait(source, true)->hasLocalChangesToSync());
    // The domain's version once the other device had written (its first, 100), as this sync's GET saw it.
    EXPECT_EQ(Context::UPPDomainVersion(), "100");
    EXPECT_GT(BWUniversalPlaybackPositionDataSource::uppLastSyncTime(), 0);
    EXPECT_EQ(std::stod(bw_testing::queryLibraryFile(playhead)), 30);
  }
}

}  // namespace

// A first sync of a large account brings thousands of records. Looked up one
// by one, each look-up also tested every record inserted before it in memory:
// the commit took the square of the records' count (minutes for tens of
// thousands). Counted as statements: a write a record, the look-ups in a few.
TEST_F(PlaybackPositionDataSourceTest, ASyncsRecordsAreLookedUpTogetherNotOneByOne) {
  constexpr size_t kRecords = 3000;
  auto id = [](size_t i) { return "r" + std::to_string(i); };
  run([&] {
    M kept{id(7), 100, 5, 1, true};
    BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(kept, *ctx);
    save();
  });
  BWUniversalPlaybackPositionDataSource source;
  auto context =
      source.beginTransactionWithItemsToSyncEnumerationBlock([](const QZUniversalPlaybackPositionMediaItem&, bool&) {});
  auto import = BWLibrary::sharedInstance().importContext();
  const uint64_t before = import->coordinator()->statementsRun();
  size_t next = 0;
  ASSERT_TRUE(source.commitUniversalPlaybackPositionTransaction(context, "", [&]() -> std::optional<M> {
    if (next == kRecords) return std::nullopt;
    const size_t i = next++;
    return M{id(i), 600, 30, 1, true};
  }));
  EXPECT_LE(import->coordinator()->statementsRun() - before, kRecords + 20);
  run([&] {
    // The stored record took the new values; no second one was made for it.
    EXPECT_EQ(Ops::countOfObjectsInEntity(*ctx, BWUPPMetadata::kEntityName, nullptr), kRecords);
    EXPECT_EQ(BWUPPMetadata::uppMetadataForMetadataIdentifier(*ctx, id(7)).timestamp(), 600);
  });
}
