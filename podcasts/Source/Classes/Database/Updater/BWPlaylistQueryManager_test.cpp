/*
 * Checks station generation by its stored results. Apart from the last test, which covers the
 * built-in folder, the tests build podcasts and a station inside run(), save, call updatePlaylist
 * on the same context, save again and compare episode titles, settings and flags. updatePlaylist
 * runs synchronously here, without the processor being started, so the outcome can be read on the
 * next line. Its return value is checked as well: true where a list was generated, false where
 * there was nothing to generate.
 */
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"

#include <gtest/gtest.h>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

namespace {

using bw_testing::join;
using Ops = ManagedObjectContextBWAdditions;

// One reading of the clock serves the whole test, so episode dates in different podcasts differ by
// exactly the offsets passed in.
class StationGeneratorTest : public bw_testing::LibraryContextTest {
 protected:
  // Episode i is titled name plus i, is dated i minutes before newest and has level i. With "A", 2
  // and now, A0 is dated now and A1 sixty seconds earlier, so a lower number in an expected title
  // means a newer episode.
  BWPodcast podcastWith(const std::string& name, int episodes, double newest) {
    BWPodcast p = bw_testing::makePodcast(*ctx, join({"http://127.0.0.1/feeds/", name, ".xml"}), name);
    for (int i = 0; i < episodes; ++i)
      bw_testing::makeEpisode(*ctx, p, join({name, std::to_string(i)}), newest - i * 60.0, i);
    return p;
  }
  // Titles stand in for the episodes, so a failed comparison prints a readable list and the order
  // is compared along with the content.
  static std::vector<std::string> titles(const std::vector<BWEpisode>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.title());
    return out;
  }
  // Lifts the per-podcast restrictions, so that what a test sees comes from the station's own
  // rules. It must come after setPodcasts, since it changes only the settings objects that exist
  // when it runs.
  static void showAll(const BWPlaylist& s) {
    for (const auto& settings : s.settings()) {
      settings.setEpisodesToShow(0);
      settings.setShowPlayedEpisodes(true);
      settings.setNeedsUpdate(true);
    }
  }
  double now = plat::Clock::referenceNow();
};

// A hidden station is not generated, but its mark is taken off.
TEST_F(StationGeneratorTest, AMarkedHiddenStationIsLeftAndUnmarked) {
  run([&] {
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setPodcasts({podcastWith("H", 2, now)});
    s.setHidden(true);
    s.setNeedsUpdate(true);
    save();
    // False means no list was generated, yet the call still has an effect: the mark goes, so the
    // station does not stay in the set waiting for an update.
    EXPECT_FALSE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
    EXPECT_FALSE(s.needsUpdate());
  });
}

// With no podcast left to include, the station is emptied once, then has nothing to do.
TEST_F(StationGeneratorTest, AnIncludeAllStationWithoutPodcastsIsEmptiedOnce) {
  run([&] {
    BWPodcast p = podcastWith("E", 2, now);
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setIncludesAllPodcasts(true);
    s.setPodcasts({p});
    showAll(s);
    save();
    EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
    save();
    EXPECT_EQ(s.episodes().size(), 2u);
    // Hiding the podcast leaves the include-all station with nothing to include, although the
    // podcast and its two episodes still exist. The next call therefore removes the settings
    // object and empties the list, and the one after it finds no difference and returns false.
    p.setHidden(true);
    save();
    EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
    save();
    EXPECT_TRUE(s.settings().empty());
    EXPECT_TRUE(s.episodes().empty());
    EXPECT_FALSE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
  });
}

TEST_F(StationGeneratorTest, ASettingsObjectWithoutAPodcastGoesAndTheOthersAreGenerated) {
  run([&] {
    BWPodcast a = podcastWith("A", 2, now);
    BWPodcast b = podcastWith("B", 2, now - 10);
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setPodcasts({a, b});
    showAll(s);
    // Cuts the first settings object, A's, loose while podcast A itself stays in the library. The
    // station must then lose A0 and A1 along with that object and still list B's episodes.
    s.settings()[0].setPodcast(BWPodcast());
    save();
    EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
    save();
    EXPECT_EQ(s.settings().size(), 1u);
    EXPECT_EQ(titles(s.episodes()), (std::vector<std::string>{"B0", "B1"}));
  });
}

TEST_F(StationGeneratorTest, AGroupedNewestFirstStationListsThePodcastOfTheLatestEpisodeFirst) {
  run([&] {
    BWPodcast a = podcastWith("A", 2, now - 1000);
    BWPodcast b = podcastWith("B", 2, now);
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setUngroupedList(false);
    // Order 1 ranks the groups by their latest episode. A is given first to setPodcasts, but B0 is
    // 1000 seconds newer than A0, so B's group moves ahead and the settings are renumbered 0 and 1
    // to match.
    s.setInt64("containerOrder", 1);
    s.setPodcasts({a, b});
    showAll(s);
    save();
    EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
    save();
    EXPECT_EQ(titles(s.episodes()), (std::vector<std::string>{"B0", "B1", "A0", "A1"}));
    EXPECT_EQ(s.settings()[0].podcast(), b);
    EXPECT_EQ(s.settings()[0].int64("sortOrder"), 0);
    EXPECT_EQ(s.settings()[1].int64("sortOrder"), 1);
  });
}

// The container order sets the order of the podcast groups and, for an ungrouped station, of the one list.
TEST_F(StationGeneratorTest, TheContainerOrderOrdersTheGroupsAndAnUngroupedList) {
  struct Case {
    int64_t order;
    bool ungrouped;
    std::vector<std::string> episodes;
  };
  // A is first in the station and has the newest episode; B is higher in the person's order and has the oldest.
  const Case cases[] = {
      {0, false, {"B0", "B1", "A0", "A1"}}, {3, false, {"B0", "B1", "A0", "A1"}},
      {0, true, {"B0", "B1", "A0", "A1"}},  {1, true, {"A0", "B0", "A1", "B1"}},
      {3, true, {"B1", "A1", "B0", "A0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.order) + (c.ungrouped ? " ungrouped" : " grouped"));
    run([&] {
      BWPodcast a = podcastWith("A", 2, now);
      // The offsets interleave the podcasts: A0 at 0, B0 at -30, A1 at -60 and B1 at -90 seconds.
      // Ungrouped, order 1 reads that newest first and order 3 oldest first. Grouped, order 3 only
      // puts B's group first; inside each group the newest episode still leads. Order 0 goes by
      // the podcasts' sort order, where B's 2 comes before A's 1.
      BWPodcast b = podcastWith("B", 2, now - 30);
      a.setSortOrder(1);
      b.setSortOrder(2);
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
      s.setUngroupedList(c.ungrouped);
      s.setInt64("containerOrder", c.order);
      s.setPodcasts({a, b});
      showAll(s);
      save();
      EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
      save();
      EXPECT_EQ(titles(s.episodes()), c.episodes);
      // The cases share one library and reuse the same feed addresses and titles, so everything a
      // case made is removed before the next begins.
      BWPlaylist::deletePlaylist(*ctx, s);
      ctx->deleteObject(a.object());
      ctx->deleteObject(b.object());
      save();
    });
  }
}

// New episodes come first; the rest keep the person's order, less the ones they deleted.
TEST_F(StationGeneratorTest, AManualListTakesNewEpisodesFirstAndNeverADeletedOne) {
  run([&] {
    BWPodcast a = podcastWith("A", 3, now);
    BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
    s.setUngroupedList(true);
    s.setInt64("containerOrder", 2);
    s.setPodcasts({a});
    showAll(s);
    save();
    EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
    save();
    // Only the size of the first generated list is checked. The test then imposes an order of its
    // own, so it does not depend on how a manual list is first filled.
    auto list = s.episodes();
    ASSERT_EQ(list.size(), 3u);
    s.setEpisodes({list[2], list[0], list[1]});
    auto before = titles(s.episodes());
    bw_testing::makeEpisode(*ctx, a, "A-new", now + 60, 0);
    a.markPlaylistsForUpdate();
    // list[1] was put last in the manual order, so it is before[2] that must vanish, while
    // before[0] and before[1] keep their places behind the new episode.
    s.object()->setToMany("deletedEpisodes", bwUnwrap(std::vector<BWEpisode>{list[1]}));
    save();
    EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
    save();
    EXPECT_EQ(titles(s.episodes()), (std::vector<std::string>{"A-new", before[0], before[1]}));
    // The deleted episode must be gone from the per-podcast lists too, not just from the station's
    // combined one.
    for (const auto& settings : s.settings())
      for (const auto& e : settings.episodes()) EXPECT_NE(e.title(), list[1].title());
  });
}

// A setting that shows the N most recent episodes takes those of the podcast's N newest that it admits (a played
// one, no longer the person's, is not replaced by an older one), in the podcast's play order; one that follows the
// station default takes the default's number.
TEST_F(StationGeneratorTest, ASettingOfRecentEpisodesTakesTheNewestItAdmitsInPlayOrder) {
  struct Case {
    const char* name;
    int64_t code;  // 6 follows the station default, whose code is 4 (five episodes)
    bool newestToOldest;
    std::vector<std::string> episodes;
  };
  // Episode R1 is the played one. Code 3 looks at R0, R1 and R2 and yields two episodes, without
  // reaching on to R3. Ten of six covers the whole podcast and yields five. The default's five
  // stop at R4, so R5 stays out.
  const Case cases[] = {
      {"three, newest first", 3, true, {"R0", "R2"}},
      {"three, oldest first", 3, false, {"R2", "R0"}},
      {"ten of six, oldest first", 5, false, {"R5", "R4", "R3", "R2", "R0"}},
      {"the default's five, newest first", 6, true, {"R0", "R2", "R3", "R4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run([&] {
      BWPodcast p = podcastWith("R", 6, now);
      p.setPlaybackNewestToOldest(c.newestToOldest);
      for (const BWEpisode& e : p.episodes())
        if (e.title() == "R1") e.setPlayed(true, true, 1);
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*ctx);
      // The default is set in every case, but only the last one follows it. The others show that a
      // setting's own number wins over the station's.
      s.defaultSettings().setEpisodesToShow(4);
      s.setPodcasts({p});
      BWPodcastPlaylistSettings settings = s.settings()[0];
      settings.setTracksDefault(c.code == 6);
      settings.setEpisodesToShow(c.code);
      // Played episodes are allowed here, so R1 is missing because it is no longer the person's
      // and not because this switch hides it.
      settings.setShowPlayedEpisodes(true);
      settings.setNeedsUpdate(true);
      save();
      EXPECT_TRUE(BWPlaylistQueryManager::updatePlaylist(s.uuid(), *ctx));
      save();
      EXPECT_EQ(titles(s.episodes()), c.episodes);
      BWPlaylist::deletePlaylist(*ctx, s);
      ctx->deleteObject(p.object());
      save();
    });
  }
}

// The built-in folder of the device's media-library stations: made once.
TEST_F(StationGeneratorTest, TheBuiltInStationIsCreatedOnce) {
  auto& generator = BWPlaylistQueryManager::sharedInstance();
  generator.createDefaultPlaylists();
  // Counts every station in the library, whatever its identifier, so a second folder made under
  // another one would also be noticed.
  auto stations = [&] {
    return Ops::objectsInEntity(*ctx, BWPlaylist::kEntityName, PredicateBWAdditions::truePredicate(), {});
  };
  run([&] {
    // A failed ASSERT leaves only this lambda. The second creation below still runs and is checked
    // on its own.
    ASSERT_EQ(stations().size(), 1u);
    BWPlaylist s = BWPlaylist::playlistForUuid(*ctx, BWPlaylist::kVendoraFolderUuid);
    ASSERT_TRUE(s);
    EXPECT_EQ(s.title(), RWLocalization::string("Vendora Playlists", ""));
    EXPECT_EQ(s.mediaLibraryId(), 0);
    EXPECT_TRUE(s.isFolder());
    EXPECT_TRUE(s.isBuiltIn());
    EXPECT_EQ(s.sortOrder(), 1023);
    EXPECT_TRUE(s.hidden());
  });
  generator.createDefaultPlaylists();
  run([&] { EXPECT_EQ(stations().size(), 1u); });
}

}  // namespace
