/*
 * Checks how an episode's setters affect its other fields, and what its derived answers and
 * lookups return. The fixture saves one podcast with one episode, and the tests change them in run
 * blocks on the library's context. Within a test the steps build on each other, since the same
 * episode carries its play state, playhead and flags from one line to the next, so moving a line
 * can change what later ones expect. Some tests also use the user defaults, the network state or
 * files under the test's root, which they prepare themselves.
 */
#include "podcasts/Source/Classes/Database/BWEpisode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/clock/ManualClock.h"
#include "platform/plist/Plist.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/text/AttributedString.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/testing/RWUPPTestDevice.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWUPPMetadata.h"
#include "podcasts/Source/Classes/Database/BWUniversalPlaybackPositionDataSource.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;

class EpisodeTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    // The base class has to go first, because it provides the context used below.
    LibraryContextTest::SetUp();
    ctx->performAndWait([&] {
      podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/e.xml", "E");
      episode = bw_testing::makeEpisode(*ctx, podcast, "ep", plat::Clock::referenceNow() - 100, 0);
      // Saving here leaves the context without pending changes and gives the tests an episode that
      // is already stored.
      ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    });
  }
  BWPodcast podcast;
  BWEpisode episode;
};

TEST_F(EpisodeTest, ANewEpisodeIsUnplayedNewAndUnstamped) {
  run([&] {
    BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
    // In these tests play state 2 is unplayed, 1 partly played and 0 played.
    EXPECT_EQ(e.playState(), 2);
    EXPECT_FALSE(e.playStateManuallySet());
    EXPECT_EQ(e.playStateSource(), 2);
    EXPECT_TRUE(e.isNew());
    EXPECT_EQ(e.isNewSource(), 2);
    EXPECT_EQ(e.metadataTimestamp(), 0);
    EXPECT_TRUE(e.boolean("metadataFirstSyncEligible"));
    EXPECT_TRUE(e.boolean("sentNotification"));
    // With a podcast that wants notifications, a later one is not notified yet.
    podcast.setBoolean("notifications", true);
    BWEpisode f = BWEpisode::insertNewEpisode(*ctx);
    // A new episode starts with this flag true, as checked above, so it is cleared by hand before
    // the podcast is set. Otherwise the check after setPodcast could not show that the flag stays
    // false.
    f.setBoolean("sentNotification", false);
    f.setPodcast(podcast);
    EXPECT_FALSE(f.boolean("sentNotification"));
    EXPECT_EQ(f.podcastUuid(), podcast.uuid());
    EXPECT_FALSE(f.suppressAutoDownload());
    // An empty podcast handle detaches the episode: its podcast uuid is emptied and automatic
    // download is suppressed.
    f.setPodcast(BWPodcast());
    EXPECT_TRUE(f.podcastUuid().empty());
    EXPECT_TRUE(f.suppressAutoDownload());
  });
}

TEST_F(EpisodeTest, ThePlayStateMachine) {
  run([&] {
    // With a manual clock, time moves just when the test advances it, so a stamp can be compared
    // with the current time by equality.
    plat::ManualClock clock;
    episode.setPlayhead(100);
    // Unplayed to played keeps the playhead.
    episode.setPlayState(0, true, 1);
    EXPECT_EQ(episode.playhead(), 100);
    EXPECT_FALSE(episode.isNew());
    EXPECT_EQ(episode.date("lastUserMarkedAsPlayedDate"), plat::Clock::referenceNow());
    double stamped = episode.date("playStateLastModifiedDate");
    // The save clears the pending changes, so hasChanges below speaks for the repeated call alone.
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    // The same state, manually again: nothing changes.
    clock.advance(5.0);
    episode.setPlayState(0, true, 1);
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_EQ(episode.date("playStateLastModifiedDate"), stamped);
    // Not manually: re-stamped, and a played episode's playhead goes to 0.
    episode.setPlayState(0, false, 9);
    EXPECT_GT(episode.date("playStateLastModifiedDate"), stamped);
    EXPECT_EQ(episode.playhead(), 0);
    // The value saved from the other date serves here because both were written at the same frozen
    // instant. A change that is not manual leaves the user's own mark where it was.
    EXPECT_EQ(episode.date("lastUserMarkedAsPlayedDate"), stamped);
    // A user taking a played episode back clears the download suppression.
    episode.setBoolean("suppressAutoDownload", true);
    episode.setPlayState(2, false, 9);
    EXPECT_TRUE(episode.suppressAutoDownload());
    // The episode has to be played again before the manual call, so that this call too is a step
    // from played to unplayed. The two steps then differ in the manual argument and the source,
    // and the suppression is cleared in the second.
    episode.setPlayState(0, false, 9);
    episode.setPlayState(2, true, 1);
    EXPECT_FALSE(episode.suppressAutoDownload());
    // Partially played to played resets the playhead; every change clears
    // the back catalogue mark.
    episode.setPlayhead(50);
    // Starting from state 1 makes the difference: going from 2 to 0 above kept the playhead at
    // 100, while going from 1 to 0 drops it from 50 to 0.
    episode.setPlayState(1, false, 9);
    episode.setBoolean("backCatalog", true);
    episode.setPlayState(0, true, 6);
    EXPECT_EQ(episode.playhead(), 0);
    EXPECT_FALSE(episode.backCatalog());
    EXPECT_EQ(episode.playStateSource(), 6);
    episode.setBoolean("backCatalog", true);
    EXPECT_TRUE(episode.isBackCatalogItem());
    EXPECT_TRUE(episode.isVisuallyPlayed());
  });
}

TEST_F(EpisodeTest, PlayheadStepsEndOfTrackAndResuming) {
  run([&] {
    episode.setPlayhead(100.0f);
    // A move of less than half a second is ignored: 100.4 is 0.4 away and leaves 100, while 100.5
    // is exactly 0.5 away and is taken.
    episode.setPlayhead(100.4f);
    EXPECT_EQ(episode.playhead(), 100.0f);
    episode.setPlayhead(100.5f);
    EXPECT_EQ(episode.playhead(), 100.5f);
    episode.setPlayhead(0.3f);
    // Zero is exempt from the half-second step: it is only 0.3 away from the current playhead and
    // is still taken, so a rewind to the start is not lost.
    episode.setPlayhead(0);
    EXPECT_EQ(episode.playhead(), 0);
    // The expected ends fit the larger of 0.9f times the duration and the duration less 60
    // seconds. For 300 that is about 270 against 240, and the float factor makes it 269.99999…;
    // for 3600 it is 3240 against 3540. A duration of 0 gives 0, not a negative end.
    struct Case {
      double duration, end;
    } cases[] = {{300, 269.9999928474426}, {3600, 3540}, {0, 0}};
    for (const auto& c : cases) {
      episode.setDuration(c.duration);
      EXPECT_DOUBLE_EQ(episode.endOfTrack(), c.end) << c.duration;
    }
    // Without a known duration the playhead of 5 is not resumable; the same playhead becomes
    // resumable once the duration is 600.
    episode.setDuration(0);
    episode.setPlayhead(5);
    EXPECT_FALSE(episode.isPlayheadResumable());
    episode.setDuration(600);
    EXPECT_TRUE(episode.isPlayheadResumable());
    // The field is written directly, without going through setPlayhead. A playhead of 0.05 is
    // above zero but still too near the start to resume.
    episode.setReal("playhead", 0.05f);
    EXPECT_FALSE(episode.isPlayheadResumable());
    // The playhead is held as a float, so the expected value has to widen 0.05f. The double 0.05
    // differs from it by about 7e-10, far more than this comparison tolerates.
    EXPECT_DOUBLE_EQ(episode.timeRemaining(), 600 - static_cast<double>(0.05f));
    double t = episode.metadataTimestamp();
    episode.setPlayCount(0);
    EXPECT_EQ(episode.metadataTimestamp(), t);
    episode.incremementPlayCount();
    EXPECT_EQ(episode.playCount(), 1);
  });
}

TEST_F(EpisodeTest, SettersWithSideEffects) {
  run([&] {
    int64_t source = episode.isNewSource();
    // The episode is already new, so the call changes nothing and the source 4 is not recorded.
    episode.setNew(true, 4);
    EXPECT_EQ(episode.isNewSource(), source);
    // This type is stored under another name: "public.video" reads back as "public.movie".
    episode.setUti("public.video");
    EXPECT_EQ(episode.uti(), "public.movie");
    EXPECT_TRUE(episode.isVideo());
    EXPECT_TRUE(episode.isAudio());  // set earlier, not cleared
    episode.setPersistentID(9);
    episode.setAssetURL("file:///m.mp3");
    EXPECT_TRUE(episode.suppressAutoDownload());
    EXPECT_EQ(episode.persistentID(), 9);
    EXPECT_TRUE(episode.isDownloaded());
    episode.setDate("downloadDate", 5);
    // Taking the asset URL away undoes the download as a whole: the persistent ID and the download
    // date go back to 0 with it. Both were given other values above so that the reset shows.
    episode.setAssetURL(std::nullopt);
    EXPECT_EQ(episode.persistentID(), 0);
    EXPECT_EQ(episode.date("downloadDate"), 0);
    EXPECT_FALSE(episode.isDownloaded());
    // The identifier reads back without its 1,000,000,000,000, which leaves 42.
    episode.setStoreTrackId(1000000000042);
    EXPECT_EQ(episode.storeTrackId(), 42);
    // The tags make the setter mark the description as HTML, and both the plain text and the
    // styled rendition come out without them.
    episode.setItemDescription("<p>Hello <b>there</b></p>");
    EXPECT_TRUE(episode.boolean("itemDescriptionHasHTML"));
    EXPECT_EQ(episode.bestDescription(), "Hello there");
    auto rendition = episode.lazyDescriptionWithHTML(true);
    ASSERT_TRUE(rendition);
    EXPECT_EQ(rendition->utf8(), "Hello there");
  });
  // Stored through another context and merged back.
  run([&] {
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    ctx->refreshObject(episode.object(), false);
    auto stored = episode.itemDescriptionWithHTML();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->utf8(), "Hello there");
  });
}

// The styled rendition comes back as it was stored, and in time linear in
// its runs: a feed description's tags make tens of thousands of them.
TEST_F(EpisodeTest, AStoredRenditionIsReadBackWholeInTimeLinearInItsRuns) {
  using plat::Value;
  const plat::text::Attributes bold{{plat::text::kEmphasisAttributeName, Value::string("bold")}};
  // "x" runs, plain and bold in turn, then a "tail" no run names.
  auto archive = [&](size_t count, bool outOfOrder) {
    std::vector<plat::ValueRef> runs;
    // Run i covers the single character at i, and the odd ones are bold. Neighbours therefore
    // differ in their attributes, so joining equal neighbours could not lower the number of runs.
    for (size_t i = 0; i < count; ++i)
      runs.push_back(Value::dictionary({{"location", Value::int64(static_cast<int64_t>(i))},
                                        {"length", Value::int64(1)},
                                        {"attributes", Value::dictionary(i % 2 ? bold : plat::text::Attributes{})}}));
    // Swapping the first two puts location 1 before location 0. The reader has to place runs by
    // their location, not by their order in the list.
    if (outOfOrder) std::swap(runs[0], runs[1]);
    auto root = Value::dictionary({{"text", Value::string(std::string(count, 'x') + "tail")},
                                   {"runs", Value::array(std::move(runs))}});
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
    return Value::data(std::move(bytes));
  };
  run([&] {
    for (bool outOfOrder : {false, true}) {
      SCOPED_TRACE(outOfOrder);
      episode.setValue("itemDescriptionWithHTML", archive(4, outOfOrder));
      auto s = episode.itemDescriptionWithHTML();
      ASSERT_TRUE(s);
      EXPECT_EQ(s->utf8(), "xxxxtail");
      const auto runs = s->runs();
      // Four stored runs cover "xxxx", and the unnamed "tail" comes back as a fifth one with no
      // attributes, starting at 4.
      ASSERT_EQ(runs.size(), 5u);
      for (size_t i = 0; i < 4; ++i) {
        auto emphasis = runs[i].attributes.find(plat::text::kEmphasisAttributeName);
        EXPECT_EQ(emphasis != runs[i].attributes.end() && emphasis->second->str() == "bold", i % 2 == 1) << i;
      }
      EXPECT_EQ(runs[4].range.location, 4u);
      EXPECT_TRUE(runs[4].attributes.empty());
    }
    // Ten times the runs, about ten times the time (laying each over the
    // text was a hundred; the bound allows for a loaded machine).
    auto cpuSeconds = [&](size_t count) {
      // The archive is built and stored outside the timed function, so the figure covers reading
      // back alone. The best of three runs is taken to keep out disturbances.
      episode.setValue("itemDescriptionWithHTML", archive(count, false));
      return plat::testing::bestThreadCpuSeconds(3, [&] {
        auto s = episode.itemDescriptionWithHTML();
        EXPECT_TRUE(s && s->runs().size() == count + 1);
      });
    };
    // The floor of a millisecond keeps a very fast small run from making the limit unreasonably
    // tight: the large run is allowed at least 30 milliseconds.
    const double small = std::max(cpuSeconds(2'000), 1e-3);
    const double large = cpuSeconds(20'000);
    EXPECT_LT(large, 30 * small) << small << " s, " << large << " s";
  });
}

TEST_F(EpisodeTest, ADownloadManagerFileIsFoundByItsURLsPath) {
  // The download manager keeps a file URL: a name with a blank is escaped in it.
  const std::string file = library.root.path("/var/mobile/Media/Episode 1.mp3");
  // A real file is needed, because a path counts as a download just when something exists there.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file) << "media";
  const std::string escaped = library.root.path("/var/mobile/Media/Episode%201.mp3");
  // The cases cover the escaped file URL, which has to be unescaped to reach the file, the plain
  // path with its blank, a URL with an extra "x" that names no file, and an empty string.
  struct Case {
    std::string stored;
    bool downloaded;
  } cases[] = {{bw_testing::join({"file://", escaped}), true},
               {file, true},
               {bw_testing::join({"file://", escaped, "x"}), false},
               {"", false}};
  run([&] {
    for (const auto& c : cases) {
      episode.setString("downloadManagerPath", c.stored);
      EXPECT_EQ(episode.isDownloaded(), c.downloaded) << c.stored;
      // When the file is there, the stored string is returned exactly as it was kept, escaped or
      // not; otherwise the episode falls back to its enclosure URL.
      EXPECT_EQ(episode.bestUrl(), c.downloaded ? c.stored : episode.enclosureURL()) << c.stored;
    }
  });
}

TEST_F(EpisodeTest, ExplicitEpisodesAreRestrictedUnlessExplicitlyAllowed) {
  run([&] {
    episode.setBoolean("explicit", true);
    // Of the three answers just 1 lifts the restriction. Both 2 and 0 keep it, and so does a
    // missing setting, checked after the loop.
    for (auto [answer, restricted] : {std::pair<int, bool>{1, false}, {2, true}, {0, true}}) {
      BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, answer);
      EXPECT_EQ(episode.isRestricted(), restricted) << answer;
    }
    BWUserDefaults::removeObject(BWEpisode::kExplicitContentRestrictionKey);
    EXPECT_TRUE(episode.isRestricted());
    EXPECT_EQ(episode.reasonForNotPlayable(), 1);
    episode.setBoolean("explicit", false);
    // The episode's own flag is off at this point, so the explicit mark has to come from its
    // podcast.
    podcast.setIsExplicit(true);
    EXPECT_TRUE(episode.isExplicit());
    EXPECT_FALSE(BWEpisode::isSaveSupported());
  });
}

// Only an episode of the feed with media to fetch, not yet fetched and not restricted, is offered for download, and
// only while the network is there.
TEST_F(EpisodeTest, AnEpisodeIsDownloadableOnlyWithMediaToFetchAndTheNetwork) {
  // The network has to be reachable before the table is worked through. Without it no episode
  // would be downloadable, and the false cases would pass for the wrong reason.
  ASSERT_TRUE(plat::testing::runMainUntil([] { return BWReachability::sharedInstance().isReachable(); }));
  // Answer 2 keeps explicit episodes restricted, which the "restricted" case depends on.
  BWUserDefaults::setInteger(BWEpisode::kExplicitContentRestrictionKey, 2);
  struct Case {
    const char* name;
    std::function<void(const BWEpisode&)> change;
    bool downloadable;
  };
  // The first case changes nothing and shows that the episode is downloadable to begin with. The
  // others take away one condition at a time, so a failure points at the condition named.
  const Case cases[] = {
      {"of the feed", [](const BWEpisode&) {}, true},
      {"external", [](const BWEpisode& e) { e.setBoolean("externalType", true); }, false},
      {"downloaded", [](const BWEpisode& e) { e.setAssetURL("file:///media/ep.mp3"); }, false},
      {"restricted", [](const BWEpisode& e) { e.setBoolean("explicit", true); }, false},
      {"gone from the feed", [](const BWEpisode& e) { e.setBoolean("feedDeleted", true); }, false},
      {"without media", [](const BWEpisode& e) { e.setEnclosureURL(""); }, false},
  };
  run([&] {
    for (const Case& c : cases) {
      // The cases work on an episode of their own, deleted at the end of the pass, so one case's
      // change cannot decide the next.
      BWEpisode e = bw_testing::makeEpisode(*ctx, podcast, c.name, plat::Clock::referenceNow() - 50, 1);
      c.change(e);
      EXPECT_EQ(e.isDownloadable(), c.downloadable) << c.name;
      ctx->deleteObject(e.object());
    }
  });
  // The setting lives in the user defaults, outside the library, so it is removed by hand.
  BWUserDefaults::removeObject(BWEpisode::kExplicitContentRestrictionKey);
}

TEST_F(EpisodeTest, LookupsByIdentifierEnclosureAndId) {
  run([&] {
    episode.setString("metadataIdentifier", "Café-Feed|Guid");
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    // The lookup ignores case and accents: "Café-Feed|Guid" is found as "cafe-feed|guid".
    EXPECT_EQ(BWEpisode::episodeWithMetadataIdentifier("cafe-feed|guid", *ctx), episode);
    EXPECT_EQ(BWEpisode::episodeWithEnclosureURL("http://127.0.0.1/ep.mp3", *ctx), episode);
    EXPECT_FALSE(BWEpisode::episodeWithEnclosureURL("http://127.0.0.1/none.mp3", *ctx));
    EXPECT_EQ(BWEpisode::episodeForUuid(*ctx, episode.uuid()), episode);
    EXPECT_TRUE(episode.isLatestEpisodeInPodcast());
    // The ID has to be taken while the object exists. After the deletion is saved, looking it up
    // gives an empty episode.
    auto id = episode.objectID();
    ctx->deleteObject(episode.object());
    ASSERT_TRUE(Ops::saveInCurrentBlock(*ctx));
    EXPECT_FALSE(BWEpisode::existingEpisodeWithID(*ctx, id));
  });
  // An unknown episode uuid gives no value at all, which is different from an empty podcast uuid.
  EXPECT_EQ(BWPodcast::podcastUuidForEpisodeUuid("missing"), std::nullopt);
}

TEST_F(EpisodeTest, APlayPositionRecordAppliesWhenTheIdentifierFirstAppears) {
  run([&] {
    BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
    // The digest of the feed URL followed by the guid.
    RWUPPTest::Item item;
    item.values[RWUniversalPlaybackPositionMetadata::kPropertyEntityType] = plat::Value::int64(3);
    item.values[RWUniversalPlaybackPositionMetadata::kPropertyPodcastURL] = plat::Value::string("http://127.0.0.1/e.xml");
    item.values[RWUniversalPlaybackPositionMetadata::kPropertyPodcastGUID] = plat::Value::string("guid-late");
    std::string id = RWUniversalPlaybackPositionMetadata::keyValueStoreItemIdentifierForItem(item).value_or("");
    ASSERT_EQ(id.size(), 32u);
    // Partly played: played flag set, no play count.
    RWUniversalPlaybackPositionMetadata record{id, 500, 42, 0, true};
    // The record is stored before the episode has an identifier. It can therefore reach the
    // episode only when the identifier appears, which is the moment under test.
    BWUPPMetadata::createOrUpdateUPPMetadataFromUPPRecord(record, *ctx);
    // With the timestamp at 0, the record's 500 is the newer one.
    e.setDate("metadataTimestamp", 0);
    e.setPodcast(podcast);
    // The guid comes last because the identifier is made from the feed URL and the guid together.
    // Setting it completes the pair, and the waiting record is applied at once: playhead 42,
    // timestamp 500.
    e.setGuid("guid-late");
    EXPECT_EQ(e.metadataIdentifier(), id);
    EXPECT_EQ(e.playhead(), 42);
    // The played flag with a play count of 0 means partly played, so the state is 1 and not 0.
    EXPECT_EQ(e.playState(), 1);
    EXPECT_EQ(e.metadataTimestamp(), 500);
    EXPECT_FALSE(e.boolean("metadataFirstSyncEligible"));
  });
}

}  // namespace
