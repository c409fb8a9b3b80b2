/*
 * Exercises BWPodcast on a library context: insertion, defaults, flags, the dark rule, navigation,
 * lookups, artwork and deletion. Work on managed objects happens inside run, and save comes before
 * steps that another context or the store has to see. The sync flag, user defaults, image store
 * and downloader are shared, so tests bring them to a known state first; a sync flag cleared just
 * before a call shows that the call itself set it.
 */
#include "podcasts/Source/Classes/Database/BWPodcast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Database/BWCategory.h"
#include "podcasts/Source/Classes/Database/BWEpisodeSyncProcessor.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

using Ops = ManagedObjectContextBWAdditions;
using plat::Value;

using PodcastTest = bw_testing::LibraryContextTest;

TEST_F(PodcastTest, ANewPodcastFollowsTheDefaultsAndAKnownFeedIsShownAgainUnchanged) {
  run([&] {
    BWPodcast p = BWPodcast::insertNewPodcast(*ctx, true, "http://127.0.0.1/a.xml", "A", "Au", "Pr", std::string("News"),
                                              "http://127.0.0.1/a.png", "<b>About</b> A");
    save();
    EXPECT_EQ(p.uuid().size(), 36u);
    // Following the default is stored as 4294967295 in these 64-bit settings, but as 2147483647 in
    // the auto-download type, which is read as 32 bits.
    EXPECT_EQ(p.int64("updateInterval"), 4294967295);
    EXPECT_EQ(p.deletePlayedEpisodes(), 4294967295);
    EXPECT_EQ(p.episodeLimit(), 4294967295);
    EXPECT_EQ(p.autoDownloadType(), 2147483647);
    EXPECT_EQ(p.int64("flags"), 1 | 8);
    // The date is stored as zero, not left null. Zero lies before the bound that
    // predicateForUpdateInterval computes, so a new podcast is due for an update at once.
    EXPECT_TRUE(p.value("updatedDate")->is(plat::Kind::Date));
    EXPECT_EQ(p.updatedDate(), 0);
    EXPECT_EQ(p.sortOrder(), 0);
    EXPECT_EQ(p.bestDescription(), "About A");
    // The application defaults apply: registered values.
    EXPECT_TRUE(p.deletePlayedEpisodesResolvedValue());
    EXPECT_EQ(p.episodeLimitResolvedValue(), 0);
    EXPECT_EQ(p.autoDownloadResolvedValue(), 3);
    // The category went in as "News" and is found as "news": the lookup does not depend on case.
    BWCategory news = BWCategory::categoryForName("news", *ctx, false);
    ASSERT_TRUE(news);
    EXPECT_EQ(news.podcastUuids(), std::vector<std::string>{p.uuid()});

    // Gives the podcast a moved feed, a hidden state and its own limit, to show which of them a
    // second insertion changes.
    p.setUpdatedFeedURL("http://127.0.0.1/moved.xml");
    p.setHidden(true);
    p.setInt64("episodeLimit", 3);
    save();
    BWSyncController::sharedInstance().setSyncDirtyFlag(false);
    // The key is built from the original feed address, while the insertion below passes the moved
    // one. The entry must still go.
    BWUserDefaults::setObject("playState:http://127.0.0.1/a.xml", Value::string("7"));
    // The moved address finds the existing podcast, so no second one is made. It is shown again,
    // but keeps its title and limit, and stays subscribed although false is passed here.
    BWPodcast again = BWPodcast::insertNewPodcast(*ctx, false, "http://127.0.0.1/moved.xml", "Other", "", "", std::nullopt, "", "");
    EXPECT_EQ(again, p);
    EXPECT_FALSE(again.hidden());
    EXPECT_EQ(again.title(), "A");
    EXPECT_EQ(again.episodeLimit(), 3);
    EXPECT_TRUE(again.subscribed());
    EXPECT_TRUE(BWSyncController::sharedInstance().syncDirtyFlag());
    EXPECT_FALSE(BWUserDefaults::objectForKey("playState:http://127.0.0.1/a.xml"));
  });
}

TEST_F(PodcastTest, SentinelsAreExactAndDefaultsResolveAsTheirTablesSay) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/s.xml", "S");
    // In 32 bits, -1 and 4294967295 have the same pattern. The setting must be compared in 64
    // bits, or this -1 would be taken for the default and resolve to 0.
    p.setInt64("episodeLimit", -1);
    EXPECT_EQ(p.episodeLimitResolvedValue(), -1);
    p.setDeletePlayedEpisodes(0);
    EXPECT_FALSE(p.deletePlayedEpisodesResolvedValue());
  });
  EXPECT_EQ(BWPodcast::timeIntervalForUpdate(-1), 0);
  EXPECT_EQ(BWPodcast::timeIntervalForUpdate(0), 3600);
  EXPECT_EQ(BWPodcast::timeIntervalForUpdate(3), 604800);
  // The sentinel goes through the user default: six hours as registered, one day once the default
  // is set to 2.
  EXPECT_EQ(BWPodcast::timeIntervalForUpdate(4294967295), 21600);
  BWUserDefaults::setInteger("BWPodcastUpdateIntervalDefault", 2);
  EXPECT_EQ(BWPodcast::timeIntervalForUpdate(4294967295), 86400);
  // A default that is itself the sentinel means the registered default.
  BWUserDefaults::setInteger("BWPodcastUpdateIntervalDefault", 4294967295);
  EXPECT_EQ(BWPodcast::timeIntervalForUpdate(4294967295), 21600);
  // The fraction is cut off, not rounded: 3.9 gives 3.
  BWUserDefaults::setDouble("BWPodcastAutoDownloadStateDefaultKey", 3.9);
  EXPECT_EQ(BWPodcast::autoDownloadDefaultValue(), 3);
}

// The person's remove-played setting is stored at once; turning removal on takes the placard that offers it away.
TEST_F(PodcastTest, TheRemovePlayedSettingIsSavedAndTurningItOnTakesThePlacardAway) {
  struct Case {
    int64_t before, after;
    bool placard;
  };
  // The placard is showing at the start of each case. Only the change from 0 to 1 takes it away;
  // storing 1 over 1 turns nothing on, so it stays.
  const Case cases[] = {{0, 1, false}, {1, 0, true}, {0, 0, true}, {1, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after));
    std::string uuid;
    run([&] {
      BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/placard.xml", "Placard");
      p.setDeletePlayedEpisodes(c.before);
      p.setBoolean("showPlacardForRemovePlayedEpisodes", true);
      uuid = p.uuid();
      save();
    });
    // Called outside run with nothing but the uuid: the setter has to find the podcast and save
    // the change without help from this test's context.
    BWPodcast::setRemovePlayedEpisodesSetting(c.after, uuid);
    run([&] {
      BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid);
      ASSERT_TRUE(p);
      // Drops the values this context still holds. Without it the checks could read the state from
      // before the setter ran instead of what was saved.
      ctx->refreshObject(p.object(), false);
      EXPECT_EQ(p.deletePlayedEpisodes(), c.after);
      EXPECT_EQ(p.boolean("showPlacardForRemovePlayedEpisodes"), c.placard);
      // The next case uses the same feed address and must start from a new podcast, not from this
      // one.
      ctx->deleteObject(p.object());
      save();
    });
  }
}

TEST_F(PodcastTest, AnAutoDownloadDefaultOutsideThirtyTwoBitsIsSaturatedAndNaNIsZero) {
  // Casting a double outside the 32-bit range, or NaN, to an integer is undefined in C++, so these
  // inputs must be handled before the cast. Values in range are cut toward zero: -2.5 gives -2.
  const struct {
    double stored;
    int32_t expected;
  } cases[] = {{1e10, INT32_MAX}, {-1e10, INT32_MIN}, {std::nan(""), 0}, {-2.5, -2}};
  for (const auto& c : cases) {
    BWUserDefaults::setDouble("BWPodcastAutoDownloadStateDefaultKey", c.stored);
    EXPECT_EQ(BWPodcast::autoDownloadDefaultValue(), c.expected) << c.stored;
  }
  // Puts the default back to 3, which the first test expects, so that -2.5 does not stay behind in
  // the shared defaults.
  BWUserDefaults::setDouble("BWPodcastAutoDownloadStateDefaultKey", 3);
}

TEST_F(PodcastTest, FlagWritersStoreOnlyChangedBitsButStillMarkStationsAndSync) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/f.xml", "F");
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setPodcasts({p});
    save();
    // The station and its settings object carry separate marks. Both are cleared and saved, so
    // that finding them set again can only be due to the flag writer.
    station.setNeedsUpdate(false);
    station.settings().front().setFlag(BWPodcastPlaylistSettings::kNeedsUpdateFlag, false);
    save();
    BWSyncController::sharedInstance().setSyncDirtyFlag(false);
    // The podcast already has this value, so the flags are not written, yet the stations and the
    // sync flag are marked all the same. Callers that want no rebuild must compare first, as
    // updateSettingsForPodcast does.
    p.setSortAscending(false);
    EXPECT_FALSE(p.object()->changedKeys().count("flags"));
    EXPECT_TRUE(station.needsUpdate());
    EXPECT_TRUE(station.settings().front().needsUpdate());
    EXPECT_TRUE(BWSyncController::sharedInstance().syncDirtyFlag());
    p.setIsExplicit(true);
    EXPECT_EQ(p.int64("flags"), 1 | 8 | 256);
    p.setAuthenticatedDark(true);
    EXPECT_TRUE(p.isDark());
  });
}

TEST_F(PodcastTest, TheDarkRuleComparesStrictlyAndResetTouchesThePodcast) {
  // Time moves only through advance here, so the age of the touch date is exact.
  plat::ManualClock clock;
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/d.xml", "D");
    p.setInt64("darkCount", 5);
    // 3888000 seconds are 45 days. At exactly that age the podcast is not yet dark; half a second
    // more makes it so.
    p.setDate("lastTouchDate", plat::Clock::referenceNow() - 3888000);
    EXPECT_FALSE(p.isPastFeedDark());
    clock.advance(0.5);
    EXPECT_TRUE(p.isPastFeedDark());
    EXPECT_TRUE(p.isDark());
    // The count and the date are unchanged: the subscription alone decides here, since the rule
    // holds for subscribed podcasts only.
    p.setSubscribed(false);
    EXPECT_FALSE(p.isPastFeedDark());
    p.setSubscribed(true);
    BWSyncController::sharedInstance().setSyncDirtyFlag(false);
    p.resetGoDark();
    EXPECT_TRUE(BWSyncController::sharedInstance().syncDirtyFlag());
    EXPECT_EQ(p.darkCount(), 0);
    EXPECT_EQ(p.lastTouchDate(), plat::Clock::referenceNow());
    EXPECT_FALSE(p.isDark());
    // Below the limit: touched, not marked for sync.
    p.setInt64("darkCount", 2);
    BWSyncController::sharedInstance().setSyncDirtyFlag(false);
    p.resetGoDark();
    EXPECT_FALSE(BWSyncController::sharedInstance().syncDirtyFlag());
    EXPECT_EQ(p.darkCount(), 0);
    p.setLastDatePlayed(100);
    // The last played date only moves forward, so the earlier 50 is ignored and 100 stays.
    p.setLastDatePlayed(50);
    EXPECT_EQ(p.lastDatePlayed(), 100);
  });
}

TEST_F(PodcastTest, NavigationResumesOrMovesOnInPlayOrder) {
  run([&] {
    double now = plat::Clock::referenceNow();
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/n.xml", "N");
    // Removal of played episodes is on by default. It is turned off here because an episode is
    // marked played further down.
    p.setDeletePlayedEpisodes(0);
    BWEpisode e1 = bw_testing::makeEpisode(*ctx, p, "one", now - 3000, 2);
    BWEpisode e2 = bw_testing::makeEpisode(*ctx, p, "two", now - 2000, 1);
    // Has the same publication date as "two", so either may come first. The checks below accept
    // both or compare dates instead of episodes.
    BWEpisode e2b = bw_testing::makeEpisode(*ctx, p, "two-b", now - 2000, 1);
    BWEpisode e3 = bw_testing::makeEpisode(*ctx, p, "three", now - 1000, 0);
    save();
    e3.setLastDatePlayed(now - 10);
    // Part of the way through, the most recently played episode is itself the one to resume.
    e3.setPlayhead(120);
    EXPECT_EQ(p.mostRecentlyPlayedEpisode(), e3);
    EXPECT_EQ(p.episodeToResume(), e3);
    // At its end: the next user episode in play order (newest to oldest).
    e3.setPlayhead(590);
    BWEpisode next = p.episodeToResume();
    EXPECT_TRUE(next == e2 || next == e2b);
    // Same publication date never follows each other.
    EXPECT_EQ(p.userEpisodeAfterEpisode(e2), e1);
    EXPECT_EQ(p.newestEpisode(), e3);
    EXPECT_EQ(p.oldestEpisode(), e1);
    e3.setPlayed(true, true, 1);
    // With "three" played, the newest unplayed date is the one the twins share.
    EXPECT_EQ(p.newestEpisodeNotPlayed().pubDate(), now - 2000);
    // Reversing the order makes the episode after the oldest one a newer one, where before nothing
    // older could follow it.
    p.setPlaybackNewestToOldest(false);
    EXPECT_EQ(p.userEpisodeAfterEpisode(e1).pubDate(), now - 2000);
    save();
    EXPECT_EQ(p.newestEpisodeUuid(), e3.uuid());
  });
}

TEST_F(PodcastTest, LookupsByFeedUrlUuidAndTheNextListPosition) {
  run([&] {
    BWPodcast a = bw_testing::makePodcast(*ctx, "http://127.0.0.1/1.xml", "1");
    BWPodcast b = bw_testing::makePodcast(*ctx, "http://127.0.0.1/2.xml", "2");
    BWPodcast c = bw_testing::makePodcast(*ctx, "http://127.0.0.1/3.xml", "3");
    BWPodcast n = bw_testing::makePodcast(*ctx, "http://127.0.0.1/4.xml", "4", false);
    EXPECT_EQ(a.sortOrder(), 0);
    EXPECT_EQ(b.sortOrder(), 1);
    // Subscribed and unsubscribed podcasts are numbered apart, so the first unsubscribed one
    // starts at 0 again.
    EXPECT_EQ(n.sortOrder(), 0);
    b.setSortOrder(3);
    c.setSortOrder(7);
    n.setSortOrder(40);
    c.setHidden(true);
    b.setUpdatedFeedURL("http://127.0.0.1/2-moved.xml");
    save();
    // The next position is one past the highest in use, and hidden podcasts count: the hidden one
    // at 7 gives 8, not 4.
    EXPECT_EQ(BWPodcast::nextSortOrderForSubscribedPodcasts(*ctx), 8);
    EXPECT_EQ(BWPodcast::nextSortOrderForNotSubscribedPodcasts(*ctx), 41);
    // After a move both the new and the original address lead to the same podcast.
    EXPECT_EQ(BWPodcast::podcastForFeedUrl(*ctx, "http://127.0.0.1/2-moved.xml"), b);
    EXPECT_EQ(BWPodcast::podcastForFeedUrl(*ctx, "http://127.0.0.1/2.xml"), b);
    EXPECT_FALSE(BWPodcast::podcastForFeedUrl(*ctx, ""));
    EXPECT_EQ(BWPodcast::podcastForUuid(*ctx, a.uuid()), a);
    // Four podcasts were made; the hidden one is left out of the count, though not of the
    // positions above.
    EXPECT_EQ(BWPodcast::countOfPodcasts(*ctx), 3u);
    EXPECT_EQ(BWPodcast::valueForProperty(*ctx, "title", a.uuid())->str(), "1");
    EXPECT_EQ(BWPodcast::dictionaryWithProperties(*ctx, {"feedURL"}, a.uuid())->entry("feedURL")->str(), "http://127.0.0.1/1.xml");
    EXPECT_FALSE(BWPodcast::latestEpisodeUuidForPodcastUuid(a.uuid(), *ctx));
  });
  EXPECT_FALSE(BWPodcast::podcastUuidForEpisodeUuid(""));
}

TEST_F(PodcastTest, ArtworkComesFromTheImageStoreOrIsRequested) {
  std::string uuid;
  run([&] {
    uuid = bw_testing::makePodcast(*ctx, "http://127.0.0.1/art.xml", "Art").uuid();
    save();
  });
  auto& downloader = BWImageDownloader::sharedInstance();
  // Empties the shared downloader, so that the request found below comes from this test.
  downloader.takeRequests();
  bool placeholder = false;
  // With no image stored, the call reports a placeholder at once and the download request follows
  // on its own time, hence the polling below.
  BWPodcast::artworkForPodcastUuid(uuid, 60, 60, &placeholder);
  EXPECT_TRUE(placeholder);
  std::vector<BWImageDownloader::Request> requests;
  ASSERT_TRUE(plat::testing::eventually([&] {
    requests = downloader.takeRequests();
    return !requests.empty();
  }));
  EXPECT_EQ(requests[0].url, "http://127.0.0.1/art.png");
  EXPECT_EQ(requests[0].podcastUuid, uuid);
  EXPECT_TRUE(requests[0].userInitiated);
  EXPECT_FALSE(requests[0].useBackgroundFetch);
  // Stored under the podcast's uuid at 120 by 120, the image also serves the 60 by 60 request, and
  // no placeholder is reported.
  BWImageStore::defaultStore()->addImage(plat::image::Image::make(*plat::image::Bitmap::make(120, 120)), uuid);
  auto image = BWPodcast::artworkForPodcastUuid(uuid, 60, 60, &placeholder);
  EXPECT_FALSE(placeholder);
  ASSERT_TRUE(image);
  // An address that cannot be used is dropped before it becomes a request.
  downloader.downloadImageUrl("not a url", uuid, true, false);
  EXPECT_TRUE(downloader.takeRequests().empty());
}

TEST_F(PodcastTest, AnotherContextsDeletionLeavesNoPodcastForItsId) {
  plat::objectgraph::ObjectID id;
  run([&] {
    id = bw_testing::makePodcast(*ctx, "http://127.0.0.1/x.xml", "X").objectID();
    save();
  });
  auto other = BWDB::sharedInstance().privateQueueContext();
  other->performAndWait([&] {
    // The podcast is deleted through a second context, while the first one has already worked with
    // the same object. The save is what carries the deletion to the store.
    other->deleteObject(BWPodcast::existingPodcastWithID(*other, id).object());
    ASSERT_TRUE(Ops::saveInCurrentBlock(*other));
  });
  run([&] {
    // An id that was once valid must give an empty podcast, not an object whose row is gone. An
    // empty id gives the same result.
    EXPECT_FALSE(BWPodcast::existingPodcastWithID(*ctx, id));
    EXPECT_FALSE(BWPodcast::existingPodcastWithID(*ctx, {}));
  });
}

}  // namespace
