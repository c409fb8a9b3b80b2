/*
 * Exercises the station list against a real library holding one station with three episodes, and a
 * recording container that logs what the list reports to it. Each test builds its screen through
 * show(), changes the station through inStation() or posts a feed notification, and then checks
 * list and container. Results that arrive through a queue are awaited with runMainUntil; direct
 * effects are checked at once.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistEpisodeListViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dispatch/SerialQueue.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Feed/BWBaseFeedManager.h"
#include "podcasts/Source/Classes/View Controllers/testing/BWScreenTestSupport.h"

namespace {

using bw_testing::join;
using plat::ui::IndexPath;
using List = BWPlaylistEpisodeListViewController;

using Container = bw_testing::RecordingLayoutContainer;

class BWPlaylistEpisodeListViewControllerTest : public bw_testing::ScreenLibraryTest {
 protected:
  // Episodes E0, E1 and E2 are stored in that order and their uuids kept in the same order, which
  // the reorder test relies on.
  void SetUp() override {
    ScreenLibraryTest::SetUp();
    main->performAndWait([&] {
      BWPodcast p = bw_testing::makePodcast(*main, "http://127.0.0.1:9/feed.xml", "Show");
      std::vector<BWEpisode> episodes;
      for (int i = 0; i < 3; ++i) {
        episodes.push_back(bw_testing::makeEpisode(*main, p, join({"E", std::to_string(i)}), 1000.0 * (3 - i), 0));
        uuids.push_back(episodes.back().uuid());
      }
      BWPlaylist s = BWPlaylist::insertNewPlaylist(*main);
      s.setTitle("Morning");
      s.setEpisodes(episodes);
      // Equal to the number of episodes, so 3 < 3 is false and "Download All" starts out disabled.
      s.setInt64("downloadedCount", 3);
      s.setDate("updatedDate", 600000000);
      station = s.uuid();
      ASSERT_TRUE(main->save().ok());
    });
    // The sync controller is shared by the whole process; a flag left set by another test would
    // let the reorder test pass without a move.
    BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(false);
  }
  std::shared_ptr<List> show() {
    auto list = List::makeForPlaylist(station);
    // Set before the view is first asked for, so the container also records the edit button state
    // reported while the view loads.
    list->setLayoutDelegate(container);
    list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    list->sendViewWillAppear(false);
    list->view()->layoutIfNeeded();
    return list;
  }
  // Changes the station and saves before returning, so observers and other contexts can see it. A
  // failed assertion here leaves only this helper; the calling test goes on.
  template <typename F>
  void inStation(F f) {
    ASSERT_TRUE(ManagedObjectContextBWAdditions::performBlockAndWaitWithSave(
        *main, [&] { f(BWPlaylist::playlistForUuid(*main, station)); }));
  }
  static std::string title(const plat::ui::RefreshControl& control) {
    return plat::text::toUTF8(control.attributedTitle().text());
  }

  // Follows its child's editing, as the station screen does.
  std::shared_ptr<Container> container = std::make_shared<Container>(true);
  std::string station;
  std::vector<std::string> uuids;
};

TEST_F(BWPlaylistEpisodeListViewControllerTest, DownloadAllIsEnabledOnlyWhileSomeEpisodeIsNotDownloaded) {
  auto list = show();
  // The button needs two conditions: the list's own switch, which is on after loading, and an
  // episode left to download, which is lacking here.
  EXPECT_TRUE(list->downloadButtonEnabled());
  EXPECT_FALSE(list->downloadsAvailable());
  EXPECT_FALSE(list->downloadButton()->isEnabled());
  // Now 2 < 3. The query observer brings the change to the button, so the test waits for it.
  inStation([](BWPlaylist p) { p.setInt64("downloadedCount", 2); });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->downloadButton()->isEnabled(); }));
  // Downloads are still available, so this shows that the switch alone can disable the button.
  list->setDownloadButtonEnabled(false);
  EXPECT_FALSE(list->downloadButton()->isEnabled());

  // The footer holds the button, 32 points taller; choosing it only tells the container.
  auto footer = list->footerView();
  EXPECT_EQ(list->downloadButton()->superview(), footer.get());
  EXPECT_EQ(footer->frame().size.height, list->downloadButton()->bounds().size.height + List::kFooterExtraHeight);
  list->downloadAll();
  EXPECT_EQ(container->downloads, 1);
  // A list whose container has gone sends to nothing.
  container.reset();
  list->downloadAll();
  // No expectation follows: the test passes when both calls return without a container.
  list->setEditing(true, false);
}

TEST_F(BWPlaylistEpisodeListViewControllerTest, APullThatStartsNothingEndsAtOnceAndStaysEnding) {
  auto list = show();
  ASSERT_TRUE(list->bwRefreshControl());
  EXPECT_EQ(list->tableView().refreshControl(), list->bwRefreshControl());
  EXPECT_FALSE(title(*list->bwRefreshControl()).empty());
  // Drops the reports made while loading, so the exact comparison below sees this refresh alone.
  container->editButton.clear();
  // The station has no podcasts: no feed update starts.
  list->bwRefreshControl()->beginRefreshing();
  // Starting the control does not stand in for the list's own refresh, so the test calls both, as
  // a pull would.
  list->beginRefreshing();
  EXPECT_EQ(list->refreshControlState(), List::kRefreshRefreshing);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->refreshControlState() == List::kRefreshEnding; }));
  // The control went idle: the container's edit button comes back.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return container->editButton.size() == 2; }));
  EXPECT_EQ(container->editButton, (std::vector<bool>{false, true}));
  // This list's end leaves the state at ending; the next refresh begins from there.
  EXPECT_EQ(list->refreshControlState(), List::kRefreshEnding);
  // Shows that a state left at ending does not block the next refresh.
  list->feedUpdateDidStart();
  EXPECT_EQ(list->refreshControlState(), List::kRefreshRefreshing);
}

TEST_F(BWPlaylistEpisodeListViewControllerTest, AnotherFeedUpdateRefreshesUntilAllFeedsEndThenShowsTheNewDate) {
  auto list = show();
  auto& control = *list->bwRefreshControl();
  const std::string before = title(control);
  plat::LocalNotificationCenter::shared().post(BWBaseFeedManager::kDidStartUpdatingFeedNotification);
  // The observer passes the notice on through the main queue, so the state cannot be checked right
  // after the post.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->refreshControlState() == List::kRefreshRefreshing; }));
  EXPECT_EQ(container->editButton.back(), false);
  // The stored date moves from 600000000 to 700000000 before the end notice, so the title can
  // differ only if the regeneration's date reaches the control.
  inStation([](BWPlaylist p) { p.setDate("updatedDate", 700000000); });
  plat::LocalNotificationCenter::shared().post(BWBaseFeedManager::kDidEndUpdatingAllFeedsNotification);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->refreshControlState() == List::kRefreshEnding; }));
  EXPECT_NE(title(control), before);
  EXPECT_FALSE(title(control).empty());
}

TEST_F(BWPlaylistEpisodeListViewControllerTest, EditingRemovesThePullAndTheFooterAndNeverEchoes) {
  auto list = show();
  auto& table = list->tableView();
  ASSERT_TRUE(table.tableFooterView());
  // (Appearing leaves editing once, on the list's own account.)
  container->editingReports = 0;
  // The container's editing: followed, not reported.
  list->updateEditingState(true, false);
  EXPECT_TRUE(list->isEditing());
  EXPECT_TRUE(table.isEditing());
  EXPECT_FALSE(table.refreshControl());
  EXPECT_TRUE(table.tableFooterView()->isHidden());
  EXPECT_FALSE(list->settingsButtonItem()->isEnabled());
  EXPECT_EQ(container->editingReports, 0);
  list->updateEditingState(false, false);
  EXPECT_EQ(table.refreshControl(), list->bwRefreshControl());
  EXPECT_FALSE(table.tableFooterView()->isHidden());
  EXPECT_TRUE(list->settingsButtonItem()->isEnabled());

  // The list's own editing reaches the container once; its mirroring does not come back.
  list->setEditing(true, false);
  // This container answers the report by calling updateEditingState on the list. The count stays
  // at one because that call runs with followingContainer_ set.
  EXPECT_EQ(container->editingReports, 1);
  EXPECT_FALSE(table.refreshControl());
  // Hiding the footer is done in updateEditingState, so this shows that the container's answer did
  // arrive.
  EXPECT_TRUE(table.tableFooterView()->isHidden());
  list->setEditing(false, false);
  EXPECT_EQ(container->editingReports, 2);
}

TEST_F(BWPlaylistEpisodeListViewControllerTest, SettingsIsTheLeftItemOrTheCompactToolbars) {
  auto list = show();
  int opened = 0;
  list->setSettingsBlock([&](plat::ui::ViewController& shown) {
    EXPECT_EQ(&shown, list.get());
    ++opened;
  });
  // One list goes through both size classes, regular first, so the switch from left item to
  // toolbar is covered too.
  for (auto size : {plat::ui::SizeClass::kRegular, plat::ui::SizeClass::kCompact}) {
    plat::ui::TraitCollection traits;
    traits.horizontalSizeClass = size;
    list->transitionTo({1920, 1080}, traits, false);
    const auto left = list->leftButtonItems();
    const auto top = list->toolbarButtonItems();
    if (size == plat::ui::SizeClass::kCompact) {
      EXPECT_FALSE(left);
      ASSERT_TRUE(top);
      ASSERT_EQ(top->size(), 3u);
      // Flexible space on both sides keeps the button in the middle of the toolbar.
      EXPECT_EQ((*top)[0]->systemItem(), plat::ui::BarButtonItem::SystemItem::kFlexibleSpace);
      EXPECT_EQ((*top)[1], list->settingsButtonItem());
      EXPECT_EQ((*top)[2]->systemItem(), plat::ui::BarButtonItem::SystemItem::kFlexibleSpace);
    } else {
      ASSERT_TRUE(left);
      EXPECT_EQ(*left, std::vector<plat::ui::BarButtonItemRef>{list->settingsButtonItem()});
      EXPECT_EQ(list->leftEditingItems(), left);
      EXPECT_FALSE(top);
    }
  }
  list->settingsButton()->sendActions(plat::ui::controlevent::kTouchUpInside);
  EXPECT_EQ(opened, 1);
}

TEST_F(BWPlaylistEpisodeListViewControllerTest, AReorderFlagsTheStationAndItsSync) {
  auto list = show();
  EXPECT_TRUE(list->canMoveRow(list->tableView(), {0, 0}));
  // Cleared first, so that a true value later can come only from the move.
  inStation([](BWPlaylist p) { p.setNeedsUpdate(false); });
  list->moveRow(list->tableView(), {0, 0}, {0, 2});
  EXPECT_TRUE(BWSyncController::sharedInstance().playlistSyncDirtyFlag());
  bool flagged = false;
  // moveRow marks the station in a queued block, hence the polling; the sync flag above is set
  // directly and needs none.
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    main->performAndWait([&] { flagged = BWPlaylist::playlistForUuid(*main, station).needsUpdate(); });
    return flagged;
  }));
  // Taking row 0 out of 0, 1, 2 leaves 1, 2; putting it back at index 2 gives 1, 2, 0.
  EXPECT_EQ(list->items(), (std::vector<std::string>{uuids[1], uuids[2], uuids[0]}));
}

TEST_F(BWPlaylistEpisodeListViewControllerTest, EditingFollowsEpisodesAtLoadAndSettingsObjectsAfterAChange) {
  auto list = show();
  // Three episodes, no per-podcast settings objects.
  EXPECT_EQ(container->editButton.front(), true);
  EXPECT_TRUE(list->editButtonItem()->isEnabled());
  inStation([](BWPlaylist p) { p.setTitle("Evening"); });
  list->playlistSettingsDidChange();
  // The three episodes are still there, but after a settings change only settings objects count,
  // and the station has none.
  EXPECT_EQ(container->editButton.back(), false);
  EXPECT_FALSE(list->editButtonItem()->isEnabled());
  EXPECT_EQ(list->title(), "Evening");
}

}  // namespace
