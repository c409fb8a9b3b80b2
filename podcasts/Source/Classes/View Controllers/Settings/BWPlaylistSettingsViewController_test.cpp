/*
 * Runs the station settings screen against a scratch library and checks what it shows, stores and
 * reports. The fixture saves three podcasts and one station holding two of them, then puts the
 * screen in a window as the app would. Tests call the screen's update methods directly, read the
 * station's records back on the main-queue context, and compare them with the rows, the recorder's
 * tallies and the sync dirty flag. Work that the screen finishes later is waited for by running
 * the main queue.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewController.h"

#include <gtest/gtest.h>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/QTV/BWTVStationSelectPodcastsListViewController.h"

namespace {

using plat::ui::IndexPath;

// Keeps the layout flags as a list, not just a count, so a test can check both how often the
// screen reported and which value it passed.
struct Recorder : BWPlaylistSettingsViewControllerDelegate {
  void playlistSettingsDidChangeSetting(BWPlaylistSettingsViewController&) override { ++changes; }
  void playlistSettingsDidChangeLayout(BWPlaylistSettingsViewController&, bool ungrouped) override {
    layouts.push_back(ungrouped);
  }
  int changes = 0;
  std::vector<bool> layouts;
};

// Each test gets the same station: Alpha follows the station default, Beta has its own count of 3,
// and Gamma is in the library only. That gives the "2 of 3" in the expected rows.
class BWPlaylistSettingsViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static switch that outlives the test, so TearDown has to turn it off again.
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      std::vector<BWPodcast> podcasts;
      for (const char* t : {"Alpha", "Beta", "Gamma"})
        podcasts.push_back(BWPodcast::insertNewPodcast(*main, true, std::string("http://127.0.0.1/") + t + ".xml", t,
                                                       "", "", std::nullopt, "", ""));
      BWPlaylist p = BWPlaylist::insertNewPlaylist(*main);
      p.setTitle("Morning");
      p.setPodcasts({podcasts[0], podcasts[1]});
      // Beta stops following the default before it gets its count. The default of 2 differs from
      // Beta's 3, so a row showing the wrong source would be noticed.
      p.settings()[1].setTracksDefault(false);
      p.settings()[1].setEpisodesToShow(3);
      p.defaultSettings().setEpisodesToShow(2);
      station = p.uuid();
      for (const auto& podcast : podcasts) uuids.push_back(podcast.uuid());
      ASSERT_TRUE(main->save().ok());
    });
    // Lowered after the setup's own save, so a raised flag at the end of a test comes from what
    // that test did.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
  }
  void TearDown() override {
    // Takes the screen out of the window while the library member still exists, because fixture
    // members are destroyed only after TearDown.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
    plat::ui::UIClock::setInstant(false);
  }
  // The delegate and the appearance path are set before the screen enters the window, so both are
  // in place when the appearance call uses them. The frame and layout pass give the table a size,
  // which the tests that ask for cells rely on.
  std::shared_ptr<BWPlaylistSettingsViewController> show(const std::string& uuid,
                                                         std::optional<IndexPath> appearance = std::nullopt) {
    auto screen = plat::ui::ViewController::make<BWPlaylistSettingsViewController>(uuid);
    screen->setDelegate(recorder);
    screen->setAppearanceSelectedPath(appearance);
    nav = std::make_shared<plat::ui::NavigationController>(screen);
    plat::ui::Screen::main().window()->setRootViewController(nav);
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->sendViewWillAppear(false);
    screen->view()->layoutIfNeeded();
    return screen;
  }
  // Flattens the podcasts group to "identifier=value" strings, such as "add=2 of 3" for the first
  // row and a uuid followed by "=3" for Beta. Option rows print their number, others their text.
  std::vector<std::string> podcastRows(BWPlaylistSettingsViewController& screen) {
    std::vector<std::string> out;
    for (const auto& s : screen.settingsController()->groupWithIdentifier("podcasts")->groupSettings())
      out.push_back(s->identifier() + "=" + (s->type() == BWSetting::kOption
                                                 ? std::to_string(s->unsignedValue())
                                                 : s->stringValue()));
    return out;
  }
  // Looks the station up afresh on the context's queue for each call, so a test sees the stored
  // state and not a handle kept from earlier. The call waits, which lets the lambdas capture
  // locals by reference.
  template <typename F>
  void inStation(F f) {
    main->performAndWait([&] { f(BWPlaylist::playlistForUuid(*main, station)); });
  }
  // Declared first, so it is built before the context, recorder and navigation holder and
  // destroyed after them.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<plat::ui::NavigationController> nav;
  std::string station;
  std::vector<std::string> uuids;
};

TEST_F(BWPlaylistSettingsViewControllerTest, ThePodcastsGroupCountsTheStationsPodcastsAmongTheLibrarys) {
  auto screen = show(station);
  EXPECT_EQ(podcastRows(*screen),
            (std::vector<std::string>{"add=2 of 3", uuids[0] + "=6", uuids[1] + "=3"}));
  // Group index 0 is the add row, so index 1 is Alpha.
  auto first = std::static_pointer_cast<BWOptionSetting>(
      screen->settingsController()->groupWithIdentifier("podcasts")->groupSettings()[1]);
  // The value 6 stands first because it is the choice that follows the station default; its title
  // is therefore made with the default count, 2.
  EXPECT_EQ(first->options()->valueSet(), (std::vector<uint64_t>{6, 1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(first->options()->longTitles().front(), *BWPodcastPlaylistSettings::stringForEpisodes(6, false, 2));
  auto cell = screen->tableView().cellForRow({2, 1});
  ASSERT_TRUE(cell);
  EXPECT_STREQ(cell->className(), "BWPlaylistSettingsPodcastGroupCell");
  EXPECT_EQ(screen->tableView().cellForRow({2, 0})->accessoryType(),
            plat::ui::TableViewCellAccessory::kDisclosureIndicator);
  inStation([](BWPlaylist p) { p.setIncludesAllPodcasts(true); });
  EXPECT_EQ(screen->titleForCurrentPodcasts(), "All Podcasts");
}

TEST_F(BWPlaylistSettingsViewControllerTest, AFirstChoiceFollowsTheDefaultAndStationWideChoicesReachEveryRecord) {
  auto screen = show(station);
  std::string second;
  inStation([&](BWPlaylist p) { second = p.settings()[1].uuid(); });
  // The records start out different, one following the default and one not, so equal values
  // afterwards show that the choice reached both.
  screen->updateSetting("mediaType", plat::Value::int64(2));
  screen->updateSetting("showPlayedEpisodes", plat::Value::int64(0));
  screen->updateSetting("episodesToShow", plat::Value::int64(4));
  inStation([](BWPlaylist p) {
    for (const auto& r : p.settings()) {
      EXPECT_EQ(r.mediaType(), 2);
      EXPECT_FALSE(r.showPlayedEpisodes());
    }
    // Counts stay as each record had them.
    EXPECT_EQ(p.settings()[0].episodesToShow(), 6);
    EXPECT_EQ(p.settings()[1].episodesToShow(), 3);
  });
  // The records hold 2 from the station-wide choice, so the 1 read below can only have come from
  // the default.
  inStation([](BWPlaylist p) { p.defaultSettings().setMediaType(1); });
  screen->updateShowSetting(6, second);
  inStation([](BWPlaylist p) {
    EXPECT_TRUE(p.settings()[1].tracksDefault());
    EXPECT_EQ(p.settings()[1].episodesToShow(), 6);
    EXPECT_EQ(p.settings()[1].mediaType(), 1);
  });
  // Any real count ends the following again: 1 is stored as Beta's own choice.
  screen->updateShowSetting(1, second);
  inStation([](BWPlaylist p) { EXPECT_FALSE(p.settings()[1].tracksDefault()); });
  // Three station-wide choices and two row choices; the direct write to the default settings
  // bypasses the screen and is not counted.
  EXPECT_EQ(recorder->changes, 5);
  EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
}

TEST_F(BWPlaylistSettingsViewControllerTest, DeletingAPodcastRowRemovesThatPodcastOnlyWhileTheRowNamesIt) {
  auto screen = show(station);
  inStation([](BWPlaylist p) { p.setIncludesAllPodcasts(true); });
  // A sync took the first podcast away: index 0 now names the second row's podcast, which stays.
  inStation([&](BWPlaylist p) { p.removePodcast(p.podcasts()[0]); });
  screen->removePodcastAtIndex(0);
  // Nothing was removed, yet the rows were rebuilt: Alpha's stale row is gone and Beta keeps its
  // 3.
  EXPECT_EQ(podcastRows(*screen), (std::vector<std::string>{"add=All Podcasts", uuids[1] + "=3"}));
  EXPECT_EQ(recorder->changes, 0);
  // An index past the end of the list is ignored.
  screen->removePodcastAtIndex(7);
  EXPECT_EQ(recorder->changes, 0);
  inStation([](BWPlaylist p) { EXPECT_TRUE(p.includesAllPodcasts()); });
  // The row's own podcast goes, with the include-all flag, and the count follows.
  screen->commitEditing(screen->tableView(), plat::ui::TableViewCellEditingStyle::kDelete, {2, 1});
  // Table row 1 is podcast index 0, since the add row takes row 0.
  EXPECT_EQ(podcastRows(*screen), (std::vector<std::string>{"add=0 of 3"}));
  inStation([&](BWPlaylist p) {
    EXPECT_FALSE(p.includesAllPodcasts());
    EXPECT_TRUE(p.podcasts().empty());
  });
  EXPECT_EQ(recorder->changes, 1);
  EXPECT_FALSE(screen->canEditRow(screen->tableView(), {2, 0}));
  EXPECT_FALSE(screen->canEditRow(screen->tableView(), {0, 0}));
}

TEST_F(BWPlaylistSettingsViewControllerTest, TheAppearancePathOpensTheChooserOnceAndItsSaveRebuildsTheGroup) {
  auto screen = show(station, IndexPath{2, 0});
  auto chooser = screen->addPodcastsViewController();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(nav->topViewController(), chooser.get());
  // The path is cleared once used, which is why the second appearance below opens nothing.
  EXPECT_FALSE(screen->appearanceSelectedPath());
  EXPECT_TRUE(screen->userDriven());
  EXPECT_EQ(*chooser->podcastUuids(), (BWTVStationSelectPodcastsListViewController::UuidSet{uuids[0], uuids[1]}));
  EXPECT_EQ(chooser->playlistName(), "Morning");
  // The set changes after the save was asked for: the save takes the set as it was.
  chooser->toggleUuid(uuids[0]);
  // The chosen set is Beta and Gamma when the save is asked for. Dropping Beta afterwards must not
  // reach that save, so both appear in the expected rows.
  chooser->toggleUuid(uuids[2]);
  screen->saveNewPlaylists();
  chooser->toggleUuid(uuids[1]);
  // The save reports back later on the main queue, so the queue has to run before the rows are
  // compared.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return recorder->changes == 1; }));
  // The chosen podcasts in the library's podcast order, whichever was in the station before.
  std::vector<std::string> expected{"add=2 of 3"};
  main->performAndWait([&] {
    for (const auto& o : ManagedObjectContextBWAdditions::objectsInEntity(
             *main, BWPodcast::kEntityName, nullptr, BWLibrary::currentPodcastSortDescriptors())) {
      const std::string uuid = BWPodcast(o).uuid();
      // Beta stays in the station and keeps its record's 3, while newly added Gamma starts at 6,
      // following the default.
      if (uuid == uuids[1]) expected.push_back(uuid + "=3");
      if (uuid == uuids[2]) expected.push_back(uuid + "=6");
    }
  });
  EXPECT_EQ(podcastRows(*screen), expected);
  EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
  // A second appearance opens nothing.
  nav->popViewController(false);
  screen->sendViewWillAppear(false);
  EXPECT_EQ(screen->addPodcastsViewController(), chooser);
  EXPECT_EQ(nav->topViewController(), screen.get());
}

TEST_F(BWPlaylistSettingsViewControllerTest, TheDeleteConfirmationGoesOnASizeChange) {
  auto screen = show(station);
  screen->deletePlaylist();
  // Without a delete block there is nothing to confirm, so no alert is put up and the id stays 0.
  EXPECT_EQ(screen->deleteStationAlertId(), 0u);
  int deleted = 0;
  screen->setDeletePlaylistBlock([&] { ++deleted; });
  // The alert center is shared, so the test compares against the count at this point and not
  // against zero.
  const size_t before = plat::ui::AlertCenter::shared().pendingCount();
  screen->deletePlaylist();
  ASSERT_NE(screen->deleteStationAlertId(), 0u);
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), before + 1);
  screen->transitionTo({1280, 720}, screen->traitCollection(), false);
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), before);
  // The alert leaves the center at once, but the screen's id is reset later on the main queue.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return screen->deleteStationAlertId() == 0; }));
  // Dismissal by a size change does not count as a confirmation.
  EXPECT_EQ(deleted, 0);
}

TEST_F(BWPlaylistSettingsViewControllerTest, AWriteForAMissingStationMarksNothingAndTellsNoOne) {
  auto screen = show("NO-SUCH-STATION");
  EXPECT_EQ(podcastRows(*screen), (std::vector<std::string>{"add=0 of 3"}));
  screen->updateTitle("Evening");
  screen->updateContainerOrder(1);
  screen->updateSetting("mediaType", plat::Value::int64(1));
  screen->updateShowSetting(2, "NO-SUCH-RECORD");
  screen->_updateUngroupedListSetting(true);
  screen->removePodcastAtIndex(0);
  EXPECT_EQ(recorder->changes, 0);
  EXPECT_TRUE(recorder->layouts.empty());
  EXPECT_FALSE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
  // A station that is there: its layout flag is told as it now is.
  auto real = show(station);
  real->_updateUngroupedListSetting(true);
  // The value told is not the argument: true goes in and false is recorded.
  EXPECT_EQ(recorder->layouts, (std::vector<bool>{false}));
}

}  // namespace
