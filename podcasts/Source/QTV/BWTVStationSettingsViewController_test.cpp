/*
 * Drives the station settings screen in the main window against a library context, checking its
 * layout, the storing of chosen podcasts, and deletion. The fixture makes two podcasts and two
 * stations, one of them built in, and lowers the sync flag. show() pushes the screen over a plain
 * root, so a pop to the root is recognised by comparing the top controller. Where a result may
 * arrive after the action returns, the cases run the main loop until it does.
 */
#include "podcasts/Source/QTV/BWTVStationSettingsViewController.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"
#include "platform/ui/TraitCollection.h"
#include "podcasts/Source/QTV/BWTVStationSelectPodcastsListViewController.h"
#include "podcasts/Source/QTV/BWTVStationSettingsListViewController.h"

namespace {

class TVStationSettingsTest : public bw_testing::LibraryContextTest {
 protected:
  void SetUp() override {
    // A static setting that would carry over into the next case, so TearDown puts it back.
    plat::ui::UIClock::setInstant(true);
    rw_testing::useBuildTreeMainBundle();
    LibraryContextTest::SetUp();
    main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      // Only the uuids are kept; the cases fetch objects again through them.
      for (const char* t : {"Alpha", "Beta"})
        podcasts.push_back(BWPodcast::insertNewPodcast(*main, true, std::string("http://127.0.0.1/") + t + ".xml", t,
                                                       "", "", std::nullopt, "", "").uuid());
      // The false pass makes "Mine" and keeps its uuid in station; the true pass makes "Built In"
      // and keeps it in builtInStation.
      for (bool builtIn : {false, true}) {
        BWPlaylist p = BWPlaylist::insertNewPlaylist(*main);
        p.setTitle(builtIn ? "Built In" : "Mine");
        p.setIsBuiltIn(builtIn);
        (builtIn ? builtInStation : station) = p.uuid();
      }
      ASSERT_TRUE(main->save().ok());
    });
    // Lowered after the inserts are saved, so a raised flag seen later comes from the case's own
    // action.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
  }
  void TearDown() override {
    // The window belongs to the main screen and outlives the case, so it has to let go of the
    // case's controllers here.
    window()->setRootViewController(nullptr);
    plat::ui::UIClock::setInstant(false);
  }
  static const std::shared_ptr<plat::ui::Window>& window() { return plat::ui::Screen::main().window(); }
  // Each call replaces root and nav with a new pair, so compare against root only after the latest
  // call. The push is not animated and layout is forced, so frames can be read as soon as this
  // returns.
  std::shared_ptr<BWTVStationSettingsViewController> show(const std::string& uuid) {
    BWPlaylist p;
    main->performAndWait([&] { p = BWPlaylist::playlistForUuid(*main, uuid); });
    auto screen = plat::ui::ViewController::make<BWTVStationSettingsViewController>(p);
    root = std::make_shared<plat::ui::ViewController>();
    nav = std::make_shared<plat::ui::NavigationController>(root);
    window()->setRootViewController(nav);
    nav->pushViewController(screen, false);
    window()->layoutIfNeeded();
    return screen;
  }
  // Looks the station up again on the context's queue, so a deleted station comes back as an empty
  // BWPlaylist that tests false.
  BWPlaylist stationNamed(const std::string& uuid) {
    BWPlaylist p;
    main->performAndWait([&] { p = BWPlaylist::playlistForUuid(*main, uuid); });
    return p;
  }
  std::shared_ptr<plat::objectgraph::ObjectContext> main;
  std::vector<std::string> podcasts;
  std::string station, builtInStation;
  std::shared_ptr<plat::ui::ViewController> root;
  std::shared_ptr<plat::ui::NavigationController> nav;
};

TEST_F(TVStationSettingsTest, TheColumnsTheTableAndItsDeleteSection) {
  auto screen = show(station);
  EXPECT_EQ(screen->title(), "Station Settings");
  const auto& list = screen->stationSettingsViewController();
  ASSERT_TRUE(list);
  EXPECT_EQ(screen->primary()->className(), std::string("BWTVStationsIconViewController"));
  // The panes divide a 1920 x 1080 screen at x = 1060. The right one is 1920 - 1060 = 860 wide
  // and, below the 150-point margin, 1080 - 150 = 930 high.
  EXPECT_EQ(screen->primary()->view()->frame(), plat::image::makeRect(0, 0, 1060, 1080));
  EXPECT_EQ(screen->settingsNavigationController()->view()->frame(), plat::image::makeRect(1060, 150, 860, 930));
  auto& table = list->tableView();
  EXPECT_EQ(table.frame().origin.x, 90);
  // A 90-point margin on both sides leaves 860 - 180 = 680 for the table.
  EXPECT_EQ(table.frame().size.width, 860 - 180);
  ASSERT_EQ(table.numberOfSections(), 4);
  EXPECT_EQ(list->heightForRow(table, {2, 0}), 91);
  EXPECT_EQ(list->heightForRow(table, {0, 0}), 66);
  EXPECT_EQ(list->heightForRow(table, {3, 0}), 66);
  EXPECT_EQ(list->podcastImageSize(), (plat::image::Size{91, 91}));
  EXPECT_EQ(table.tableFooterView()->frame().size.height, 100);
  EXPECT_EQ(list->cellForRow(table, {3, 0})->className(), std::string("BWTVDeleteTableViewCell"));
  EXPECT_EQ(list->viewForHeader(table, 3)->frame().size, (plat::image::Size{1, 1}));
}

// The screen's scale is read once a process: each case runs in its own.
class TVStationDeleteHeaderTest : public TVStationSettingsTest, public ::testing::WithParamInterface<double> {
 protected:
  // GTEST_SKIP returns from here, so on a scale mismatch the library and the window's clock are
  // not set up. TearDown still runs after a skip and must not rely on anything made in SetUp.
  void SetUp() override {
    if (plat::ui::TraitCollection::main().displayScale != GetParam()) GTEST_SKIP() << "the scale was read before";
    TVStationSettingsTest::SetUp();
  }
  // A member, so the answer is in place once the fixture is constructed, before SetUp reads the
  // scale.
  bw_testing::DeviceAnswers device_{{{"MainScreenScale", GetParam()}}};
};

TEST_P(TVStationDeleteHeaderTest, IsTwoDevicePixelsHigh) {
  auto screen = show(station);
  auto& list = *screen->stationSettingsViewController();
  // Points times scale must give 2 pixels: 2 points at scale 1, 1 point at scale 2.
  EXPECT_EQ(*list.heightForHeader(list.tableView(), 3) * GetParam(), 2);
  EXPECT_NE(list.heightForHeader(list.tableView(), 2), list.heightForHeader(list.tableView(), 3));
}

INSTANTIATE_TEST_SUITE_P(Scales, TVStationDeleteHeaderTest, ::testing::Values(1.0, 2.0));

TEST_F(TVStationSettingsTest, LeavingTheChooserStoresTheChoiceAndAllPodcastsStoresEveryPodcast) {
  auto screen = show(station);
  screen->showAddPodcastsUI();
  auto& list = *screen->stationSettingsViewController();
  // showAddPodcastsUI() lowers this flag while it opens the chooser; it must be up again by the
  // time the call returns.
  EXPECT_TRUE(list.userDriven());
  auto chooser = list.addPodcastsViewController();
  ASSERT_TRUE(chooser);
  ASSERT_EQ(screen->settingsNavigationController()->topViewController(), chooser.get());
  chooser->toggleUuid(podcasts[1]);
  screen->settingsNavigationController()->popViewController(false);
  // One poll checks both effects of leaving: exactly one stored podcast, the toggled one, and the
  // raised sync flag.
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    BWPlaylist p = stationNamed(station);
    bool one = false;
    main->performAndWait([&] { one = p.podcasts().size() == 1 && p.podcasts()[0].uuid() == podcasts[1]; });
    return one && BWSyncController::sharedInstance().playlistSyncDirtyFlag();
  }));
  // All podcasts on: leaving stores every podcast of the library, in its order, and the flag.
  screen->showAddPodcastsUI();
  chooser = list.addPodcastsViewController();
  ASSERT_TRUE(chooser);
  // The reopened chooser starts from what the first visit stored, not from an empty set.
  EXPECT_EQ(*chooser->podcastUuids(), BWTVStationSelectPodcastsListViewController::UuidSet{podcasts[1]});
  chooser->setAllPodcastsSelected(true);
  screen->settingsNavigationController()->popViewController(false);
  std::vector<std::string> stored;
  bool all = false;
  // The outcome of this wait is not asserted. stored and all live outside the block and keep the
  // last poll's values, so the expectations below report what was really found.
  plat::testing::runMainUntil([&] {
    BWPlaylist p = stationNamed(station);
    // Every poll starts over; otherwise one uuid from a first pass and two from a second would add
    // up to 3, and the count of 2 would be missed.
    stored.clear();
    main->performAndWait([&] {
      for (const auto& podcast : p.podcasts()) stored.push_back(podcast.uuid());
      all = p.includesAllPodcasts();
    });
    return all && stored.size() == 2;
  });
  EXPECT_TRUE(all);
  std::vector<std::string> libraryOrder;
  // The expected order comes from the library's current sort descriptors, not from the order in
  // which SetUp inserted the podcasts.
  main->performAndWait([&] {
    for (const auto& o : ManagedObjectContextBWAdditions::objectsInEntity(
             *main, BWPodcast::kEntityName, nullptr, BWLibrary::currentPodcastSortDescriptors()))
      libraryOrder.push_back(BWPodcast(o).uuid());
  });
  EXPECT_EQ(stored, libraryOrder);
}

TEST_F(TVStationSettingsTest, ConfirmedDeletionHidesABuiltInStationDeletesAUserOneAndPopsToTheRoot) {
  for (const std::string* uuid : {&station, &builtInStation}) {
    // Lowered on both passes, or the flag raised by deleting the first station would satisfy the
    // check for the second.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
    auto screen = show(*uuid);
    auto& list = *screen->stationSettingsViewController();
    list.showDeleteStationUI();
    ASSERT_NE(list.deleteStationAlertController(), 0u);
    // Answer 1 is the one that confirms the deletion.
    ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(list.deleteStationAlertController(), 1).ok());
    // Only the pop is awaited. The flag and the station are read straight after it, so both must
    // be up to date by the time the root is on top.
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return nav->topViewController() == root.get(); }));
    EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
    BWPlaylist p = stationNamed(*uuid);
    // The user's station can no longer be found, while the built-in one remains with its hidden
    // value set.
    if (uuid == &station) {
      EXPECT_FALSE(p);
    } else {
      ASSERT_TRUE(p);
      bool hidden = false;
      main->performAndWait([&] { hidden = p.boolean("hidden"); });
      EXPECT_TRUE(hidden);
    }
  }
  // A station gone before the answer is left alone; the stack still pops.
  auto screen = show(builtInStation);
  auto& list = *screen->stationSettingsViewController();
  // The screen is opened on a real station and then pointed at a uuid that no station has.
  // deleteStation() is called directly, without the alert, so the pop is checked with no wait.
  list.setPlaylistUuid("NO-SUCH-STATION");
  list.deleteStation();
  EXPECT_EQ(nav->topViewController(), root.get());
}

}  // namespace
