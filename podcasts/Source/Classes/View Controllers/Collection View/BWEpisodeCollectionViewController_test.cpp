/*
 * Tests the episode grid against a temporary library of twelve episodes, with a subclass that
 * records play requests instead of playing. The fixture builds the list, lays out the grid and
 * offers helpers to reach cells, open sheets and wait for layout transitions. Tests drive the
 * screen through its public calls or through saved library changes, then compare expansion,
 * refresh state, margins, gestures and open sheets. Since much of the work lands on the main
 * queue, they run that queue until a condition holds before checking.
 */
#include "podcasts/Source/Classes/View Controllers/Collection View/BWEpisodeCollectionViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/Views/BWCollectionView.h"
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

namespace {

using plat::ui::IndexPath;

// Plays nothing: records what it was asked to play, and counts the cells it configures.
class Grid : public BWEpisodeCollectionViewController {
 public:
  using BWEpisodeCollectionViewController::BWEpisodeCollectionViewController;
  // Must be overridden, as the base version aborts the process. Recording rows lets a test check
  // both which episodes were played and how often.
  void playEpisodeAtIndexPath(const IndexPath& p) override { played.push_back(p.row); }
  void configureCell(plat::ui::CollectionView& view, plat::ui::CollectionViewCell* cell, const BWResultsObject& object,
                     const IndexPath& path) override {
    // Counted before the base is called, so a rise shows that cells were set up again after a
    // reload.
    ++configured;
    BWEpisodeCollectionViewController::configureCell(view, cell, object, path);
  }
  std::vector<int64_t> played;
  int configured = 0;
};

// Each test gets its own library and grid. The list has a single section, so each path has section
// 0, and row numbers match positions in uuids.
class BWEpisodeCollectionViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    // Shared by the whole process, so TearDown switches it back for later tests.
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] {
      BWPodcast p = bw_testing::makePodcast(*main, "http://127.0.0.1/feed.xml", "Show");
      podcast = p.uuid();
      // Dates fall as i grows, from 20000 for E0 to 9000 for E11. With the descending sort on
      // pubDate below, row i therefore shows uuids[i].
      for (int i = 0; i < 12; ++i)
        uuids.push_back(bw_testing::makeEpisode(*main, p, "E" + std::to_string(i), 1000.0 * (20 - i), 0).uuid());
      ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    });
    auto frc = BWGraphstoreResultsController::create(BWEpisode::kEntityName,
                                                     BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast),
                                                     std::vector<plat::objectgraph::SortDescriptor>{{"pubDate", false}});
    grid = plat::ui::ViewController::make<Grid>(BWCompositeResultsController::controllerWithControllers({frc}));
    // A view without a size would lay out no cells; the frame and the appearance calls come before
    // layoutIfNeeded so that the first rows exist when a test starts.
    grid->view()->setFrame(plat::image::makeRect(0, 0, 1000, 1000));
    grid->sendViewWillAppear(false);
    grid->sendViewDidAppear(false);
    grid->view()->layoutIfNeeded();
  }
  void TearDown() override { plat::ui::UIClock::setInstant(false); }
  // Null when the row is not on screen, so tests assert the result before using it.
  std::shared_ptr<BWEpisodeCollectionViewCell> cellAt(int64_t row) {
    return std::dynamic_pointer_cast<BWEpisodeCollectionViewCell>(grid->collectionView()->cellForItem({0, row}));
  }
  // Shows the cell's action sheet of one action; true when the alert center holds one more.
  bool showSheet(BWEpisodeCollectionViewCell& cell) {
    // Compared as a difference, since sheets from earlier steps may still be waiting.
    const size_t before = plat::ui::AlertCenter::shared().pendingCount();
    cell.actionController()->setAvailableActions({std::make_shared<RWAction>("Share", nullptr)});
    cell.actionController()->presentAvailableActionsFromView(&cell);
    return plat::ui::AlertCenter::shared().pendingCount() == before + 1;
  }
  // Expanding and collapsing go through a layout transition that finishes later; checks made
  // before it ends could see the old state.
  void settle() {
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return !grid->transitioningToFlowLayout(); }));
  }

  bw_testing::LibraryRoot library;
  std::string podcast;
  std::vector<std::string> uuids;
  std::shared_ptr<Grid> grid;
};

// Nothing is really playing, so each choice takes the play branch of selectedItemAtIndexPath.
// Collapsing is then tested through toggleExpansionForEpisodeUuid directly.
TEST_F(BWEpisodeCollectionViewControllerTest, ChoosingPlaysAndExpandsAndAPausedOnePlaysAgain) {
  auto cv = grid->collectionView();
  grid->didSelectItem(*cv, {0, 3});
  settle();
  EXPECT_EQ(grid->played, (std::vector<int64_t>{3}));
  EXPECT_EQ(grid->expandedEpisodeUuid(), std::optional<std::string>(uuids[3]));
  EXPECT_EQ(grid->expandedIndexPath(), (IndexPath{0, 3}));
  EXPECT_TRUE(grid->shouldCalculateDynamicHeightForIndexPath({0, 3}));
  EXPECT_FALSE(grid->shouldCalculateDynamicHeightForIndexPath({0, 4}));
  // A choice is a tap and not a lasting selection: the screen deselects the row itself.
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  // Nothing plays here: choosing it again plays it again and keeps it expanded.
  grid->didSelectItem(*cv, {0, 3});
  settle();
  EXPECT_EQ(grid->played, (std::vector<int64_t>{3, 3}));
  EXPECT_EQ(grid->expandedEpisodeUuid(), std::optional<std::string>(uuids[3]));
  grid->toggleExpansionForEpisodeUuid(uuids[3]);
  settle();
  EXPECT_EQ(grid->expandedIndexPath(), std::nullopt);
  // An unknown uuid gives no path instead of an error.
  EXPECT_EQ(grid->indexPathForEpisodeUuid(std::string("no-such-episode")), std::nullopt);
}

// Runs each kind of change against row 5. The braces fill deletions, insertions and moves in that
// order.
TEST_F(BWEpisodeCollectionViewControllerTest, ListChangesCollapseOnlyWhenTheyMoveTheExpandedItem) {
  struct Case {
    const char* what;
    BWFRCChanges changes;
    bool collapses;
  };
  const Case cases[] = {
      {"a deletion above", {{{0, 2}}, {}, {}, {}, {}}, true},
      {"a deletion below", {{{0, 7}}, {}, {}, {}, {}}, false},
      {"an insertion above", {{}, {{0, 1}}, {}, {}, {}}, true},
      {"a move across it", {{}, {}, {{{0, 2}, {0, 8}}}, {}, {}}, true},
      {"a move below it", {{}, {}, {{{0, 6}, {0, 8}}}, {}, {}}, false},
      {"a move of it", {{}, {}, {{{0, 5}, {0, 6}}}, {}, {}}, true},
      {"a move in place", {{}, {}, {{{0, 5}, {0, 5}}}, {}, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    grid->setExpandedEpisodeUuid(uuids[5]);
    settle();
    ASSERT_EQ(grid->expandedIndexPath(), (IndexPath{0, 5}));
    // Called directly, without changing the list itself, so row 5 still holds uuids[5] for the
    // next case.
    grid->willUpdateCollectionView(c.changes);
    settle();
    EXPECT_EQ(grid->expandedEpisodeUuid() == std::nullopt, c.collapses);
    // Puts each case back to the same start, including those that did not collapse.
    grid->setExpandedEpisodeUuid(std::nullopt);
    settle();
  }
}

TEST_F(BWEpisodeCollectionViewControllerTest, RefreshEndsAfterTheDelayOrAtTheControlsReport) {
  // Lets the test step through the 350 ms wait without sleeping.
  plat::ManualClock clock;
  auto control = plat::ui::View::make<plat::ui::RefreshControl>();
  grid->bwSetRefreshControl(control);
  grid->beginRefreshing();
  EXPECT_EQ(grid->refreshControlState(), 1);
  EXPECT_FALSE(grid->editButtonItem()->isEnabled());
  grid->endRefreshing();
  EXPECT_EQ(grid->refreshControlState(), 2);
  EXPECT_TRUE(grid->editButtonItem()->isEnabled());
  // 0.34 s is just short of the delay. The main loop is run once so that a timer due too early
  // would show up here; the further 0.02 s makes 0.36 s and passes the limit.
  clock.advance(0.34);
  plat::RunLoop::main().runFor(std::chrono::milliseconds(1));
  EXPECT_EQ(grid->refreshControlState(), 2);
  clock.advance(0.02);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return grid->refreshControlState() == 0; }));

  // The control's own end first: idle at once, and the later timer changes nothing.
  grid->collectionView()->setRefreshControl(control);
  // The control itself has to be refreshing this time, since the screen reacts to its state going
  // from non-zero to zero.
  control->beginRefreshing();
  grid->beginRefreshing();
  grid->endRefreshing();
  EXPECT_EQ(grid->refreshControlState(), 0);
  // Starts a new refresh while the timer of the previous end is still pending. After 0.5 s that
  // timer fires, finds the state refreshing and not ending, and must leave it at 1.
  grid->beginRefreshing();
  clock.advance(0.5);
  bool ran = false;
  // Queued behind the work already due, so once it has run the old timer has had its chance to
  // act.
  plat::SerialQueue::main()->async([&] { ran = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran; }));
  EXPECT_EQ(grid->refreshControlState(), 1);
}

TEST_F(BWEpisodeCollectionViewControllerTest, EditingCollapsesAndNudgesTheContentAPoint) {
  auto cv = grid->collectionView();
  // Starts well below the top, so there is room for the one point upwards.
  cv->setContentOffset({0, 300});
  grid->setExpandedEpisodeUuid(uuids[4]);
  settle();
  // Read after the expansion has settled, because that may move the content itself.
  const double before = cv->contentOffset().y;
  grid->setEditing(true, false);
  settle();
  EXPECT_EQ(grid->expandedEpisodeUuid(), std::nullopt);
  EXPECT_EQ(cv->contentOffset().y, before - 1);
  // The toolbar also contains flexible spaces, so the buttons are searched for instead of
  // comparing the whole list.
  const auto items = grid->editingToolbarItems();
  for (const auto& item : {grid->markButtonItem(), grid->saveButtonItem(), grid->deleteButtonItem()})
    EXPECT_NE(std::find(items.begin(), items.end(), item), items.end());
  grid->setEditing(false, false);

  // From a swipe nothing collapses.
  grid->setExpandedEpisodeUuid(uuids[4]);
  settle();
  // Set before editing begins, as setEditing looks at the mode to decide whether to collapse.
  grid->setInSwipeToDeleteMode(true);
  grid->setEditing(true, false);
  settle();
  EXPECT_EQ(grid->expandedEpisodeUuid(), std::optional<std::string>(uuids[4]));
}

TEST_F(BWEpisodeCollectionViewControllerTest, SideMarginsCentreTheContentOfAWideView) {
  for (double w : {1000.0, 3000.0}) {
    SCOPED_TRACE(w);
    // Asks the lockup for the expected width, so the test does not depend on the numbers of a
    // particular style.
    const double content = BWEpisodeLockup::maximumContentWidthForStyle(BWEpisodeLockup::styleForWidth(w, false));
    // Empty margins count as not cached; without this the second width would get the answer for
    // the first.
    grid->setLayoutMargins({});
    const plat::ui::EdgeInsets m = grid->layoutMarginsForViewWidth(w);
    // Wider than the content and its own margins: centred; otherwise the own (generous) margins.
    const double side = content < w - 40 ? RWRoundToPixel((w - content) / 2) : 20;
    EXPECT_EQ(m.left, side);
    EXPECT_EQ(m.right, side);
    // Cached until a size change resets it.
    EXPECT_EQ(grid->layoutMarginsForViewWidth(400), m);
  }
}

// An empty result object makes configureCell return before it sets anything, so the new cell keeps
// neither an episode nor a delegate. The cells already on screen are unaffected.
TEST_F(BWEpisodeCollectionViewControllerTest, ACellWithoutAnEpisodeIsLeftAsItIs) {
  auto cell = plat::ui::View::make<BWEpisodeCollectionViewCell>();
  BWResultsObject none;
  grid->configureCell(*grid->collectionView(), cell.get(), none, {0, 0});
  EXPECT_FALSE(cell->episode());
  EXPECT_EQ(cell->delegate(), nullptr);
  auto shown = std::dynamic_pointer_cast<BWEpisodeCollectionViewCell>(grid->collectionView()->cellForItem({0, 0}));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->episode().uuid(), uuids[0]);
}

TEST_F(BWEpisodeCollectionViewControllerTest, ReachabilityAndTextSizeChangesReloadLaterOnTheMainQueue) {
  const int before = grid->configured;
  BWReachability::sharedInstance()._updateReachability();
  // Not at once: the reload waits for the main queue.
  EXPECT_EQ(grid->configured, before);
  // Reloading only marks the cells as outdated; laying out inside the loop is what configures them
  // and raises the count.
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    grid->view()->layoutIfNeeded();
    return grid->configured > before;
  }));

  // A text size change reloads too and drops the cached margins.
  const plat::ui::EdgeInsets stale{1, 2, 3, 4};
  grid->setLayoutMargins(stale);
  const int reloaded = grid->configured;
  const std::string category = plat::ui::preferredContentSizeCategory();
  // Picks a category other than the current one, because setting the same one would not be a
  // change. The original is put back afterwards, since it is shared by the process.
  plat::ui::setPreferredContentSizeCategory(category == "extraLarge" ? "large" : "extraLarge");
  ASSERT_TRUE(plat::testing::runMainUntil([&] {
    grid->view()->layoutIfNeeded();
    return grid->configured > reloaded;
  }));
  EXPECT_NE(grid->layoutMarginsForViewWidth(1000), stale);
  plat::ui::setPreferredContentSizeCategory(category);

  // A screen gone by the time the queue runs is left alone.
  grid.reset();
  // The destructor has already removed the relay, so this notice must pass without touching the
  // destroyed grid; the block queued next shows that the main queue got through.
  BWReachability::sharedInstance()._updateReachability();
  bool ran = false;
  plat::SerialQueue::main()->async([&] { ran = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran; }));
}

TEST_F(BWEpisodeCollectionViewControllerTest, ACellGoingOffScreenTakesItsPanOffTheCollection) {
  // A low view, so that row 0 can be scrolled off screen entirely.
  grid->view()->setFrame(plat::image::makeRect(0, 0, 1000, 200));
  grid->updateCellSizes();  // one episode a row
  grid->view()->layoutIfNeeded();
  auto first = cellAt(0);
  ASSERT_TRUE(first);
  BWCollectionView& cv = grid->bwCollectionView();
  // Shares ownership with the scroll view while pointing at the recognizer inside it, so the
  // recognizer stays valid even after the cell is gone.
  auto pan = std::shared_ptr<plat::ui::PanGestureRecognizer>(first->scrollView(),
                                                             &first->scrollView()->panGestureRecognizer());
  cv.setSwipeGesture(pan);
  // Confirms that setting the swipe gesture also registered the cell's recognizer; otherwise the
  // zero checked later would prove nothing.
  ASSERT_EQ(cv.cellPanGestureRecognizerCount(), 1u);
  cv.scrollToItem({0, 11}, plat::ui::CollectionViewScrollPosition::kTop, false);
  grid->view()->layoutIfNeeded();
  // The rest depends on the cell really having left the screen, which is what triggers
  // didEndDisplayingCell.
  ASSERT_EQ(cv.cellForItem({0, 0}), nullptr);
  EXPECT_EQ(cv.cellPanGestureRecognizerCount(), 0u);
  EXPECT_EQ(cv.swipeGesture(), nullptr);
  for (const auto& recognizer : cv.gestureRecognizers())
    EXPECT_NE(static_cast<const void*>(recognizer.get()), static_cast<const void*>(pan.get()));
}

// Two neighbouring cells each have a sheet open, and the episode of one is deleted through the
// library, so the change travels the real path from the save to willUpdateCollectionView.
TEST_F(BWEpisodeCollectionViewControllerTest, ADeletedEpisodesCellClosesItsSheetAndTheOthersKeepTheirs) {
  auto doomed = cellAt(2), kept = cellAt(3);
  ASSERT_TRUE(doomed && kept);
  ASSERT_TRUE(showSheet(*doomed));
  ASSERT_TRUE(showSheet(*kept));
  const size_t shown = plat::ui::AlertCenter::shared().pendingCount();
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  main->performAndWait([&] {
    main->deleteObject(BWEpisode::episodeForUuid(*main, uuids[2]).object());
    ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
  });
  settle();
  // Exactly one sheet is gone. Closing the kept cell's sheet below then lowers the count by one
  // more, which shows that the remaining one was the kept cell's.
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), shown - 1);
  EXPECT_EQ(grid->indexPathForEpisodeUuid(uuids[2]), std::nullopt);
  kept->dismissActionSheetsAndPopovers();
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), shown - 2);
}

// Opens two kinds of sheet, the screen's own mark sheet and a cell's action sheet, and checks that
// a new column count closes both while the same count closes neither.
TEST_F(BWEpisodeCollectionViewControllerTest, ANewColumnCountClosesTheScreensSheets) {
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  const auto playState = [&] {
    // A value to start from, replaced inside the block, which is waited for.
    int64_t state = -1;
    main->performAndWait([&] { state = BWEpisode::episodeForUuid(*main, uuids[1]).playState(); });
    return state;
  };
  const int64_t before = playState();
  auto cv = grid->collectionView();
  grid->setEditing(true, false);
  // The mark sheet works on the selected rows, so one is selected first; its episode is the one
  // whose play state is compared at the end.
  cv->selectItem({0, 1}, false, plat::ui::CollectionViewScrollPosition::kNone);
  grid->markButtonTapped();
  ASSERT_NE(grid->markSheetId(), 0u);
  auto cell = cellAt(4);
  ASSERT_TRUE(cell);
  ASSERT_TRUE(showSheet(*cell));
  const size_t shown = plat::ui::AlertCenter::shared().pendingCount();
  // The same count keeps them.
  grid->setNumberOfColumns(grid->numberOfColumns());
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), shown);
  grid->setNumberOfColumns(grid->numberOfColumns() + 1);
  EXPECT_EQ(grid->markSheetId(), 0u);
  // Two fewer: the mark sheet and the action sheet of the cell at row 4.
  EXPECT_EQ(plat::ui::AlertCenter::shared().pendingCount(), shown - 2);
  // Closed as cancelled: nothing was marked.
  settle();
  bool ran = false;
  // Any marking still queued by the closing sheet would run before this block, so the play state
  // is read after it.
  plat::SerialQueue::main()->async([&] { ran = true; });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return ran; }));
  EXPECT_EQ(playState(), before);
}

}  // namespace
