/*
 * Builds a small podcast library, puts the real list screen for one station on the main window,
 * drives it through its public calls and simulated touches, and checks the rows, the library and
 * what the layout container was told. SetUp makes the station and records the uuids of its
 * settings objects and episodes by podcast index, 0 to 3 for A to D; the tests name their expected
 * rows by these indexes. Library access goes through blocks on the `main` context, with a save
 * where something is changed. Results that arrive through observers or queries are waited for with
 * runMainUntil, while direct effects of a call are checked at once.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastListViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"
#include "platform/ui/StateRestoration.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSettingsUpcomingViewController.h"
#include "podcasts/Source/Classes/Views/BWStationGroupByTableViewCell.h"
#include "podcasts/Source/Classes/View Controllers/testing/BWScreenTestSupport.h"

namespace {

using bw_testing::join;
using plat::ui::IndexPath;
using List = BWPlaylistGroupByPodcastListViewController;
using Ops = ManagedObjectContextBWAdditions;

using Container = bw_testing::RecordingLayoutContainer;

// A station of four podcasts, in the order A, B, C, D: A with three
// episodes, B with two, C with none and D with two but hidden.
class BWPlaylistGroupByPodcastListViewControllerTest : public bw_testing::ScreenLibraryTest {
 protected:
  // The steps depend on their order: the station is saved, then regenerated, then its settings and
  // episode uuids are recorded, and D is hidden last, because a regeneration sets the visibility
  // again. The uuids are kept as strings, so the tests can compare with them after the objects
  // have changed or gone.
  void SetUp() override {
    ScreenLibraryTest::SetUp();
    std::vector<std::string> podcasts;
    ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
      std::vector<BWPodcast> made;
      // Episodes per podcast, by the same index as everywhere else in the fixture: A, B, C, D.
      const int counts[] = {3, 2, 0, 2};
      for (int p = 0; p < 4; ++p) {
        const std::string name(1, char('A' + p));
        made.push_back(bw_testing::makePodcast(*main, join({"http://127.0.0.1:9/", name, ".xml"}), name));
        // "My Podcasts Order" puts the higher sort order first.
        made.back().setInt64("sortOrder", 4 - p);
        podcasts.push_back(made.back().uuid());
        // The number given falls by 100000 from one episode to the next and differs by p between
        // podcasts, so no two episodes share it: A0 gets 1000000, B0 1000001 and A1 900000.
        for (int i = 0; i < counts[p]; ++i)
          bw_testing::makeEpisode(*main, made.back(), join({name, std::to_string(i)}), 100000.0 * (10 - i) + p, 0);
      }
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*main);
      s.setTitle("Morning");
      // Every episode of each podcast.
      s.defaultSettings().setEpisodesToShow(0);
      s.setPodcasts(made);
      station = s.uuid();
    }));
    // Has to come before the block below, which reads the settings' episodes and then hides D.
    regenerate();
    settings.resize(4);
    episodes.resize(4);
    ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
      for (const auto& s : stationObject().settings()) {
        // The podcast's position in `podcasts` is the index for both vectors, so the order in
        // which the station returns its settings does not matter here. C gives 2; a podcast that
        // is not found gives 4, which the assertion stops before it can index vectors of four.
        const size_t p = size_t(std::find(podcasts.begin(), podcasts.end(), s.podcast().uuid()) - podcasts.begin());
        ASSERT_LT(p, 4u);
        settings[p] = s.uuid();
        for (const auto& e : s.episodes()) episodes[p].push_back(e.uuid());
      }
      // D keeps its episodes but is not shown.
      BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(*main, settings[3]).setBoolean("visible", false);
    }));
    ASSERT_EQ(episodes[0].size(), 3u);
    ASSERT_EQ(episodes[2].size(), 0u);
    // 3 + 2 + 0 + 2: hiding D takes nothing from the station's own episodes.
    ASSERT_EQ(stationEpisodes().size(), 7u);
    // The sync controller is shared by the whole process, and making the station may already have
    // set its flag. Tests that expect the flag to be set rely on it starting false.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
  }
  // The main window is shared too, so it lets go of this test's screens before the base class's
  // teardown runs.
  void TearDown() override {
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
    ScreenLibraryTest::TearDown();
  }
  // Looks the station up afresh on each call and is called inside blocks on `main`. Once the
  // station is deleted the result tests false, which the deletion test uses.
  BWPlaylist stationObject() { return BWPlaylist::playlistForUuid(*main, station); }
  // Marking the station and updating it happen in one block, so both go into the same save.
  void regenerate() {
    ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
      stationObject().setNeedsUpdate(true);
      BWPlaylistQueryManager::updatePlaylist(station, *main);
    }));
  }
  // The list in a navigation controller on the main window.
  std::shared_ptr<List> show() {
    // The container is attached before the list goes on the window, so it is there to record
    // reports made while the view loads and appears.
    auto list = List::makeForPlaylist(station);
    list->setLayoutDelegate(container);
    nav = std::make_shared<plat::ui::NavigationController>(list);
    plat::ui::Screen::main().window()->setRootViewController(nav);
    // The appearance calls are sent by hand with a layout pass between them, so the table has a
    // real size and can make its cells before the screen counts as appeared. The footer test
    // measures against this width.
    list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    list->sendViewWillAppear(false);
    list->view()->layoutIfNeeded();
    list->sendViewDidAppear(false);
    return list;
  }
  // The settings uuids of the rows.
  std::vector<std::string> rows(List& list) {
    // Reads through the list's own row count and fetched objects and not through cells, so rows
    // without a cell on screen are included and a changed fetch shows at once. The objects belong
    // to `main`, hence the block.
    std::vector<std::string> out;
    auto& table = list.tableView();
    main->performAndWait([&] {
      for (int64_t r = 0; r < list.numberOfRows(table, 0); ++r)
        out.push_back(BWPodcastPlaylistSettings(list.objectAtIndexPath({0, r}).managedObject()).uuid());
    });
    return out;
  }
  // Turns podcast indexes into settings uuids in the order given: {1, 2, 3, 0} is the order B, C,
  // D, A.
  std::vector<std::string> shown(std::initializer_list<int> which) {
    std::vector<std::string> out;
    for (int i : which) out.push_back(settings[size_t(i)]);
    return out;
  }
  // Those of `order` the library holds visible and with episodes now (a
  // regeneration sets the visibility again).
  std::vector<std::string> visibleOf(const std::vector<std::string>& order) {
    // Applies the same two conditions as the list outside editing, but to the library's present
    // state, and keeps the order given. Expectations built with it hold whether or not a
    // regeneration has made D visible again.
    std::vector<std::string> out;
    main->performAndWait([&] {
      for (const auto& uuid : order) {
        BWPodcastPlaylistSettings s = BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(*main, uuid);
        if (s.visible() && !s.episodes().empty()) out.push_back(uuid);
      }
    });
    return out;
  }
  // Lists what the station itself holds, including episodes of podcasts that have no row.
  std::vector<std::string> stationEpisodes() {
    std::vector<std::string> out;
    main->performAndWait([&] {
      for (const auto& e : stationObject().episodes()) out.push_back(e.uuid());
    });
    return out;
  }

  // Records the list's reports: how often it announced its own editing, the edit button states it
  // sent, and the download requests.
  std::shared_ptr<Container> container = std::make_shared<Container>();
  std::shared_ptr<plat::ui::NavigationController> nav;
  std::string station;
  // Both vectors are indexed by podcast, 0 for A to 3 for D, and keep what SetUp recorded:
  // episodes[0] still names A's three episodes after a test has removed them from the station.
  std::vector<std::string> settings;
  std::vector<std::vector<std::string>> episodes;
};

// Goes into and out of full editing twice, once by the list's own call and once by the
// container's. The second pass also shows that the first one left the fetch, refresh control and
// buttons as it found them.
TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, RowsAreTheShownPodcastsAndFullEditingListsThemAll) {
  auto list = show();
  EXPECT_EQ(list->title(), "Morning");
  EXPECT_EQ(list->restorationIdentifier(), "BWPlaylistGroupByPodcastListViewController");
  // C is left out for having no episodes and D for being hidden, two separate conditions of the
  // fetch.
  EXPECT_EQ(rows(*list), shown({0, 1}));
  EXPECT_EQ(list->reuseIdentifierForRow({0, 0}), "BWStationGroupByTableViewCell");
  ASSERT_TRUE(list->tableView().cellForRow({0, 0}));
  EXPECT_TRUE(std::dynamic_pointer_cast<BWStationGroupByTableViewCell>(list->tableView().cellForRow({0, 0})));

  struct Case {
    const char* how;
    bool fromContainer;
  };
  for (const Case c : {Case{"the edit item", false}, Case{"the container", true}}) {
    SCOPED_TRACE(c.how);
    // The container lives through both passes, so the count starts again for each.
    container->editingReports = 0;
    if (c.fromContainer)
      list->updateEditingState(true, false);
    else
      list->setEditing(true, false);
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(rows(*list), shown({0, 1, 2, 3}));
    EXPECT_FALSE(list->tableView().refreshControl());
    ASSERT_TRUE(list->tableView().tableFooterView());
    // The footer stays installed and is merely hidden, whereas the refresh control is taken off
    // the table.
    EXPECT_TRUE(list->tableView().tableFooterView()->isHidden());
    EXPECT_FALSE(list->settingsButtonItem()->isEnabled());
    // Only the list's own editing is reported; setting the same state again does nothing.
    EXPECT_EQ(container->editingReports, c.fromContainer ? 0 : 1);
    list->setEditing(true, false);
    EXPECT_EQ(container->editingReports, c.fromContainer ? 0 : 1);
    if (c.fromContainer)
      list->updateEditingState(false, false);
    else
      list->setEditing(false, false);
    EXPECT_EQ(rows(*list), shown({0, 1}));
    EXPECT_TRUE(list->tableView().refreshControl());
    EXPECT_TRUE(list->settingsButtonItem()->isEnabled());
  }

  // A swipe on one row edits it without changing the fetch.
  list->willBeginEditingRow({0, 0});
  EXPECT_TRUE(list->isEditing());
  // isEditing is true in both kinds of editing, so this is what tells a swipe from full editing.
  // canMoveRow is its negation, which is why the row cannot be moved until the swipe ends.
  EXPECT_TRUE(list->inSwipeToDeleteMode());
  EXPECT_EQ(rows(*list), shown({0, 1}));
  EXPECT_FALSE(list->canMoveRow(list->tableView(), {0, 0}));
  list->didEndEditingRow({0, 0});
  EXPECT_FALSE(list->isEditing());
  EXPECT_EQ(rows(*list), shown({0, 1}));
  EXPECT_TRUE(list->canMoveRow(list->tableView(), {0, 0}));
}

TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, ASwipeRemovalClearsIncludeAllAndRemovesThePodcastsEpisodes) {
  // Switched on first, so that finding it off after the removal shows that the removal cleared it.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] { stationObject().setIncludesAllPodcasts(true); }));
  auto list = show();
  auto& table = list->tableView();
  list->willBeginEditingRow({0, 0});
  ASSERT_EQ(list->editingStyleForRow(table, {0, 0}), plat::ui::TableViewCellEditingStyle::kDelete);
  // Other styles are ignored.
  list->commitEditing(table, plat::ui::TableViewCellEditingStyle::kInsert, {0, 0});
  EXPECT_EQ(stationEpisodes().size(), 7u);
  list->commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, {0, 0});
  // The count of user driven changes under way is back to zero when the call returns, so the
  // removal ended every change it began.
  EXPECT_EQ(list->userDrivenCounter(), 0);
  main->performAndWait([&] {
    BWPlaylist s = stationObject();
    EXPECT_FALSE(s.includesAllPodcasts());
    // The podcast stays in the station.
    ASSERT_EQ(s.settings().size(), 4u);
    EXPECT_EQ(s.settings()[0].uuid(), settings[0]);
  });
  // A's three uuids must be gone and B's two present exactly once, so a removal that took too much
  // or left duplicates would fail.
  const auto left = stationEpisodes();
  for (const auto& e : episodes[0]) EXPECT_EQ(std::count(left.begin(), left.end(), e), 0) << e;
  for (const auto& e : episodes[1]) EXPECT_EQ(std::count(left.begin(), left.end(), e), 1) << e;
  // The observer of the shown podcasts reloads the table without the row.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return rows(*list) == visibleOf(shown({1, 2, 3})); }));
  // The wait above compares two lists that could also agree by both lacking B; this rules that
  // out.
  EXPECT_EQ(rows(*list).front(), settings[1]);
  list->didEndEditingRow({0, 0});
}

// Compares the order in two places: the station's own list of settings, and the rows, which are
// fetched by their "sortOrder". A move that changed just one of them would fail.
TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, MovingTheFirstPodcastLastSetsManualOrderAndTheSyncFlag) {
  auto list = show();
  list->setEditing(true, false);
  ASSERT_EQ(rows(*list), shown({0, 1, 2, 3}));
  ASSERT_TRUE(list->canMoveRow(list->tableView(), {0, 0}));
  // The target is the row's place after it has been taken out: A, B, C, D with row 0 moved to 3
  // becomes B, C, D, A.
  list->moveRow(list->tableView(), {0, 0}, {0, 3});
  EXPECT_EQ(list->userDrivenCounter(), 0);
  EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
  main->performAndWait([&] {
    BWPlaylist s = stationObject();
    EXPECT_EQ(s.containerOrder(), 2);
    std::vector<std::string> order;
    for (const auto& x : s.settings()) order.push_back(x.uuid());
    EXPECT_EQ(order, shown({1, 2, 3, 0}));
  });
  // The regeneration numbered the rows' sort key in the new order.
  EXPECT_EQ(rows(*list), shown({1, 2, 3, 0}));
  list->setEditing(false, false);
  EXPECT_EQ(rows(*list), visibleOf(shown({1, 2, 3, 0})));
  // A is last whether D is visible or not, as the rows are B, A or B, D, A.
  EXPECT_EQ(rows(*list).back(), settings[0]);
}

// A selected row stands for a whole podcast, so marking must reach every episode behind it and no
// episode of a row that was not selected.
TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, MarkingTwoGroupsMarksEveryEpisodeOfBothAndDeselectsThem) {
  auto list = show();
  auto& table = list->tableView();
  list->setEditing(true, false);
  // No selection: nothing changes.
  list->markSelectedItems(true);
  // Cleared here so that the true found after marking comes from the marking and not from the
  // setup.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] { stationObject().setNeedsUpdate(false); }));
  table.selectRow({0, 0}, false, plat::ui::TableViewScrollPosition::kNone);
  table.selectRow({0, 1}, false, plat::ui::TableViewScrollPosition::kNone);
  list->markSelectedItems(true);
  EXPECT_TRUE(table.indexPathsForSelectedRows().empty());
  main->performAndWait([&] {
    for (int p : {0, 1})
      for (const auto& uuid : episodes[size_t(p)]) EXPECT_TRUE(BWEpisode::episodeForUuid(*main, uuid).isPlayed()) << uuid;
    // D was listed but not selected, so its episodes must stay as they were.
    for (const auto& uuid : episodes[3]) EXPECT_FALSE(BWEpisode::episodeForUuid(*main, uuid).isPlayed()) << uuid;
    EXPECT_TRUE(stationObject().needsUpdate());
  });

  // Full editing lists all four podcasts, so rows 1 and 3 are B and D; D can be marked although it
  // has no row outside editing.
  table.selectRow({0, 1}, false, plat::ui::TableViewScrollPosition::kNone);
  table.selectRow({0, 3}, false, plat::ui::TableViewScrollPosition::kNone);
  list->markSelectedItemsAsSaved(true);
  EXPECT_TRUE(table.indexPathsForSelectedRows().empty());
  main->performAndWait([&] {
    // Expects saved for B and D and not saved for A, which was marked as played earlier but is not
    // selected now. C has no episodes to check.
    for (int p = 0; p < 4; ++p)
      for (const auto& uuid : episodes[size_t(p)])
        EXPECT_EQ(BWEpisode::episodeForUuid(*main, uuid).saved(), p == 1 || p == 3) << uuid;
  });
}

TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, EditingFollowsTheStationRefreshingAndStateChanges) {
  auto list = show();
  auto& table = list->tableView();
  EXPECT_TRUE(list->canEditRow(table, {0, 0}));
  // A feed update: no row can be edited, the edit buttons are off until the end.
  list->feedUpdateDidStart();
  EXPECT_TRUE(list->isRefreshing());
  EXPECT_FALSE(list->canEditRow(table, {0, 0}));
  EXPECT_FALSE(list->editButtonItem()->isEnabled());
  // The container gets the edit button's state as a separate report, and the last one must agree
  // with the list's own button.
  EXPECT_EQ(container->editButton.back(), false);
  list->endRefreshing();
  EXPECT_FALSE(list->isRefreshing());
  EXPECT_TRUE(list->canEditRow(table, {0, 0}));
  EXPECT_EQ(container->editButton.back(), true);

  // A state change while editing keeps the screen editing.
  list->setEditing(true, false);
  list->transitionToState(List::kStateEmpty, false);
  EXPECT_TRUE(list->isEditing());
  list->transitionToState(List::kStateHasItems, false);
  EXPECT_TRUE(list->isEditing());
  EXPECT_TRUE(list->editButtonItem()->isEnabled());
  list->setEditing(false, false);

  // A station without episodes offers no delete; without podcasts, no edit button after a settings change.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] { stationObject().setEpisodes({}); }));
  // The style depends on the station's episodes and not on the row asked about, so emptying the
  // station is enough to withdraw the delete.
  EXPECT_EQ(list->editingStyleForRow(table, {0, 0}), plat::ui::TableViewCellEditingStyle::kNone);
  // The podcasts and the title change in one save, so a single settings notice covers both.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
    stationObject().setPodcasts({});
    stationObject().setTitle("Evening");
  }));
  list->playlistSettingsDidChange();
  EXPECT_FALSE(list->editButtonItem()->isEnabled());
  EXPECT_EQ(container->editButton.back(), false);
  // The button state is checked as soon as the call returns, but the title may follow later and is
  // waited for.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->title() == "Evening"; }));
}

TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, DownloadAllFollowsTheDownloadedCount) {
  // Seven equals the station's episode count, so nothing is left to download; six, set further
  // down, leaves one.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] { stationObject().setInt64("downloadedCount", 7); }));
  auto list = show();
  // Two conditions decide the button: this switch and whether anything is left to download. Switch
  // on with nothing left gives disabled, on with one left gives enabled, and off with one left
  // gives disabled again.
  EXPECT_TRUE(list->downloadButtonEnabled());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !list->downloadsAvailable(); }));
  EXPECT_FALSE(list->downloadButton()->isEnabled());
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] { stationObject().setInt64("downloadedCount", 6); }));
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->downloadButton()->isEnabled(); }));
  list->setDownloadButtonEnabled(false);
  EXPECT_FALSE(list->downloadButton()->isEnabled());

  // The footer: 100 points, the button 20 points down and centred; choosing it tells the container.
  auto footer = list->footerView();
  EXPECT_EQ(footer->frame().size.height, List::kFooterHeight);
  const auto button = list->downloadButton()->frame();
  EXPECT_EQ(button.origin.y, List::kFooterButtonTop);
  // Compares centres, so the check does not depend on the width the button takes from its title.
  EXPECT_DOUBLE_EQ(button.origin.x + button.size.width / 2, list->tableView().bounds().size.width / 2);
  list->downloadAll();
  EXPECT_EQ(container->downloads, 1);
}

TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, TheInfoButtonAndACommittedPreviewOpenThePodcastsEpisodes) {
  auto list = show();
  auto& table = list->tableView();
  // Makes sure the cells exist, since the test presses the button of a real cell.
  table.layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<BWStationGroupByTableViewCell>(table.cellForRow({0, 1}));
  ASSERT_TRUE(cell);
  cell->infoButtonPressed();
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto* opened = dynamic_cast<BWPlaylistSettingsUpcomingViewController*>(nav->topViewController());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->settingsUuid(), settings[1]);
  EXPECT_EQ(opened->title(), RWLocalization::string("Episodes Header"));
  // Back to one screen, so that the push made by the preview can be seen as a step from one to
  // two.
  nav->popViewController(false);

  // A pointer held still on the first row, then a tap.
  auto& window = *plat::ui::Screen::main().window();
  // The touch is aimed at the middle of row 0, and converting the point to nullptr gives window
  // coordinates, which sendTouch takes.
  const auto rect = table.rectForRow({0, 0});
  const plat::image::Point at =
      table.convertPointTo({rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2}, nullptr);
  // Touches carry their own times, so the hold is made by adding kHoldSeconds to this start and
  // the test does not have to wait.
  const double t = plat::ui::UIClock::now();
  window.sendTouch({plat::ui::Touch::Phase::kBegan, at, t});
  window.sendTouch({plat::ui::Touch::Phase::kMoved, at, t + plat::ui::PreviewingContext::kHoldSeconds});
  window.sendTouch({plat::ui::Touch::Phase::kEnded, at, t + plat::ui::PreviewingContext::kHoldSeconds});
  EXPECT_EQ(list->previewIndexPath(), (IndexPath{0, 0}));
  // Holding records the row previewed but pushes nothing; the later tap does the push.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // Down and up lie 0.05 seconds apart at the same point, which makes this a tap and not another
  // hold. It commits the preview and clears the recorded row.
  window.sendTouch({plat::ui::Touch::Phase::kBegan, at, t + 1});
  window.sendTouch({plat::ui::Touch::Phase::kEnded, at, t + 1.05});
  EXPECT_FALSE(list->previewIndexPath());
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  opened = dynamic_cast<BWPlaylistSettingsUpcomingViewController*>(nav->topViewController());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->settingsUuid(), settings[0]);

  // What this screen offers when previewed: "Play" while it has rows.
  EXPECT_EQ(list->previewActionItems().size(), 1u);
  EXPECT_FALSE(list->_detailViewControllerForIndexPath(std::nullopt));
  // The list has two rows, so row 7 is out of range; it must give no screen, just as no path does.
  EXPECT_FALSE(list->_detailViewControllerForIndexPath(IndexPath{0, 7}));
}

TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, ADisabledRowCannotBeChosen) {
  auto list = show();
  auto& table = list->tableView();
  table.layoutIfNeeded();
  auto cell = std::dynamic_pointer_cast<BWStationGroupByTableViewCell>(table.cellForRow({0, 0}));
  ASSERT_TRUE(cell);
  // The result has two layers: an empty outer optional leaves the choice to the table's default,
  // while a filled outer one holding an empty path refuses it.
  EXPECT_FALSE(list->willSelectRow(table, {0, 0}).has_value());
  // Disabling the cell directly tests the refusal without having to make the network unreachable.
  cell->setEnabled(false);
  const auto refused = list->willSelectRow(table, {0, 0});
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->has_value());
}

TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, ARestoredScreenHasItsStationUuidOnly) {
  auto list = show();
  plat::Value::Dict state;
  list->encodeRestorableState(state);
  ASSERT_TRUE(state.count("uuid"));
  EXPECT_EQ(state["uuid"]->str(), station);

  // The list is pushed above a plain root screen, and both navigation controllers carry the
  // identifier "Root", so the saved state can be matched to the second one. That one starts with
  // its root alone, so a list on top of it must have been made by the restoration.
  auto saved = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
  saved->setRestorationIdentifier("Root");
  saved->pushViewController(List::makeForPlaylist(station), false);
  const plat::ValueRef tree = plat::ui::StateRestoration::encode(*saved);
  auto restoredNav = std::make_shared<plat::ui::NavigationController>(std::make_shared<plat::ui::ViewController>());
  restoredNav->setRestorationIdentifier("Root");
  ASSERT_TRUE(plat::ui::StateRestoration::restoreFrom(*restoredNav, tree).ok());
  auto* restored = dynamic_cast<List*>(restoredNav->topViewController());
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(restored->playlistUuid(), station);
  EXPECT_TRUE(restored->title().empty());
  // Without a fetch there is no results controller, and the row count must still answer, with 0.
  EXPECT_FALSE(restored->compositeResultsController());
  EXPECT_EQ(restored->numberOfRows(restored->tableView(), 0), 0);
}

// Does not use show(), because there the list is the navigation controller's root; here it lies
// above another screen and can be popped.
TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, DeletingTheStationPopsAndSetsTheSyncFlagAfterTheSave) {
  auto root = std::make_shared<plat::ui::ViewController>();
  nav = std::make_shared<plat::ui::NavigationController>(root);
  plat::ui::Screen::main().window()->setRootViewController(nav);
  auto list = List::makeForPlaylist(station);
  nav->pushViewController(list, false);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
  list->sendViewWillAppear(false);
  list->view()->layoutIfNeeded();
  ASSERT_EQ(rows(*list).size(), 2u);
  list->deleteStation();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
  main->performAndWait([&] {
    EXPECT_FALSE(stationObject());
    // No predicate means that settings objects of any station are counted, so zero shows that all
    // four went with the station.
    EXPECT_EQ(Ops::countOfObjectsInEntity(*main, BWPodcastPlaylistSettings::kEntityName, nullptr), 0u);
  });

  // A screen whose station went before it first appeared leaves itself.
  auto gone = List::makeForPlaylist(station);
  nav->pushViewController(gone, false);
  // The screen may leave as early as the push or when it appears. The appearance is sent only if
  // it is still there, and either way one screen must remain.
  if (nav->viewControllers().size() == 2) gone->sendViewDidAppear(false);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(BWPlaylistGroupByPodcastListViewControllerTest, APodcastChoiceBecomesTheStationsPodcastsAndSyncs) {
  auto list = show();
  std::vector<std::string> podcasts;
  main->performAndWait([&] {
    // The station returns its settings in the order A, B, C, D, so the indexes used below are the
    // fixture's podcast indexes.
    for (const auto& s : stationObject().settings()) podcasts.push_back(s.podcast().uuid());
  });
  // Without a chooser nothing happens.
  list->finishedAdding();
  EXPECT_FALSE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());

  auto chooser = plat::ui::ViewController::make<BWPlaylistSelectPodcastListViewController>(
      "BWPodcast", BWPodcastPredicate::predicateForAllPodcasts(), BWLibrary::currentPodcastSortDescriptors());
  // The chooser starts with an empty set, so what it holds later comes only from the selections
  // passed through the list.
  chooser->setPodcastUuids(std::make_shared<BWPlaylistSelectPodcastListViewController::UuidSet>());
  list->setAddPodcastsViewController(chooser);
  // The chooser's rows toggle its set through the list.
  for (int p : {1, 3, 0, 0}) list->sourceListDidSelectItemUuid(*chooser, podcasts[size_t(p)], {0, p});
  // Traced: 1 adds B, 3 adds D, the first 0 adds A and the second takes it out again, leaving B
  // and D.
  EXPECT_EQ(*chooser->podcastUuids(),
            (BWPlaylistSelectPodcastListViewController::UuidSet{podcasts[1], podcasts[3]}));
  // The list still carries its old title, so the new one gives the wait below something to see.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] { stationObject().setTitle("Chosen"); }));
  list->finishedAdding();
  EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
  // The regeneration that follows names the screen after the station.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->title() == "Chosen"; }));
  main->performAndWait([&] {
    std::vector<std::string> now;
    for (const auto& p : stationObject().podcasts()) now.push_back(p.uuid());
    // Both sides are sorted because only the membership is compared, not the order the station
    // gives its podcasts.
    std::sort(now.begin(), now.end());
    std::vector<std::string> want{podcasts[1], podcasts[3]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(now, want);
  });
}

}  // namespace
