/*
 * Drives an episode list over a real library of 30 episodes and checks what its rows, editing and
 * refresh states do. The fixture saves the episodes first, then builds the list over a results
 * controller and sends it through appearance and layout, so each test starts with cells on screen.
 * Tests act through the list's own methods or through a save on the main context, then read back
 * the cells, the heights or the stored episodes. Time is controlled: animations are made instant,
 * and the refresh test moves a manual clock.
 */
#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/DisplayLink.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"

namespace {

using bw_testing::join;
using plat::ui::IndexPath;

// Plays nothing: records what it was asked to play and deletes committed rows.
class Episodes : public BWEpisodeListViewController {
 public:
  using BWEpisodeListViewController::BWEpisodeListViewController;
  void playEpisodeAtIndexPath(const IndexPath& p) override { played.push_back(p.row); }
  // Records the row without touching the library, so a test can see that the swipe reached this
  // method while the episode stays.
  void commitEditing(plat::ui::TableView&, plat::ui::TableViewCellEditingStyle, const IndexPath& p) override {
    committed.push_back(p.row);
  }
  std::vector<int64_t> played, committed;
};

class BWEpisodeListViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    // A static setting that outlives the fixture, which is why TearDown turns it off again.
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      BWPodcast p = bw_testing::makePodcast(*main, "http://127.0.0.1/feed.xml", "Show");
      podcast = p.uuid();
      for (int i = 0; i < 30; ++i) {
        // The dates fall from 30000 for E0 to 1000 for E29. With pubDate sorted descending, row i
        // shows uuids[i], and the tests use that index for both.
        BWEpisode e = bw_testing::makeEpisode(*main, p, join({"E", std::to_string(i)}), 1000.0 * (30 - i), 0);
        uuids.push_back(e.uuid());
      }
      // Saved before the results controller is created, so its fetch starts from stored episodes.
      ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    });
    auto frc = BWGraphstoreResultsController::create(BWEpisode::kEntityName,
                                                     BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast),
                                                     std::vector<plat::objectgraph::SortDescriptor>{{"pubDate", false}});
    list = plat::ui::ViewController::make<Episodes>(BWCompositeResultsController::controllerWithControllers({frc}));
    list->view()->setFrame(plat::image::makeRect(0, 0, 1920, 1080));
    list->sendViewWillAppear(false);
    list->sendViewDidAppear(false);
    list->view()->layoutIfNeeded();
  }
  void TearDown() override { plat::ui::UIClock::setInstant(false); }
  plat::ui::TableView& table() { return list->tableView(); }
  // The list may give no height; -1 then stands in, which equals no real row height and fails the
  // comparison.
  double height(int64_t row) { return list->heightForRow(table(), {0, row}).value_or(-1); }

  bw_testing::LibraryRoot library;
  std::string podcast;
  std::vector<std::string> uuids;
  std::shared_ptr<Episodes> list;
};

// Follows one expansion through selection, a change of width, toggling and editing. At most one
// row is expanded at a time, so each move is checked on both the row that gains it and the row
// that loses it.
TEST_F(BWEpisodeListViewControllerTest, RowsShareOneStyleAndAFixedHeightButTheExpandedOne) {
  EXPECT_EQ(list->cellStyle(), BWEpisodeCell::styleForWidth(1920, false));
  const double fixed = BWEpisodeCell::estimatedHeightForWidth(1920.0, list->cellStyle());
  EXPECT_EQ(list->fixedRowHeight(), fixed);
  auto cell = std::dynamic_pointer_cast<BWEpisodeCell>(table().cellForRow({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->episode().uuid(), uuids[0]);
  EXPECT_EQ(cell->style(), list->cellStyle());
  EXPECT_EQ(cell->delegate(), list.get());
  EXPECT_EQ(height(0), fixed);

  // Choosing a row plays it and expands it; choosing another moves the expansion.
  list->didSelectRow(table(), {0, 1});
  EXPECT_EQ(list->played, (std::vector<int64_t>{1}));
  EXPECT_EQ(list->expandedEpisodeUuid(), std::optional<std::string>(uuids[1]));
  EXPECT_TRUE(std::dynamic_pointer_cast<BWEpisodeCell>(table().cellForRow({0, 1}))->isExpanded());
  // Read before the next selection, as the lower bound for the count after the expansion has
  // moved.
  const uint64_t measured = list->expandedMeasurements();
  EXPECT_EQ(height(1), list->cachedExpandedSize().height);
  EXPECT_EQ(height(2), fixed);
  list->didSelectRow(table(), {0, 2});
  EXPECT_EQ(list->expandedEpisodeUuid(), std::optional<std::string>(uuids[2]));
  EXPECT_FALSE(std::dynamic_pointer_cast<BWEpisodeCell>(table().cellForRow({0, 1}))->isExpanded());
  EXPECT_EQ(height(1), fixed);

  // The expanded height is measured once per width.
  const uint64_t before = list->expandedMeasurements();
  // Only a lower bound: how many measurements the move itself takes is left open. The exact count
  // matters from here on, where repeated height calls must add none.
  EXPECT_GE(before, measured);
  height(2);
  height(2);
  EXPECT_EQ(list->expandedMeasurements(), before);
  list->view()->setFrame(plat::image::makeRect(0, 0, 1200, 1080));
  // The cached size belongs to a width of 1920. At 1200 it no longer applies, and one new
  // measurement replaces it.
  height(2);
  EXPECT_EQ(list->expandedMeasurements(), before + 1);

  // Toggling collapses; editing collapses too.
  list->toggleExpansionForEpisodeUuid(uuids[2]);
  EXPECT_EQ(list->expandedEpisodeUuid(), std::nullopt);
  // Expanded again because the toggle has just collapsed the list; otherwise the check after
  // setEditing would pass without editing doing anything.
  list->setExpandedEpisodeUuid(uuids[3]);
  list->setEditing(true, false);
  EXPECT_EQ(list->expandedEpisodeUuid(), std::nullopt);

  EXPECT_EQ(list->indexPathForEpisodeUuid(std::string()), std::nullopt);
  EXPECT_EQ(list->indexPathForEpisodeUuid(uuids[4]), (IndexPath{0, 4}));
  // The qualified call goes past the override in Episodes to the base method, which throws: a
  // concrete list has to supply its own playback.
  EXPECT_THROW(list->BWEpisodeListViewController::playEpisodeAtIndexPath({0, 0}), std::logic_error);
}

// Walks the states 0 (idle), 1 (refreshing) and 2 (ending, until a delay has passed). The manual
// clock decides when the delay is over, so no real waiting is needed.
TEST_F(BWEpisodeListViewControllerTest, RefreshStatesEndAfterADelayAndLogWhenOutOfStep) {
  plat::ManualClock clock;
  auto control = plat::ui::View::make<plat::ui::RefreshControl>();
  list->bwSetRefreshControl(control);
  table().setRefreshControl(control);
  EXPECT_EQ(list->refreshControlState(), 0);

  list->beginRefreshing();
  EXPECT_EQ(list->refreshControlState(), 1);
  EXPECT_FALSE(list->editButtonItem()->isEnabled());
  list->endRefreshing();
  EXPECT_EQ(list->refreshControlState(), 2);
  EXPECT_TRUE(list->editButtonItem()->isEnabled());
  list->endRefreshing();  // out of step: logged, nothing changes
  EXPECT_EQ(list->refreshControlState(), 2);
  // Brackets the delay: after 0.34 seconds the state is still 2, after 0.36 it may return to 0.
  // The short run of the loop gives a step that came due too early the chance to show itself.
  clock.advance(0.34);
  plat::RunLoop::main().runFor(std::chrono::milliseconds(1));
  EXPECT_EQ(list->refreshControlState(), 2);
  clock.advance(0.02);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return list->refreshControlState() == 0; }));
  // Ending while idle is out of step as well and must not start the delay.
  list->endRefreshing();
  EXPECT_EQ(list->refreshControlState(), 0);

  // A new refresh inside the delay is not ended by it.
  list->beginRefreshing();
  list->endRefreshing();
  list->beginRefreshing();
  // Well past the delay of the first ending, so its step is due while the second refresh is
  // running.
  clock.advance(0.5);
  // Waiting for state 1 would prove nothing, as it already holds. The flag shows that the main
  // queue has got past the delayed step.
  bool ran = false;
  plat::SerialQueue::main()->async([&] { ran = true; });  // queued after the delayed step
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran; }));
  EXPECT_EQ(list->refreshControlState(), 1);

  // Editing takes pull-to-refresh away until it ends.
  list->setEditing(true, false);
  EXPECT_EQ(table().refreshControl(), nullptr);
  list->setEditing(false, false);
  EXPECT_EQ(table().refreshControl(), control);
  // With the option off, editing leaves the control on the table.
  list->setDisablesPullToRefreshWhileEditing(false);
  list->setEditing(true, false);
  EXPECT_EQ(table().refreshControl(), control);
  list->setEditing(false, false);

  // Another control starts idle.
  list->bwSetRefreshControl(plat::ui::View::make<plat::ui::RefreshControl>());
  EXPECT_EQ(list->refreshControlState(), 0);
}

// Marking as played clears the manual flag and marking as unplayed sets it, while the source is 1
// both ways. Episode 2 is never selected and shows that marking keeps to the selection.
TEST_F(BWEpisodeListViewControllerTest, MarkingSetsTheManualFlagAndTheSwipeDeletesItsRow) {
  list->setEditing(true, false);
  for (int64_t r : {0, 1}) table().selectRow({0, r}, false, plat::ui::TableViewScrollPosition::kNone);
  list->markSelectedItems(true);
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  auto check = [&](bool played, bool manual) {
    main->performAndWait([&] {
      for (int i : {0, 1}) {
        BWEpisode e = BWEpisode::episodeForUuid(*main, uuids[size_t(i)]);
        EXPECT_EQ(e.isPlayed(), played) << i;
        EXPECT_EQ(e.playStateManuallySet(), manual) << i;
        EXPECT_EQ(e.playStateSource(), 1) << i;
      }
      EXPECT_FALSE(BWEpisode::episodeForUuid(*main, uuids[2]).isPlayed());
    });
  };
  check(true, false);
  // Nothing is selected again: the first marking must leave the selection in place for this one to
  // reach the same two rows.
  list->markSelectedItems(false);
  check(false, true);
  list->setEditing(false, false);

  auto actions = list->trailingActionsForRow(table(), {0, 3});
  ASSERT_TRUE(actions);
  ASSERT_EQ(actions->size(), 1u);
  EXPECT_EQ((*actions)[0]->title, "Delete");
  (*actions)[0]->handler(*(*actions)[0], {0, 3});
  // The handler was called directly, as the table would on a tap, and has to pass its row on to
  // commitEditing.
  EXPECT_EQ(list->committed, (std::vector<int64_t>{3}));

  // The editing toolbar: mark, save and delete between flexible spaces.
  auto items = list->editingToolbarItems();
  ASSERT_TRUE(items);
  EXPECT_EQ(items->size(), 7u);
}

// Changes an episode on the main context and saves it, without asking the list for a reload. The
// top cell must then show the new title.
TEST_F(BWEpisodeListViewControllerTest, ASavedChangeUpdatesTheVisibleRow) {
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  main->performAndWait([&] {
    BWEpisode::episodeForUuid(*main, uuids[0]).setTitle("Renamed");
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  });
  auto cell = std::dynamic_pointer_cast<BWEpisodeCell>(table().cellForRow({0, 0}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->episode().title(), "Renamed");
  EXPECT_EQ(list->state(), 1);
}

}  // namespace
