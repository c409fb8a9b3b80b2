/*
 * Checks the library's operations end to end on a store opened under a fresh root for each test. A
 * test builds its podcasts, episodes and stations in one block on the context, saves, calls the
 * library outside that block, then fetches the objects again by uuid to see what was stored. Side
 * effects are read from process-wide singletons: the sync flags, Up Next and the feed metadata.
 * Because those hold values between steps, the flags are cleared just before a call whose effect
 * on them is to be seen. Work that may finish after the call returns is polled for.
 */
#include "podcasts/Source/Classes/Database/BWLibrary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/prefs/Preferences.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/RunMainUntil.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/BWTheme.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
using plat::Value;

// Gives each test an empty library and short helpers for working on its context. Results are
// carried between blocks as uuids, and the objects are looked up again in the block that checks
// them.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The feed metadata and Up Next live in process-wide state that LibraryRoot does not reset, so
    // entries from an earlier test would otherwise show up here.
    BWBaseFeedManager::resetForTesting();
    BWUpNextController::sharedInstance().removeAllForTesting();
    ctx = lib.mainOrPrivateContext();  // the main-queue context: tests run on the main thread
  }
  void TearDown() override { BWBaseFeedManager::resetForTesting(); }
  // Returns only after the block has run, so locals captured by reference are filled in and can be
  // used on the next line.
  void run(const std::function<void()>& f) { ctx->performAndWait(f); }
  // Call it inside a run block, since it saves in the block that is current. A failed ASSERT
  // leaves only this helper; the calling test goes on with its next statement.
  void save() { ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx)); }
  // The null predicate filters nothing, so hidden podcasts are counted until their rows are really
  // removed.
  uint64_t count(const char* entity) {
    uint64_t n = 0;
    run([&] { n = Ops::countOfObjectsInEntity(*ctx, entity, nullptr); });
    return n;
  }
  BWSyncController& sync() { return BWSyncController::sharedInstance(); }

  // Declared before ctx and so destroyed after it: the test's own reference to the context is
  // released before LibraryRoot closes the store.
  bw_testing::LibraryRoot library;
  BWLibrary& lib = BWLibrary::sharedInstance();
  std::shared_ptr<BWManagedObjectContext> ctx;
};

TEST_F(LibraryTest, TheFifteenDefaultsAreRegisteredUnderStoredValues) {
  BWLibrary::registerDefaults();
  struct Case {
    const char* key;
    double value;
  } cases[] = {{"BWUseCustomColorsKey", 1},          {"BWWiFiDownloadOnly", 1},
               {"BWSyncSubscriptions", 1},           {"BWPodcastAutoDownloadStateDefaultKey", 3},
               {"BWPodcastUpdateIntervalDefault", 1}, {"BWPodcastDeletePlayedEpisodesDefaultKey", 1},
               {"BWPodcastEpisodeLimitDefaultKey", 0}, {"BWAutoDownloadLimit", 5},
               {"BWAutoDownloadDarkLimit", 1296000},  {"BWFeedUpdateDarkLimit", 3888000},
               {"BWFeedUpdateEveryHourValue", 3600},  {"BWFeedUpdateEverySixValue", 21600},
               {"BWFeedUpdateEveryDayValue", 86400},  {"BWFeedUpdateEveryWeekValue", 604800},
               {"BWFeedUpdateTimeoutIntervalKey", 10}};
  for (const auto& c : cases) {
    // Asked separately from the value because one expected value is 0, which on its own would not
    // prove that the key was registered.
    ASSERT_TRUE(plat::prefs::copyRegisteredValue(BWConstants::kApplicationIdentifier, c.key)) << c.key;
    EXPECT_EQ(BWUserDefaults::doubleForKey(c.key), c.value) << c.key;
  }
  // A value the user sets wins over the registered one: 9 is read back where the default was 5.
  BWUserDefaults::setInteger("BWAutoDownloadLimit", 9);
  EXPECT_EQ(BWUserDefaults::integerForKey("BWAutoDownloadLimit"), 9);
  // Reading through doubleForKey hides the stored number type, so the width is checked on the
  // registered value itself.
  EXPECT_TRUE(plat::prefs::copyRegisteredValue(BWConstants::kApplicationIdentifier, "BWPodcastAutoDownloadStateDefaultKey")
                  ->width() == plat::Value::Width::Int32);
}

TEST_F(LibraryTest, SubscribingKeepsOrGivesAPositionAndShowsTheSubscriptionAgain) {
  std::string a, b;
  run([&] {
    a = bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A", false).uuid();
    b = bw_testing::makePodcast(*ctx, "http://127.0.0.1/b.xml", "B", true).uuid();
    save();
  });
  // Cleared first, so that the true expected below can only come from the subscription call.
  sync().setSyncDirtyFlag(false);
  lib.enableSubscriptionOnPodcastUuid(a);
  EXPECT_TRUE(sync().syncDirtyFlag());
  run([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, a);
    EXPECT_TRUE(p.subscribed());
    // The position given by this first subscription; the second one, after the podcast was hidden,
    // must keep the same 1.
    EXPECT_EQ(p.sortOrder(), 1);
    // No pending changes means that the library call saved its own edits and did not leave them
    // for the caller.
    EXPECT_FALSE(ctx->hasChanges());
    p.setHidden(true);
    save();
  });
  EXPECT_FALSE(lib.isSubscribedToPodcastWithUuid(a));  // hidden
  // Nothing in the test clears the flag after the first call raised it, so the false expected next
  // shows that this argument turns the flag off and does not merely leave it alone.
  lib.enableSubscriptionOnPodcastUuid(a, false);
  EXPECT_FALSE(sync().syncDirtyFlag());
  EXPECT_TRUE(lib.isSubscribedToPodcastWithUuid(a));
  run([&] { EXPECT_EQ(BWPodcast::podcastForUuid(*ctx, a).sortOrder(), 1); });
  EXPECT_TRUE(lib.isSubscribedToPodcastWithFeedUrl("http://127.0.0.1/a.xml"));
  lib.disableSubscriptionOnPodcastUuid(b);
  EXPECT_FALSE(lib.isSubscribedToPodcastWithUuid(b));
  // Behind every podcast that is not subscribed, itself included.
  run([&] { EXPECT_EQ(BWPodcast::podcastForUuid(*ctx, b).sortOrder(), 1); });
  // A missing uuid is a valid question with the answer no, not an error.
  EXPECT_FALSE(lib.isSubscribedToPodcastWithUuid(std::nullopt));
  // A uuid without a podcast still sets the flag.
  sync().setSyncDirtyFlag(false);
  lib.enableSubscriptionOnPodcastUuid("missing");
  EXPECT_TRUE(sync().syncDirtyFlag());
}

// Follows one podcast through three stages: orphaned by sync, hidden by the user's deletion, and
// finally removed by the sweep. The rows stay in the store until the last stage.
TEST_F(LibraryTest, DeletingAPodcastHidesItThenRemovesItWithAllItsEpisodes) {
  std::string uuid, saved, plain;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/d.xml", "D");
    BWEpisode s = bw_testing::makeEpisode(*ctx, p, "saved", 100, 0);
    // The saved episode is what makes the unforced deletion from sync stop at orphaning.
    s.setSaved(true);
    BWEpisode e = bw_testing::makeEpisode(*ctx, p, "plain", 50, 1);
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setPodcasts({p});
    station.setEpisodes({e});
    // Starts as up to date, so the needsUpdate expected after the deletion must have been set by
    // it.
    station.setNeedsUpdate(false);
    uuid = p.uuid(), saved = s.uuid(), plain = e.uuid();
    BWTheme::insertNewTheme(BWColorTheme{}, uuid, *ctx);
    // A control: the sweep must remove only the theme filed under the deleted podcast's uuid.
    BWTheme::insertNewTheme(BWColorTheme{}, "another podcast", *ctx);
    save();
  });
  BWBaseFeedManager::setMetadataForPodcastUuid(uuid, Value::string("hash"));
  BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(saved);

  // From sync (not forced) a podcast with saved episodes is only orphaned.
  lib.deleteFromSyncPodcastsWithUuids({uuid});
  // The change is polled for, because it may not have been made yet when the call from sync
  // returns.
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    bool orphaned = false;
    run([&] { orphaned = BWPodcast::podcastForUuid(*ctx, uuid).orphanedFromCloud(); });
    return orphaned;
  }));
  run([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
    // Orphaned means unsubscribed but still visible, with the placard flag set; hidden would hand
    // the podcast to the sweep.
    EXPECT_FALSE(p.subscribed());
    EXPECT_FALSE(p.hidden());
    EXPECT_TRUE(p.boolean("showPlacardForOrphanedFromCloud"));
  });

  sync().setSyncDirtyFlag(false);
  sync().setPlaylistSyncDirtyFlag(false);
  // The user's deletion goes through despite the saved episode. It drops the feed metadata and the
  // station settings at once, but only hides the podcast.
  lib.deletePodcastWithUuid(uuid);
  EXPECT_TRUE(sync().syncDirtyFlag());
  EXPECT_TRUE(sync().playlistSyncDirtyFlag());
  EXPECT_FALSE(BWBaseFeedManager::metadataForPodcastUuid(uuid));
  run([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
    EXPECT_TRUE(p.hidden());
    EXPECT_TRUE(p.playlistSettings().empty());
    auto stations = Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName, nullptr, {});
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_TRUE(BWPlaylist(stations[0]).needsUpdate());
    EXPECT_TRUE(BWPlaylist(stations[0]).settings().empty());
  });
  // Both episodes are still stored, since hiding touches no episode rows.
  EXPECT_EQ(count("BWEpisode"), 2u);

  lib.deleteHiddenPodcasts();
  ASSERT_TRUE(plat::testing::eventually([&] { return count("BWPodcast") == 0; }));
  // Waited for separately: the podcast's row being gone does not prove that the metadata file has
  // been written yet.
  ASSERT_TRUE(plat::testing::eventually([&] {
    struct stat st {};
    return ::stat((*BWConstants::cachesDirectory() + BWBaseFeedManager::kMetadataFileName).c_str(), &st) == 0;
  }));
  EXPECT_EQ(count("BWEpisode"), 0u);
  // Its theme goes with it; another podcast's stays.
  run([&] {
    EXPECT_FALSE(BWTheme::themeForUuid(*ctx, uuid));
    EXPECT_TRUE(BWTheme::themeForUuid(*ctx, "another podcast"));
  });
  EXPECT_TRUE(BWUpNextController::sharedInstance().episodeUuids().empty());
  // The station itself outlives the podcast and merely loses its episode from the list.
  run([&] { EXPECT_TRUE(BWPlaylist(Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName, nullptr, {})[0]).episodes().empty()); });
}

TEST_F(LibraryTest, DeletingHiddenPodcastsWithNoneStillWritesTheMetadata) {
  // The file is looked for straight after the call, without polling, so this variant must finish
  // its writing before it returns.
  lib.deleteHiddenPodcastsNow();
  struct stat st {};
  EXPECT_EQ(::stat((*BWConstants::cachesDirectory() + BWBaseFeedManager::kMetadataFileName).c_str(), &st), 0);
}

// A deletion forgets the feed hash in memory only. A process that ends before
// the next write leaves the hash in the file while the hidden podcast is in the
// store: the next run's sweep must drop it, or subscribing to the same feed
// again (the same uuid) finds its body "unchanged" and imports no episode.
TEST_F(LibraryTest, AFeedHashLeftInTheFileByAnEndedRunGoesWithItsHiddenPodcast) {
  std::string uuid, other;
  run([&] {
    uuid = bw_testing::makePodcast(*ctx, "http://127.0.0.1/h.xml", "H").uuid();
    other = bw_testing::makePodcast(*ctx, "http://127.0.0.1/k.xml", "K").uuid();
    save();
  });
  BWBaseFeedManager::setMetadataForPodcastUuid(uuid, Value::string("HASH"));
  BWBaseFeedManager::setMetadataForPodcastUuid(other, Value::string("KEPT"));
  // Both hashes must reach the file before the deletion, which then forgets one of them in memory
  // only.
  BWBaseFeedManager::saveSubscriptionMetadata();
  lib.deletePodcastWithUuid(uuid);

  BWBaseFeedManager::resetForTesting();  // the next run reads the file
  // Confirms the starting point: the hash really came back from the file, so its later absence is
  // the sweep's doing.
  ASSERT_TRUE(BWBaseFeedManager::metadataForPodcastUuid(uuid));
  lib.deleteHiddenPodcastsNow();
  EXPECT_EQ(count("BWPodcast"), 1u);
  // Forgets the memory copy again, so that the checks below read what the sweep wrote to the file.
  BWBaseFeedManager::resetForTesting();
  EXPECT_FALSE(BWBaseFeedManager::metadataForPodcastUuid(uuid));
  auto kept = BWBaseFeedManager::metadataForPodcastUuid(other);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->str(), "KEPT");
}

TEST_F(LibraryTest, EpisodeDeletionOrphansAndTheUsersMarks) {
  std::string kept, vendora, orphan, other;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/e.xml", "E");
    // A start value other than 0 makes it visible whether the dark state was reset or left alone.
    p.setInt64("darkCount", 7);
    BWEpisode a = bw_testing::makeEpisode(*ctx, p, "a", 10, 0);
    BWEpisode v = bw_testing::makeEpisode(*ctx, p, "v", 20, 1);
    v.setBoolean("fromVendora", true);
    BWEpisode o = BWEpisode::insertNewEpisode(*ctx);
    // No podcast has this uuid, which makes the episode an orphan for deleteOrphanedEpisodes.
    o.setString("podcastUuid", "gone");
    BWEpisode x = bw_testing::makeEpisode(*ctx, p, "x", 30, 2);
    kept = a.uuid(), vendora = v.uuid(), orphan = o.uuid(), other = x.uuid();
    save();
  });
  // Of the three uuids only the first is marked: the episode flagged fromVendora is passed over,
  // and the unknown uuid is ignored without stopping the rest.
  lib.markAsSaved(true, {kept, vendora, "missing"});
  run([&] {
    EXPECT_TRUE(BWEpisode::episodeForUuid(*ctx, kept).saved());
    EXPECT_FALSE(BWEpisode::episodeForUuid(*ctx, vendora).saved());
    EXPECT_FALSE(BWLibrary::canDeleteEpisode(BWEpisode::episodeForUuid(*ctx, kept)));
    EXPECT_TRUE(BWLibrary::canDeleteEpisode(BWEpisode::episodeForUuid(*ctx, vendora)));
  });
  lib.markAsSaved(false, {kept});
  run([&] { EXPECT_FALSE(BWEpisode::episodeForUuid(*ctx, kept).saved()); });

  // An unknown uuid resets no podcast's dark state.
  lib.setPlayedForUserActionOnEpisodeUuid(true, true, "missing");
  run([&] { EXPECT_EQ(BWPodcast::podcastForUuid(*ctx, BWEpisode::episodeForUuid(*ctx, kept).podcastUuid()).darkCount(), 7); });
  lib.setPlayedForUserActionOnEpisodeUuid(true, true, kept);
  run([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, kept);
    EXPECT_TRUE(e.isPlayed());
    EXPECT_EQ(e.playStateSource(), 1);
    EXPECT_EQ(e.podcast().darkCount(), 0);
    EXPECT_FALSE(ctx->hasChanges());
  });

  lib.deleteOrphanedEpisodes();
  // Four episodes were made; only the one whose podcast does not exist is gone.
  EXPECT_EQ(count("BWEpisode"), 3u);
  BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(other);
  // Taken after the episode was queued, so the difference below counts only what the deletion
  // announced.
  uint64_t announced = BWUpNextController::sharedInstance().announcements();
  lib.deleteEpisodeUuids({other, "missing"});
  EXPECT_EQ(count("BWEpisode"), 2u);
  EXPECT_TRUE(BWUpNextController::sharedInstance().episodeUuids().empty());
  EXPECT_EQ(BWUpNextController::sharedInstance().announcements(), announced + 1);  // one batch
}

// Unless forced, an episode the user saved and still has (in its feed, or
// downloaded) stays, in Up Next too; a forced deletion takes it.
TEST_F(LibraryTest, EpisodeDeletionSparesSavedEpisodesUnlessForced) {
  // The last field is the expected outcome. In the third row the episode is saved but neither in
  // its feed nor downloaded, so even an unforced deletion takes it.
  struct Case {
    const char* title;
    bool saved, feedDeleted, downloaded, forced, deleted;
  } cases[] = {
      {"saved in feed", true, false, false, false, false},
      {"saved and downloaded", true, true, true, false, false},
      {"saved, gone from the feed", true, true, false, false, true},
      {"not saved", false, false, true, false, true},
      {"saved in feed, forced", true, false, false, true, true},
      {"saved and downloaded, forced", true, true, true, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string uuid;
    run([&] {
      // The cases share one store, so the counter gives each its own feed address (spared1.xml,
      // spared2.xml and so on).
      const std::string feed = bw_testing::join({"http://127.0.0.1/spared", std::to_string(++n), ".xml"});
      BWPodcast p = bw_testing::makePodcast(*ctx, feed, c.title);
      BWEpisode e = bw_testing::makeEpisode(*ctx, p, c.title, 10, 0);
      e.setSaved(c.saved);
      e.setBoolean("feedDeleted", c.feedDeleted);
      // Setting the address is enough for the episode to count as downloaded here; the test
      // creates no such file.
      if (c.downloaded) e.setAssetURL("file:///tmp/episode.mp3");
      uuid = e.uuid();
      save();
    });
    BWUpNextController::sharedInstance().addEpisodeUuidToUpNext(uuid);
    lib.deleteEpisodeUuids({uuid}, c.forced);
    bool stored = false;
    run([&] { stored = static_cast<bool>(BWEpisode::episodeForUuid(*ctx, uuid)); });
    EXPECT_EQ(stored, !c.deleted) << c.title;
    const auto upNext = BWUpNextController::sharedInstance().episodeUuids();
    // Up Next must agree with the store: a spared episode is still queued exactly once, a deleted
    // one not at all.
    EXPECT_EQ(std::count(upNext.begin(), upNext.end(), uuid), c.deleted ? 0 : 1) << c.title;
  }
}

// A podcast's episodes all in a station (as an automatic station holds
// them) leave it in time linear in their number: the station's list was
// rewritten once per episode, so deleting 8 000 took 10 s (Release).
TEST_F(LibraryTest, DeletedEpisodesLeaveTheirStationsInLinearTime) {
  int round = 0;
  // Returns the lower of two timings, to damp noise from the machine. The parameter count and the
  // loop variable run hide the fixture's methods of the same names, hence this->run inside.
  auto cpuSeconds = [&](int count) {
    double best = 1e9;
    for (int run = 0; run < 2; ++run) {
      // The round number grows over all calls, which keeps feeds and titles distinct from those
      // that earlier rounds left in the store.
      const std::string tag = std::to_string(++round);
      std::vector<std::string> doomed;
      std::string kept, stationUuid;
      this->run([&] {
        BWPodcast p = bw_testing::makePodcast(*ctx, bw_testing::join({"http://127.0.0.1/d", tag, ".xml"}), "D");
        BWPodcast other = bw_testing::makePodcast(*ctx, bw_testing::join({"http://127.0.0.1/k", tag, ".xml"}), "K");
        std::vector<BWEpisode> list;
        for (int i = 0; i < count; ++i) {
          list.push_back(bw_testing::makeEpisode(*ctx, p, bw_testing::join({"d", tag, "-", std::to_string(i)}), i, 0));
          doomed.push_back(list.back().uuid());
          // One episode of another podcast sits in the middle of the station, so the deletion has
          // to take out entries on both sides of it and keep it.
          if (i == count / 2) list.push_back(bw_testing::makeEpisode(*ctx, other, bw_testing::join({"k", tag}), i, 0));
        }
        // For a count of 300, the loop pushes the doomed episode 150 at index 150 and the other
        // podcast's right after it, at index 151, which is count / 2 + 1.
        kept = list[static_cast<size_t>(count / 2 + 1)].uuid();
        BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
        station.setEpisodes(list);
        stationUuid = station.uuid();
        save();
      });
      // Only the deletion is timed; building the station and checking what is left stay outside
      // the measurement.
      best = std::min(best, plat::testing::bestThreadCpuSeconds(1, [&] {
        lib.deleteEpisodeUuids(std::set<std::string>(doomed.begin(), doomed.end()), true, true);
      }));
      this->run([&] {
        auto left = BWPlaylist::playlistForUuid(*ctx, stationUuid).episodes();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].uuid(), kept);
        EXPECT_FALSE(BWEpisode::episodeForUuid(*ctx, doomed.front()));
      });
    }
    return best;
  };
  // Ten times the episodes, about ten times the time (once per episode was
  // a hundred; the bound allows for a loaded machine).
  const double small = std::max(cpuSeconds(300), 1e-3);
  const double large = cpuSeconds(3'000);
  std::printf("%.4f s, %.4f s\n", small, large);
  EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
}

// A station's stored counts follow its list when episodes are deleted
// (the feed dropped them): no regeneration follows to correct them.
TEST_F(LibraryTest, DeletedEpisodesLeaveTheirStationsCounts) {
  std::string stationUuid, doomed;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/counted.xml", "C");
    BWEpisode gone = bw_testing::makeEpisode(*ctx, p, "c-gone", 1, 0);
    BWEpisode kept = bw_testing::makeEpisode(*ctx, p, "c-kept", 2, 0);
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setEpisodes({gone, kept});
    // Stores the count of 2 that the deletion must bring down; a station never counted would not
    // show the change.
    station.updateUnplayedCount();
    ASSERT_EQ(station.unplayedCount(), 2);
    stationUuid = station.uuid();
    doomed = gone.uuid();
    save();
  });
  lib.deleteEpisodeUuids({doomed}, false, true);
  run([&] {
    BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, stationUuid);
    ASSERT_EQ(station.episodes().size(), 1u);
    // Read without calling updateUnplayedCount again, so the 1 has to come from the deletion
    // itself.
    EXPECT_EQ(station.unplayedCount(), 1);
  });
}

TEST_F(LibraryTest, StationsGoWithTheirSettings) {
  run([&] {
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    BWPlaylist folder = BWPlaylist::insertNewPlaylist(*ctx);
    // Being a folder is the only thing that should save this playlist from the deletion below.
    folder.setIsFolder(true);
    s.setPodcasts({bw_testing::makePodcast(*ctx, "http://127.0.0.1/s.xml", "S")});
    save();
  });
  sync().setPlaylistSyncDirtyFlag(false);
  lib.deleteAllTopLevelStationsExcludingFolders();
  EXPECT_TRUE(sync().playlistSyncDirtyFlag());
  // The station is gone and the folder remains, and the settings count below shows that the
  // station's own settings went with it.
  EXPECT_EQ(count("BWPlaylist"), 1u);
  EXPECT_EQ(count("BWPodcastPlaylistSettings"), 1u);  // the folder's defaults
  lib.deleteAllPodcasts();
  run([&] { EXPECT_EQ(BWPodcast::countOfPodcasts(*ctx), 0u); });
}

TEST_F(LibraryTest, TextsSortsAndFreeSpace) {
  // Until an update date has been stored there is no text at all, rather than a text with an empty
  // date.
  EXPECT_EQ(lib.lastUpdatedDateString(), std::nullopt);
  EXPECT_EQ(lib.lastUpdatedDateAttributedString(), std::nullopt);
  BWUserDefaults::setDouble(BWConstants::kAllPodcastsLastUpdatedDate, 800000000);
  auto text = lib.lastUpdatedDateString();
  ASSERT_TRUE(text);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the formatted date open.
  EXPECT_EQ(text->rfind("Last Updated ", 0), 0u);
  EXPECT_TRUE(lib.lastUpdatedDateAttributedString());
  EXPECT_EQ(BWLibrary::sortDescriptorsForAllPodcasts().size(), 2u);
  EXPECT_FALSE(BWLibrary::currentPodcastSortDescriptors()[0].ascending);
  // The amount depends on the disk the test runs on, so only a nonzero result can be expected.
  EXPECT_GT(BWLibrary::freeSpace(), 0u);
}

}  // namespace
