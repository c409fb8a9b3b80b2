/*
 * Drives a stations screen inside a navigation controller and the shared window, over a fixture
 * library, and checks its rows, editing, moves, deletion, station creation, refreshing and
 * restoration. A test that needs rows calls makeStations before show; the uuids stay in stations
 * and podcasts in creation order, so an index there names an object whatever the list order has
 * become. Results that reach the screen through the main loop are awaited with runMainUntil, while
 * the others are asserted right after the call.
 */
#include "podcasts/Source/Classes/View Controllers/BWStationsViewController.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWUserDefaults.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"

namespace {

using plat::ui::IndexPath;
using plat::ui::TableViewCellEditingStyle;
using Screen = BWStationsViewController;
using Ops = ManagedObjectContextBWAdditions;

class BWStationsViewControllerTest : public ::testing::Test {
 protected:
  // The instant clock is a process-wide switch, so TearDown has to turn it off again for the tests
  // that follow.
  void SetUp() override {
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
    // Cleared so that dirty() does not report a flag left by an earlier test.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
  }
  void TearDown() override {
    // The window outlives the test. If it kept its root, the screen and its fetched results would
    // still be there after the fixture's library has gone.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
    plat::ui::UIClock::setInstant(false);
  }
  // Stations in list order (the first highest); "PlaylistVEndoro" is the media-store station.
  void makeStations(const std::vector<std::string>& titles, bool withPodcasts = false) {
    // A failed save returns from this helper only; the test that called it goes on with whatever
    // was recorded.
    ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
      if (withPodcasts)
        for (int i = 0; i < 2; ++i)
          podcasts.push_back(bw_testing::makePodcast(*main, "http://127.0.0.1:9/p" + std::to_string(i) + ".xml",
                                                     "Podcast " + std::to_string(i))
                                 .uuid());
      // Four titles get 4, 3, 2, 1. Every call counts from its own size again, so stations of two
      // calls can share a value, and the list's second sort key then decides between them.
      int64_t order = int64_t(titles.size());
      for (const auto& t : titles) {
        // The media-store constant is both the argument that sets this station apart and its
        // title, so orders() shows it under that text.
        BWPlaylist s = t == BWPlaylist::kVendoraFolderUuid
                           ? BWPlaylist::insertNewPlaylist(*main, t, BWPodcastPlaylistSettings())
                           : BWPlaylist::insertNewPlaylist(*main);
        s.setTitle(t);
        s.setInt64("sortOrder", order--);
        stations.push_back(s.uuid());
      }
    }));
  }
  // Sends the appearance call by hand and forces a layout, so that the table has its cells before
  // a test asks for one.
  std::shared_ptr<Screen> show() {
    auto screen = plat::ui::ViewController::make<Screen>();
    nav = std::make_shared<plat::ui::NavigationController>(screen);
    plat::ui::Screen::main().window()->setRootViewController(nav);
    screen->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    screen->sendViewWillAppear(false);
    screen->view()->layoutIfNeeded();
    return screen;
  }
  // Lists the stations in creation order, not list order, and leaves out deleted ones; a move
  // therefore changes the numbers here but not the sequence.
  std::vector<std::pair<std::string, int64_t>> orders() {
    std::vector<std::pair<std::string, int64_t>> out;
    main->performAndWait([&] {
      for (const auto& uuid : stations)
        if (BWPlaylist s = BWPlaylist::playlistForUuid(*main, uuid)) out.emplace_back(s.title(), s.sortOrder());
    });
    return out;
  }
  // Reads the stored default itself, so a test sees what was written and not only what the sync
  // controller holds.
  static bool dirty() { return BWUserDefaults::boolForKey("BWLibraryPlaylistSyncIsDirty"); }

  // Declared first, so it is built before and destroyed after the context and the navigation
  // controller, which depend on it.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<plat::ui::NavigationController> nav;
  std::vector<std::string> stations, podcasts;
};

TEST_F(BWStationsViewControllerTest, RowsBeforeTheFirstEditableStationStayPut) {
  makeStations({BWPlaylist::kVendoraFolderUuid, "A", "B", "C"});
  auto screen = show();
  auto& table = screen->tableView();
  ASSERT_EQ(screen->numberOfSections(table), 2);
  EXPECT_EQ(screen->numberOfRows(table, 0), 1);
  EXPECT_EQ(screen->numberOfRows(table, 1), 4);
  // This is a row among the stations, without the new-station section: 1 stands for table path (1,
  // 1), the station "A".
  EXPECT_EQ(screen->minEditableRow(), 1);
  struct Case {
    IndexPath path;
    bool edit, move;
    TableViewCellEditingStyle style;
  };
  // In order: the new-station row, the media-store station, the first editable station and the
  // last one.
  for (const Case& c : std::vector<Case>{{{0, 0}, false, false, TableViewCellEditingStyle::kNone},
                                         {{1, 0}, false, false, TableViewCellEditingStyle::kNone},
                                         {{1, 1}, true, true, TableViewCellEditingStyle::kDelete},
                                         {{1, 3}, true, true, TableViewCellEditingStyle::kDelete}}) {
    EXPECT_EQ(screen->canEditRow(table, c.path), c.edit) << c.path.toString();
    EXPECT_EQ(screen->canMoveRow(table, c.path), c.move) << c.path.toString();
    EXPECT_EQ(screen->editingStyleForRow(table, c.path), c.style) << c.path.toString();
  }
  // A move onto section 0 or above the first editable row ends on it.
  for (auto [proposed, target] : std::vector<std::pair<IndexPath, IndexPath>>{
           {{0, 0}, {1, 1}}, {{1, 0}, {1, 1}}, {{1, 2}, {1, 2}}, {{1, 3}, {1, 3}}})
    EXPECT_EQ(screen->targetIndexPathForMove(table, {1, 3}, proposed), target) << proposed.toString();

  // Past the end: last; every station's order rewritten, highest first.
  screen->moveRow(table, {1, 1}, {1, 9});
  // The list is now media-store, B, C, A, so count - 1 - position gives 3, 2, 1, 0; orders()
  // reports them by creation, hence 3, 0, 2, 1.
  EXPECT_EQ(orders(), (std::vector<std::pair<std::string, int64_t>>{
                          {BWPlaylist::kVendoraFolderUuid, 3}, {"A", 0}, {"B", 2}, {"C", 1}}));
  EXPECT_TRUE(dirty());
  // The fetched results catch up with the move later, so this waits. Controller path (0, 3) is the
  // last row, table path (1, 3).
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return BWPlaylist(screen->objectAtIndexPath({0, 3})).title() == "A"; }));
  // While refreshing nothing can be edited.
  screen->setRefreshing(true);
  // Row 2 now holds C, which lies after the first editable row, so only the refresh can make this
  // false.
  EXPECT_FALSE(screen->canEditRow(table, {1, 2}));
}

TEST_F(BWStationsViewControllerTest, TheEditItemNeedsAnEditableStationAndNoRefresh) {
  makeStations({BWPlaylist::kVendoraFolderUuid});
  auto screen = show();
  EXPECT_EQ(screen->navigationItem().leftBarButtonItems().front(), screen->editButtonItem());
  EXPECT_FALSE(screen->editButtonItem()->isEnabled());
  EXPECT_EQ(screen->minEditableRow(), 2);  // none: count + 1

  makeStations({"Mine"});
  // The new station reaches the open screen through its results controller, so the item turns on
  // only once the main loop has run.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return screen->editButtonItem()->isEnabled(); }));
  screen->setEditing(true, false);
  EXPECT_EQ(screen->numberOfRows(screen->tableView(), 0), 0);  // no new-station row while editing
  // A refresh ends editing and disables the item; its end enables it again.
  screen->feedUpdateDidStart();
  EXPECT_FALSE(screen->isEditing());
  EXPECT_FALSE(screen->editButtonItem()->isEnabled());
  EXPECT_EQ(screen->numberOfRows(screen->tableView(), 0), 1);
  // The same cell object is checked during and after the refresh, so the screen has to update the
  // visible row in place.
  auto cell = std::dynamic_pointer_cast<BWTableViewCell>(screen->tableView().cellForRow({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->isEnabled());
  screen->setRefreshing(false);
  EXPECT_TRUE(screen->editButtonItem()->isEnabled());
  EXPECT_TRUE(cell->isEnabled());

  // A swipe's editing keeps the row and survives a refresh.
  screen->setInSwipeToDeleteMode(true);
  // The swipe flag comes before setEditing, because the row count and the refresh tell a swipe's
  // editing from the ordinary kind by it.
  screen->setEditing(true, false);
  EXPECT_EQ(screen->numberOfRows(screen->tableView(), 0), 1);
  screen->setRefreshing(true);
  EXPECT_TRUE(screen->isEditing());
}

TEST_F(BWStationsViewControllerTest, EditingScrollsToTheTopAndLeavingKeepsTheRowsInPlace) {
  std::vector<std::string> many;
  // Forty rows of 60 make 2400 points against a 1080-point view, so the offset of 500 used below
  // is well within the scrollable range.
  for (int i = 0; i < 40; ++i) many.push_back("S" + std::to_string(i));
  makeStations(many);
  auto screen = show();
  auto& table = screen->tableView();
  // Fixed heights: no row is measured again while the offsets are compared.
  table.setEstimatedRowHeight(0);
  table.setRowHeight(60);
  table.setContentInset({40, 0, 0, 0});
  table.reloadData();
  table.layoutIfNeeded();
  // The height of the whole section is what the content above the stations gains or loses when the
  // new-station row comes and goes.
  const double rowHeight = table.rectForSection(0).size.height;
  ASSERT_GT(rowHeight, 0);

  table.setContentOffset({0, 0});  // the new-station row partly visible under the inset
  screen->setEditing(true, true);
  // With a top inset of 40 the list rests at -40, so offset 0 was already 40 points down and
  // editing has to scroll back.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return table.contentOffset().y == -40; }))
      << table.contentOffset().y << " " << table.contentInset().top << " " << rowHeight;
  screen->setEditing(false, true);
  EXPECT_EQ(table.contentOffset().y, -40);  // at the top: nothing to keep in place

  // Compact: leaving editing restores no selection, which would scroll to it.
  plat::ui::TraitCollection compact;
  compact.horizontalSizeClass = plat::ui::SizeClass::kCompact;
  nav->setOverrideTraitCollection(compact, screen.get());
  screen->setEditing(true, false);
  table.setContentOffset({0, 500});  // the row far above
  screen->setEditing(false, true);
  // The returning row pushes the stations down, so the offset must grow by the same amount to keep
  // them still on screen: with a section of 60, 500 becomes 560.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return table.contentOffset().y == 500 + rowHeight; }))
      << table.contentOffset().y << " " << rowHeight << " " << table.rectForSection(0).size.height;
}

TEST_F(BWStationsViewControllerTest, NamingAndChoosingMakeTheStation) {
  auto screen = show();
  const auto count = [&] {
    size_t n = 0;
    main->performAndWait([&] {
      plat::objectgraph::FetchRequest r(BWPlaylist::kEntityName);
      n = main->fetchObjects(r)->size();
    });
    return n;
  };
  // The fetch has no predicate and counts stations of every kind, so the test compares with this
  // starting number instead of assuming zero.
  const size_t before = count();
  // The new-station row opens the naming alert; an empty name or Cancel makes nothing.
  screen->didSelectRow(screen->tableView(), {0, 0});
  ASSERT_NE(screen->newStationAlertId(), 0u);
  // Button 1 confirms, here with an empty name; the next call is button 0 with a usable name, so
  // each of the two reasons to make nothing is tried alone.
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(screen->newStationAlertId(), 1, {""}).ok());
  screen->alertViewClickedButtonAtIndex(0, "Named");
  plat::testing::runMainUntil([] { return true; });
  EXPECT_EQ(count(), before);

  // No podcasts: the station at once, automatic, selected.
  screen->addStation();
  ASSERT_TRUE(plat::ui::AlertCenter::shared().answer(screen->newStationAlertId(), 1, {"Commute"}).ok());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return count() == before + 1; }));
  std::string made;
  main->performAndWait([&] {
    plat::objectgraph::FetchRequest r(BWPlaylist::kEntityName);
    r.predicate = PredicateBWAdditions::format("%K = %@", {"title", "Commute"});
    auto found = main->fetchObjects(r);
    // An assertion that fails here leaves only this block, and made then stays empty.
    ASSERT_EQ(found->size(), 1u);
    BWPlaylist s(found->front());
    EXPECT_TRUE(s.isAutomatic());
    EXPECT_FALSE(s.includesAllPodcasts());
    EXPECT_TRUE(s.podcasts().empty());
    made = s.uuid();
  });
  EXPECT_TRUE(dirty());
  EXPECT_EQ(BWUserDefaults::objectForKey(Screen::kDefaultsKey)->str(), made);
  // The library has no podcasts to offer, so no chooser was created on the way.
  EXPECT_FALSE(screen->newPlaylistController());
}

TEST_F(BWStationsViewControllerTest, TheChooserDoneOrCancelledStillMakesTheStation) {
  makeStations({"Existing"}, true);
  auto screen = show();
  // Calls the alert's handler directly; the two podcasts made above are what leads to the chooser
  // instead of an immediate station.
  screen->alertViewClickedButtonAtIndex(1, "Evening");
  auto chooser = screen->newPlaylistController();
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->playlistName(), "Evening");
  EXPECT_EQ(chooser->navigationItem().prompt(),
            plat::text::format(RWLocalization::string("Add Podcast Prompt"), std::string("Evening")));
  ASSERT_TRUE(nav->presentedViewController());
  EXPECT_EQ(nav->presentedViewController()->modalPresentationStyle(), plat::ui::ModalPresentationStyle::kPageSheet);
  // The chooser's choices toggle its set; Done makes the station with them.
  screen->sourceListDidSelectItemUuid(*chooser, podcasts[1], {0, 1});
  screen->doneNewPlaylist();
  EXPECT_FALSE(screen->newPlaylistController());
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !nav->presentedViewController(); }));
  EXPECT_EQ(nav->viewControllers().size(), 1u);  // the list itself stays

  screen->alertViewClickedButtonAtIndex(1, "Night");
  // A second chooser can open only because Done let go of the first one.
  ASSERT_TRUE(screen->newPlaylistController());
  screen->sourceListDidSelectItemUuid(*screen->newPlaylistController(), podcasts[0], {0, 0});
  // Cancel drops the choice just made: "Night" is created below without podcasts[0], while
  // "Evening" kept podcasts[1].
  screen->cancelNewPlaylist();

  main->performAndWait([&] {
    auto byTitle = [&](const char* t) {
      plat::objectgraph::FetchRequest r(BWPlaylist::kEntityName);
      r.predicate = PredicateBWAdditions::format("%K = %@", {"title", t});
      auto found = main->fetchObjects(r);
      // No match and several matches both give an empty station, so the assertions below also
      // catch one made twice.
      return found->size() == 1 ? BWPlaylist(found->front()) : BWPlaylist();
    };
    BWPlaylist evening = byTitle("Evening"), night = byTitle("Night");
    ASSERT_TRUE(evening);
    ASSERT_TRUE(night);
    ASSERT_EQ(evening.podcasts().size(), 1u);
    EXPECT_EQ(evening.podcasts()[0].uuid(), podcasts[1]);
    EXPECT_TRUE(night.podcasts().empty());
    EXPECT_FALSE(night.includesAllPodcasts());
    EXPECT_TRUE(night.isAutomatic());
  });
}

TEST_F(BWStationsViewControllerTest, DeletingTheSelectedStationPopsAndAFolderIsNotRestored) {
  makeStations({"A", "B"});
  auto screen = show();
  // A plain controller stands in for whatever screen lies over the list when the selected station
  // is deleted.
  auto other = plat::ui::ViewController::make<plat::ui::ViewController>();
  screen->didSelectRow(screen->tableView(), {1, 1});
  EXPECT_EQ(screen->selectedUuid(), stations[1]);
  EXPECT_EQ(BWUserDefaults::objectForKey(Screen::kDefaultsKey)->str(), stations[1]);
  nav->pushViewController(other, false);
  // Table path (1, 1) is "B", the selected station; deleting it must also bring the stack back to
  // the list alone.
  screen->commitEditing(screen->tableView(), TableViewCellEditingStyle::kDelete, {1, 1});
  EXPECT_TRUE(dirty());
  main->performAndWait([&] { EXPECT_FALSE(BWPlaylist::playlistForUuid(*main, stations[1])); });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return nav->viewControllers().size() == 1; }));

  // A folder under the key: the key goes.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(
      *main, [&] { BWPlaylist::playlistForUuid(*main, stations[0]).setIsFolder(true); }));
  // The key and the screen's selection are both set by hand, so restoreSelection has a folder to
  // turn down.
  BWUserDefaults::setObject(Screen::kDefaultsKey, plat::Value::string(stations[0]));
  screen->setSelectedUuid(stations[0]);
  screen->restoreSelection();
  EXPECT_FALSE(BWUserDefaults::objectForKey(Screen::kDefaultsKey));
}

TEST_F(BWStationsViewControllerTest, APullThatStartsNothingEndsAtOnceAndRestorationKeepsTheSelection) {
  makeStations({"A"});
  auto screen = show();
  ASSERT_TRUE(screen->refreshControl());
  // No podcasts: no feed update starts, none runs.
  screen->refresh();
  // Refreshing is still on when refresh returns and ends only in the main loop, which leaves room
  // for the second call below.
  EXPECT_TRUE(screen->isRefreshing());
  testing::internal::CaptureStdout();
  screen->refresh();  // logged and ignored
  // Pushes buffered output into the capture before it is read.
  std::fflush(stdout);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("attempting to refresh station list while already refreshing"),
            std::string::npos);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !screen->isRefreshing(); }));

  screen->setSelectedUuid(stations[0]);
  plat::Value::Dict state;
  screen->encodeRestorableState(state);
  EXPECT_EQ(state[Screen::kSelectedUuidKey]->str(), stations[0]);
  // This screen never goes through show(), so its results must be fetched without a window or an
  // appearance call.
  auto restored = Screen::restoredStationsScreen();
  EXPECT_TRUE(restored->frc());
  EXPECT_EQ(restored->fetchedObjects().size(), 1u);
}

}  // namespace
