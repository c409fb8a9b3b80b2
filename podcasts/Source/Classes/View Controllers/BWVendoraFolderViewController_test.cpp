/*
 * Runs the folder screen against a small library saved on the main-queue context. The fixture
 * creates the stations and keeps their uuids by title, and show() puts a screen for one of them
 * into a navigation stack and window. The first test covers what is listed and which controls are
 * absent; the second follows taps and committed deletes through the selection and the stack, and
 * ends with a list of one row.
 */
#include "podcasts/Source/Classes/View Controllers/BWVendoraFolderViewController.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutViewController.h"

namespace {

using Folder = BWVendoraFolderViewController;
using Ops = ManagedObjectContextBWAdditions;
using plat::ui::IndexPath;

// A library as a synced media store would leave it: the media-store
// station, media-library stations at the top level (one a folder) and two
// inside the folder, titles in mixed case.
class BWVendoraFolderViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Instant UI time spares the tests from waiting for animations; TearDown switches it back so
    // that later tests are not affected.
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
    // The stations are saved before any screen is made, and a failed save stops the test here.
    ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
      auto add = [&](const std::string& title, int64_t id, int64_t parent, bool folder) {
        BWPlaylist s = BWPlaylist::insertNewPlaylist(*main);
        s.setTitle(title);
        s.setInt64("mediaLibraryId", id);
        s.setInt64("parentMediaLibraryId", parent);
        s.setIsFolder(folder);
        // A non-zero id is what makes a station count as mirrored, so "Not mirrored" with id 0
        // gets false.
        s.setIsVendoroPlaylist(id != 0);
        // Uuids are made on insertion, so tests look them up by title; titles must therefore stay
        // unique.
        uuids[title] = s.uuid();
      };
      // The store station needs its fixed uuid, because the screen chooses the top-level predicate
      // by comparing against it.
      BWPlaylist store = BWPlaylist::insertNewPlaylist(*main, BWPlaylist::kVendoraFolderUuid, BWPodcastPlaylistSettings());
      store.setTitle("Media Store");
      add("beta", 11, 0, false);
      add("Alpha", 12, 0, false);
      add("Gamma folder", 10, 0, true);
      add("inside b", 13, 10, false);
      add("Inside A", 14, 10, false);
      add("Not mirrored", 0, 0, false);
    }));
  }
  void TearDown() override {
    // Taking the root controller away releases the window's hold on the screens before the
    // fixture's library goes.
    plat::ui::Screen::main().window()->setRootViewController(nullptr);
    plat::ui::UIClock::setInstant(false);
  }
  std::shared_ptr<Folder> show(const std::string& uuid) {
    std::shared_ptr<Folder> folder;
    // The constructor reads the station, so both the lookup and the construction run on the
    // context's queue.
    main->performAndWait(
        [&] { folder = plat::ui::ViewController::make<Folder>(BWPlaylist::playlistForUuid(*main, uuid)); });
    nav = std::make_shared<plat::ui::NavigationController>(folder);
    plat::ui::Screen::main().window()->setRootViewController(nav);
    folder->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    // Appearance and layout are driven by hand, so the list is ready when show() returns. Calling
    // show() again replaces nav and the window's root.
    folder->sendViewWillAppear(false);
    folder->view()->layoutIfNeeded();
    return folder;
  }
  std::vector<std::string> titles(Folder& folder) {
    std::vector<std::string> out;
    main->performAndWait([&] {
      for (const auto& o : folder.fetchedObjects()) out.push_back(BWPlaylist(o).title());
    });
    return out;
  }

  // Members are destroyed in reverse order, so the library root, declared first, outlives the
  // context and the navigation stack.
  bw_testing::LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
  std::shared_ptr<plat::ui::NavigationController> nav;
  std::map<std::string, std::string> uuids;
};

TEST_F(BWVendoraFolderViewControllerTest, TheTopLevelOrAFolderByTitleWithoutCase) {
  auto top = show(BWPlaylist::kVendoraFolderUuid);
  // A case-sensitive sort would put "Gamma folder" before "beta". The two stations with parent 10
  // and the one with id 0 are left out.
  EXPECT_EQ(titles(*top), (std::vector<std::string>{"Alpha", "beta", "Gamma folder"}));
  EXPECT_EQ(top->title(), "Media Store");
  EXPECT_EQ(top->playlistUuid(), BWPlaylist::kVendoraFolderUuid);
  auto inside = show(uuids["Gamma folder"]);
  // "inside b" was inserted first, so this order comes from the sort and not from insertion.
  EXPECT_EQ(titles(*inside), (std::vector<std::string>{"Inside A", "inside b"}));

  // No new-station row, edit item or refresh control.
  auto& table = inside->tableView();
  EXPECT_TRUE(inside->isFolder());
  EXPECT_FALSE(inside->showsNewStation());
  EXPECT_EQ(inside->numberOfRows(table, 0), 0);
  EXPECT_TRUE(inside->navigationItem().leftBarButtonItems().empty());
  EXPECT_FALSE(inside->refreshControl());
  EXPECT_FALSE(inside->hasTargetForRefreshControl());
  EXPECT_EQ(inside->lastSelectedIndexPath(), (IndexPath{0, -1}));
  // A folder's row cannot be deleted; a station's can.
  EXPECT_EQ(top->editingStyleForRow(top->tableView(), {1, 2}), plat::ui::TableViewCellEditingStyle::kNone);
  // Row 0 is "Alpha", a plain station; row 2 above is "Gamma folder".
  EXPECT_EQ(top->editingStyleForRow(top->tableView(), {1, 0}), plat::ui::TableViewCellEditingStyle::kDelete);
}

TEST_F(BWVendoraFolderViewControllerTest, RowsOpenScreensAndACommitMovesTheSelectionButRemovesNothing) {
  auto top = show(BWPlaylist::kVendoraFolderUuid);
  auto& table = top->tableView();
  // A folder opens a nested folder screen on the same stack.
  top->didSelectRow(table, {1, 2});
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto* nested = dynamic_cast<Folder*>(nav->viewControllers().back().get());
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->playlistUuid(), uuids["Gamma folder"]);
  // Popping back to the top screen lets the next tap start from the same stack as the first.
  nav->popToRootViewController(false);

  // A station opens its own screen; committing on it opens the row before.
  top->didSelectRow(table, {1, 1});
  // The tap used table path {1, 1}, "beta"; the stored path is the controller's, with section 0.
  EXPECT_EQ(top->lastSelectedIndexPath(), (IndexPath{0, 1}));
  EXPECT_TRUE(dynamic_cast<BWPlaylistLayoutViewController*>(top->lastOpenedViewController().get()));
  top->commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, {1, 1});
  // Row 1 was opened last, so the commit moves to 1 - 1 = 0.
  EXPECT_EQ(top->lastSelectedIndexPath(), (IndexPath{0, 0}));
  // The first row opened last: row 1 is opened.
  top->commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, {1, 0});
  EXPECT_EQ(top->lastSelectedIndexPath(), (IndexPath{0, 1}));
  // A row not opened last: nothing.
  top->commitEditing(table, plat::ui::TableViewCellEditingStyle::kDelete, {1, 0});
  // The selection is now at row 1, so committing on row 0 does not match it and returns early.
  EXPECT_EQ(top->lastSelectedIndexPath(), (IndexPath{0, 1}));
  EXPECT_EQ(titles(*top).size(), 3u);  // nothing removed
  main->performAndWait([&] { EXPECT_TRUE(BWPlaylist::playlistForUuid(*main, uuids["Alpha"])); });

  // The only row: the screen pops.
  ASSERT_TRUE(Ops::performBlockAndWaitWithSave(*main, [&] {
    // Deleting one of the folder's two stations leaves only "Inside A".
    for (const char* t : {"inside b"}) BWPlaylist::deletePlaylist(*main, BWPlaylist::playlistForUuid(*main, uuids[t]));
  }));
  // A plain root goes under the folder screen, so that a pop has a screen to return to.
  auto root = plat::ui::ViewController::make<plat::ui::ViewController>();
  nav = std::make_shared<plat::ui::NavigationController>(root);
  plat::ui::Screen::main().window()->setRootViewController(nav);
  std::shared_ptr<Folder> single;
  main->performAndWait([&] {
    single = plat::ui::ViewController::make<Folder>(BWPlaylist::playlistForUuid(*main, uuids["Gamma folder"]));
  });
  nav->pushViewController(single, false);
  single->view()->layoutIfNeeded();
  // The commit takes the pop branch only when exactly one object is fetched, so the test waits for
  // that count first.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return single->fetchedObjects().size() == 1; }));
  single->commitEditing(single->tableView(), plat::ui::TableViewCellEditingStyle::kDelete, {1, 0});
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return nav->viewControllers().size() == 1; }));
}

}  // namespace
