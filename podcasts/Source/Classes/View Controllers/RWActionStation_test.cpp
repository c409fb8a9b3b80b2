/*
 * The podcast and station actions are tested through the TV action controllers that offer them,
 * and the real screen is tested for what it does when asked. A recording screen stands in as
 * delegate where only the routing matters. The last test follows a station refresh onto the
 * private context and counts the saves made there. Results that must have reached the store are
 * read from the library file with SQL, not from objects in memory.
 */
#include "podcasts/Source/Classes/View Controllers/RWActionStation.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/QTV/BWTVPodcastActionController.h"
#include "podcasts/Source/QTV/BWTVStationActionController.h"
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"

namespace {

// Lists the offered actions in order, with the destructive mark added to the title so that one
// comparison covers both.
std::vector<std::string> titlesOf(const RWActionController& c) {
  std::vector<std::string> out;
  for (const auto& a : c.availableActions()) out.push_back(a->title() + (a->isDestructive() ? " (destructive)" : ""));
  return out;
}

// Taps the action as a user would, by its visible title. A title that is not on offer fails the
// test instead of being passed over.
void choose(RWActionController& c, const std::string& title) {
  for (const auto& a : c.availableActions())
    if (a->title() == title) return a->buttonTapped(nullptr);
  ADD_FAILURE() << "not offered: " << title;
}

// The podcasts-and-stations screen, recording what the actions ask of it.
class Screen : public BWVIRazeviveAndStationsViewController {
 public:
  // These overrides only write down the request and do not call the base, so nothing is deleted or
  // pushed while routing is tested.
  void performDeletePodcast(const BWPodcast& p) override { heard.push_back("delete podcast " + p.uuid()); }
  void performDeleteStation(const BWPlaylist& s) override { heard.push_back("delete station " + s.uuid()); }
  void performShowSettingsForPodcast(const BWPodcast& p) override { heard.push_back("settings podcast " + p.uuid()); }
  void performShowSettingsForStation(const BWPlaylist& s) override { heard.push_back("settings station " + s.uuid()); }
  std::vector<std::string> heard;
};

// The main context is fetched after the base SetUp, which prepares the library it belongs to.
class PodcastAndStationActionsTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    LibraryContextTest::SetUp();
    main = BWLibrary::sharedInstance().mainQueueContext();
    screen = std::make_shared<Screen>();
  }
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<Screen> screen;
};

TEST_F(PodcastAndStationActionsTest, WithoutEpisodesThereIsNothingToPlayAndTheRestGoesToTheScreen) {
  BWPodcast podcast = bw_testing::makePodcast(*main, "http://127.0.0.1/p.xml", "Evening Notes");
  BWPlaylist station = BWPlaylist::insertNewPlaylist(*main);
  station.setTitle("Mine");
  ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));

  BWTVPodcastActionController podcasts(screen.get());
  BWTVStationActionController stations(screen.get());
  podcasts.setActionObject(podcast);
  stations.setActionObject(station);
  // Play is absent because neither object has an episode yet. Delete appears under its localized
  // title, not the key it was made with.
  const std::vector<std::string> rest = {"Refresh", "Settings", "Delete (destructive)"};
  EXPECT_EQ(titlesOf(podcasts), rest);
  EXPECT_EQ(titlesOf(stations), rest);

  choose(podcasts, "Settings");
  choose(podcasts, "Delete");
  choose(stations, "Settings");
  choose(stations, "Delete");
  // One list records both controllers' requests, so this checks their order as well as the uuid
  // passed with each.
  EXPECT_EQ(screen->heard, (std::vector<std::string>{"settings podcast " + podcast.uuid(), "delete podcast " + podcast.uuid(),
                                                      "settings station " + station.uuid(),
                                                      "delete station " + station.uuid()}));

  // With an episode each, play is offered first.
  BWEpisode e = bw_testing::makeEpisode(*main, podcast, "one", plat::Clock::referenceNow(), 0);
  station.setEpisodes({e});
  // The episodes were added after the action objects were set, so the conditions have to be asked
  // again before play can show up.
  podcasts.reloadActions();
  stations.reloadActions();
  EXPECT_EQ(titlesOf(podcasts).front(), "Play");
  EXPECT_EQ(titlesOf(stations).front(), "Play");
  EXPECT_EQ(titlesOf(podcasts).size(), 4u);
}

TEST_F(PodcastAndStationActionsTest, TheScreenDeletesAndPushesTheSettingsScreenItIsGiven) {
  BWPodcast podcast = bw_testing::makePodcast(*main, "http://127.0.0.1/p.xml", "Evening Notes");
  ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  auto real = std::make_shared<BWVIRazeviveAndStationsViewController>();
  // The screen is the root of the stack, so a count of 1 below means nothing was pushed and 2
  // means one settings screen was.
  auto nav = std::make_shared<plat::ui::NavigationController>(real);
  nav->view();
  // Without a maker for the settings screen's name nothing is pushed.
  const auto kept =
      BWVIRazeviveAndStationsViewController::settingsScreenMaker(BWVIRazeviveAndStationsViewController::kPodcastSettingsClass);
  BWVIRazeviveAndStationsViewController::setSettingsScreenMaker(
      BWVIRazeviveAndStationsViewController::kPodcastSettingsClass, nullptr);
  real->performShowSettingsForPodcast(podcast);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  std::string asked;
  BWVIRazeviveAndStationsViewController::setSettingsScreenMaker(
      BWVIRazeviveAndStationsViewController::kPodcastSettingsClass, [&](const std::string& uuid) {
        asked = uuid;
        return std::make_shared<plat::ui::ViewController>();
      });
  real->performShowSettingsForPodcast(podcast);
  // An empty podcast must push nothing: the count stays at 2 and the uuid asked for is still that
  // of the real podcast.
  real->performShowSettingsForPodcast(BWPodcast());
  BWVIRazeviveAndStationsViewController::setSettingsScreenMaker(
      BWVIRazeviveAndStationsViewController::kPodcastSettingsClass, kept);
  EXPECT_EQ(asked, podcast.uuid());
  EXPECT_EQ(nav->viewControllers().size(), 2u);

  real->performDeletePodcast(podcast);
  // Deleting a podcast here leaves its row in the file and sets hidden to 1.
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT hidden FROM BWPodcast WHERE uuid='" + podcast.uuid() + "'"), "1");
}

TEST_F(PodcastAndStationActionsTest, AStationRefreshSavesOnlyWhenTheStationChanged) {
  std::string uuid;
  // Saved from the fixture's context first, so that the main context can find the station by its
  // uuid further down.
  run([&] {
    BWPodcast p = bw_testing::makePodcast(*ctx, "http://127.0.0.1/p.xml", "Evening Notes");
    bw_testing::makeEpisode(*ctx, p, "one", plat::Clock::referenceNow(), 0);
    BWPlaylist station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setTitle("Everything");
    station.setIncludesAllPodcasts(true);
    // Marks the station as due for an update, which gives the first refresh something to change
    // and save.
    station.setNeedsUpdate(true);
    uuid = station.uuid();
    save();
  });
  auto priv = BWLibrary::sharedInstance().privateQueueContext();
  // Atomic because the observer may run on the private context's queue while the test thread reads
  // the count.
  std::atomic<int> saves{0};
  const uint64_t token = plat::objectgraph::ObjectContext::addDidSaveObserver(
      [&](const plat::objectgraph::SaveNotification& note) {
        // Saves by other contexts are left out, so only the refresh's own work is counted.
        if (note.context == priv) ++saves;
      });
  BWTVStationActionController c;
  c.setActionObject(BWPlaylist::playlistForUuid(*main, uuid));
  // Refresh returns before its work is done. The empty block waits its turn on the same queue, so
  // the count is read only after the update and any save have finished.
  auto refresh = [&] {
    choose(c, "Refresh");
    // Behind the refresh on the private context's queue.
    priv->performAndWait([] {});
  };
  refresh();
  EXPECT_EQ(saves.load(), 1);
  EXPECT_EQ(bw_testing::queryLibraryFile("SELECT count(*) FROM BWPlaylist WHERE uuid='" + uuid + "'"), "1");
  // Nothing new since: nothing saved.
  refresh();
  // Still 1: the first refresh brought the station up to date, so the second found no change and
  // skipped its save.
  EXPECT_EQ(saves.load(), 1);
  // The observer captures locals by reference, so it has to be removed before they go out of
  // scope.
  plat::objectgraph::ObjectContext::removeDidSaveObserver(token);
}

}  // namespace
