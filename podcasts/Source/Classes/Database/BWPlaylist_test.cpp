/*
 * These tests check how stations number themselves, keep one settings object per podcast, hold and
 * remove episodes, turn settings into episode predicates, name their options and draw their image.
 * Each library test does its work in a block passed to run(), on the fixture's context ctx, and
 * calls save() where the next check depends on stored state or on a context without changes. The
 * station is the centre: its default settings supply what per-podcast settings follow, and changes
 * to episodes or settings come back to it as the needs-update mark. Removing an episode also
 * raises the playlist flag of the shared BWSyncController, so that flag is cleared before it is
 * checked.
 */
#include "podcasts/Source/Classes/Database/BWPlaylist.h"

#include <gtest/gtest.h>

#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ProcessLocale.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"

namespace {

// Counts in titles are written in the current locale's digits: English ones,
// whatever the machine's language.
[[maybe_unused]] ::testing::Environment* const kEnglish = PLAT_TEST_FILE_ENVIRONMENT(
    new plat::testing::FunctionEnvironment([] {
      plat::testing::useProcessLocale("en_US.UTF-8");
    }));

using Ops = ManagedObjectContextBWAdditions;

using StationTest = bw_testing::LibraryContextTest;

// The first station in an empty library gets sort order 1 and the next one 2. Each station comes
// with a default settings object, which points back through playlistIfDefault() and not as an
// ordinary per-podcast setting.
TEST_F(StationTest, NewStationsCountUpAndCarryTheirDefaults) {
  run([&] {
    BWPlaylist first = BWPlaylist::insertNewPlaylist(*ctx);
    save();
    BWPlaylist second = BWPlaylist::insertNewPlaylist(*ctx);
    EXPECT_EQ(first.sortOrder(), 1);
    EXPECT_EQ(second.sortOrder(), 2);
    EXPECT_TRUE(first.needsUpdate());
    EXPECT_TRUE(first.isUngroupedList());
    BWPodcastPlaylistSettings defaults = first.defaultSettings();
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults.playlistIfDefault(), first);
    EXPECT_EQ(defaults.episodesToShow(), 1);
    EXPECT_TRUE(defaults.tracksDefault());
    EXPECT_TRUE(defaults.needsUpdate());
    save();
    EXPECT_EQ(BWPlaylist::playlistForUuid(*ctx, second.uuid()), second);
    EXPECT_TRUE(first.isEditable());
    // Whether a station is editable depends on the kind given at insertion: the plain insert above
    // is editable, this one is not.
    EXPECT_FALSE(BWPlaylist::insertNewPlaylist(*ctx, "PlaylistVEndoro", {}).isEditable());
  });
}

// setPodcasts() compares the wanted podcasts with the settings already there: it keeps matching
// ones, adds what is lacking and deletes the rest. Keeping the same object matters, because
// replacing it would lose the choices made for that podcast.
TEST_F(StationTest, SetPodcastsKeepsSettingsInLineWithThePodcasts) {
  run([&] {
    BWPodcast a = bw_testing::makePodcast(*ctx, "http://127.0.0.1/a.xml", "A");
    BWPodcast b = bw_testing::makePodcast(*ctx, "http://127.0.0.1/b.xml", "B");
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.defaultSettings().setMediaType(2);
    station.setPodcasts({a});
    save();
    auto before = station.settings();
    station.setPodcasts({a});
    // Setting the same list again must not touch the context, or every such call would leave
    // something to save.
    EXPECT_FALSE(ctx->hasChanges());
    station.setPodcasts({a, b});
    ASSERT_EQ(station.settings().size(), 2u);
    EXPECT_EQ(station.settings().front(), before.front());
    BWPodcastPlaylistSettings added = station.settings().back();
    EXPECT_EQ(added.podcast(), b);
    EXPECT_EQ(added.playlist(), station);
    // Choice 6 means "follow the station's default", so a new setting starts with it although the
    // default itself holds 1. The media type 2 is the one given to the default settings above.
    EXPECT_EQ(added.episodesToShow(), 6);
    EXPECT_EQ(added.mediaType(), 2);
    EXPECT_TRUE(added.tracksDefault());
    save();
    EXPECT_EQ(station.podcasts(), (std::vector<BWPodcast>{a, b}));
    station.setPodcasts({});
    save();
    EXPECT_TRUE(station.settings().empty());
    // The one object left is the station's default settings. The settings of a and b are deleted,
    // not just taken off the station.
    EXPECT_EQ(Ops::countOfObjectsInEntity(*ctx, BWPodcastPlaylistSettings::kEntityName, nullptr), 1u);
  });
}

// The first argument is a bit's position, not a mask: 0x101 (257) has bits 0 and 8 set, 0x20 (32)
// has neither. A null flags value has to be found along with the clear ones, although a plain
// comparison with null in a store would drop it.
TEST_F(StationTest, FlagPredicatesTreatMissingFlagsAsClear) {
  run([&] {
    for (auto flags : {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(0x20),
                       std::optional<int64_t>(0x1), std::optional<int64_t>(0x101)}) {
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
      s.setValue("flags", flags ? plat::Value::int64(*flags) : nullptr);
      s.setTitle(flags ? std::to_string(*flags) : "null");
    }
    save();
    auto titles = [&](const plat::objectgraph::PredicateRef& p) {
      std::set<std::string> out;
      for (const auto& o : Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName, p, {})) {
        out.insert(BWPlaylist(o).title());
        // The same predicate is also evaluated on the object itself, so whatever the fetch returns
        // must match in memory too.
        EXPECT_TRUE(p->matches(*o));
      }
      return out;
    };
    EXPECT_EQ(titles(BWPlaylist::predicateForFlag(0, false)), (std::set<std::string>{"null", "0", "32"}));
    EXPECT_EQ(titles(BWPlaylist::predicateForFlag(0, true)), (std::set<std::string>{"1", "257"}));
    EXPECT_EQ(titles(BWPlaylist::predicateForFlag(8, true)), (std::set<std::string>{"257"}));
  });
}

TEST_F(StationTest, EpisodesCountsAndRemovals) {
  run([&] {
    double now = plat::Clock::referenceNow();
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/p.xml", "P");
    BWEpisode e1 = bw_testing::makeEpisode(*ctx, p, "1", now - 30, 0);
    BWEpisode e2 = bw_testing::makeEpisode(*ctx, p, "2", now - 20, 1);
    BWEpisode e3 = bw_testing::makeEpisode(*ctx, p, "3", now - 10, 2);
    e2.setPlayed(true, true, 1);
    e3.setInt64("persistentID", 5);
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setPodcasts({p});
    // Listed twice: the first place stands.
    station.setEpisodes({e3, e1, e3, e2});
    EXPECT_EQ(station.episodes(), (std::vector<BWEpisode>{e3, e1, e2}));
    EXPECT_TRUE(station.updateUnplayedCount());
    // e2 is played, which leaves e3 and e1. Only e3 was given a persistentID, and it is the one
    // counted as downloaded.
    EXPECT_EQ(station.unplayedCount(), 2);
    EXPECT_EQ(station.downloadedCount(), 1);
    save();
    // The return value says whether a count changed; a second call with the same episodes answers
    // false and leaves nothing to save.
    EXPECT_FALSE(station.updateUnplayedCount());
    EXPECT_FALSE(ctx->hasChanges());
    EXPECT_DOUBLE_EQ(station.totalDuration(), 1800);
    EXPECT_EQ(station.nextEpisode(), e3);
    station.setIsFolder(true);
    EXPECT_FALSE(station.nextEpisode());
    station.setIsFolder(false);

    // Both marks are cleared first, so that finding them set below shows removeEpisode() raised
    // them.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
    station.setNeedsUpdate(false);
    station.removeEpisode(e1);
    EXPECT_EQ(station.episodes(), (std::vector<BWEpisode>{e3, e2}));
    EXPECT_EQ(station.deletedEpisodes(), std::vector<BWEpisode>{e1});
    EXPECT_TRUE(station.needsUpdate());
    EXPECT_FALSE(ctx->hasChanges());  // saved
    EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
    station.removePodcast(p);
    EXPECT_TRUE(station.deletedEpisodes().empty());
    EXPECT_TRUE(station.settings().empty());
    save();
    station.setPodcasts({p});
    station.removePodcastEpisodes(p, true);
    EXPECT_TRUE(station.episodes().empty());
    // removePodcast() had emptied this list, so both entries were added after it. The unplayed
    // count is 0 here without a further call to updateUnplayedCount().
    EXPECT_EQ(station.deletedEpisodes().size(), 2u);
    EXPECT_EQ(station.unplayedCount(), 0);
  });
}

TEST_F(StationTest, SettingsMarkTheirStationsAndChooseEpisodes) {
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/p.xml", "P");
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setPodcasts({p});
    BWPodcastPlaylistSettings s = station.settings().front();
    station.defaultSettings().setEpisodesToShow(4);
    // The setting still holds choice 6, so it resolves through the station's default: choice 4
    // stands for 5 episodes. A default that itself holds 6 has nothing further to follow and gives
    // 0.
    EXPECT_EQ(s.integerForEpisodesToShow(), 5);
    EXPECT_EQ(station.defaultSettings().integerForEpisodesToShow(), 5);
    station.defaultSettings().setEpisodesToShow(6);
    EXPECT_EQ(station.defaultSettings().integerForEpisodesToShow(), 0);
    // A false value clears the object's bit, never its station's.
    ASSERT_TRUE(station.needsUpdate());
    s.setNeedsUpdate(false);
    EXPECT_FALSE(s.needsUpdate());
    EXPECT_TRUE(station.needsUpdate());
    station.setNeedsUpdate(false);
    s.setNeedsUpdate(true);
    EXPECT_TRUE(station.needsUpdate());

    double now = plat::Clock::referenceNow();
    BWEpisode video = bw_testing::makeEpisode(*ctx, p, "video", now - 10, 0);
    video.setBoolean("audio", false);
    video.setUti("public.movie");
    BWEpisode local = bw_testing::makeEpisode(*ctx, p, "video-local", now - 20, 1);
    local.setBoolean("audio", false);
    local.setUti("public.movie");
    local.setAssetURL("file:///v.m4v");
    bw_testing::makeEpisode(*ctx, p, "audio", now - 30, 2);
    save();
    s.setMediaType(2);
    s.setDownloaded(2);
    // Media type 2 is video, which rules out the audio episode, and downloaded 2 rules out the
    // video that has an asset URL. One episode is left.
    auto chosen = Ops::objectsInEntity(*ctx, BWEpisode::kEntityName, s.predicateForSettings(), {});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(BWEpisode(chosen[0]), video);
    p.setIsExplicit(true);
    EXPECT_EQ(s.predicateForSettings(), PredicateBWAdditions::falsePredicate());
    EXPECT_EQ(s.latestEpisodeDate(), 0);
  });
}

TEST_F(StationTest, TitlesAndOptionLists) {
  EXPECT_EQ(BWPlaylist::stringForContainerOrder(4, false), std::nullopt);
  EXPECT_EQ(BWPlaylist::stringForContainerOrder(0, true), "My Podcasts");
  // The values are in display order, not numeric order: 3 (oldest to newest) stands before 2
  // (manual), so a row's index must not be stored as the value.
  EXPECT_EQ(BWPlaylist::containerOrderOptionValues(), (std::vector<int32_t>{0, 1, 3, 2}));
  EXPECT_EQ(BWPlaylist::containerOrderOptionArray(false),
            (std::vector<std::string>{"My Podcasts Order", "Newest to Oldest", "Oldest to Newest", "Manual"}));
  // The third argument is the station default's choice, shown in brackets: 4 gives "Recent 5".
  // With true as second argument only the resolved title is returned. Choice 5 means 10 episodes,
  // and 7, past the last choice, has no title.
  EXPECT_EQ(BWPodcastPlaylistSettings::stringForEpisodes(6, false, 4), "Default (Recent 5)");
  EXPECT_EQ(BWPodcastPlaylistSettings::stringForEpisodes(6, true, 1), "Most Recent");
  EXPECT_EQ(BWPodcastPlaylistSettings::stringForEpisodes(5, false, 0), "Most Recent 10 Episodes");
  EXPECT_EQ(BWPodcastPlaylistSettings::stringForEpisodes(7, false, 0), std::nullopt);
  EXPECT_EQ(BWPodcastPlaylistSettings::episodesOptionValues(), (std::vector<int64_t>{6, 1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(BWPodcastPlaylistSettings::mediaOptionArray(false), (std::vector<std::string>{"All Media", "Audio", "Video"}));
  EXPECT_EQ(BWPodcastPlaylistSettings::stringForMedia(3, false), std::nullopt);
}

}  // namespace

namespace {

// Red of a pixel, 0 to 255.
int redAt(const plat::image::ImageRef& image, int x, int y) { return int((image->bitmap().pixelARGB(x, y) >> 16) & 0xff); }

TEST_F(StationTest, TheImageIsThePodcastsArtworkBorderedOrTheStoredPlaceholder) {
  run([&] {
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    BWPodcast podcast = bw_testing::makePodcast(*ctx, "http://127.0.0.1/st.xml", "St");
    BWEpisode withArt = bw_testing::makeEpisode(*ctx, podcast, "a", 1, 0);
    BWEpisode orphan = BWEpisode::insertNewEpisode(*ctx);
    save();
    auto store = BWImageStore::defaultStore();
    store->addImage(ImageRWAdditions::imageWithSolidColorAtSize({1, 1, 1, 1}, {120, 120}), podcast.uuid());
    auto art = station.imageWithSize(60, 60, withArt);
    ASSERT_TRUE(art);
    // The side is read in pixels because size() need not equal the bitmap's pixel dimensions, and
    // the checks below address single pixels.
    const int side = art->pixelWidth();
    EXPECT_EQ(art->size(), (VQSize{60, 60}));
    EXPECT_EQ(redAt(art, side / 2, side / 2), 255);
    // The artwork is plain white, so 209 on the outermost pixels can only be the border. It is one
    // pixel wide: (1, 1) is white again.
    for (auto [x, y] : {std::pair{0, 0}, {side - 1, side / 2}, {side / 2, side - 1}}) EXPECT_EQ(redAt(art, x, y), 209);
    EXPECT_EQ(redAt(art, 1, 1), 255);

    // No podcast and no stored placeholder: the bundle's image, stored once
    // at the size first asked for.
    ASSERT_FALSE(store->hasItemForKey(BWPlaylist::kDefaultPlaylistImageKey));
    auto first = station.imageWithSize(40, 40, orphan);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), (VQSize{40, 40}));
    EXPECT_TRUE(store->hasItemForKey(BWPlaylist::kDefaultPlaylistImageKey));
    auto later = station.imageWithSize(90, 90, BWEpisode());
    ASSERT_TRUE(later);
    // The stored 40 by 40 image is returned as it is, not scaled to the 90 asked for.
    EXPECT_EQ(later->size(), (VQSize{40, 40}));
  });
}

}  // namespace
