/*
 * Runs the collection list screen against a real library holding one podcast of seven episodes and
 * checks what it computes and shows. SetUp fills the library, episodes() and unplayedEpisodes()
 * wrap a sorted query in a composite, and screen() turns that composite into a titled, laid-out
 * controller ready for use. Small subclasses replace single virtual hooks, so a test can fix cell
 * heights, cap widths or record change passes. Layout switches finish on the main queue, so tests
 * that expand or collapse an item pump it until transitioningToFlowLayout() is null. The instant
 * animation clock and the initial-offset flag outlive a test, so tests that depend on them set
 * them first, and those that turn the clock on turn it off again at their end.
 */
#include "podcasts/Source/Classes/View Controllers/Collection View/BWCollectionListViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/RunMainUntil.h"
#include "platform/text/Format.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryFixture.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWGraphstoreResultsController.h"
#include "podcasts/Source/Classes/Database/FRC/BWNullResultsController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"

namespace {

using plat::ui::IndexPath;

class Capped : public BWCollectionListViewController {
 public:
  using BWCollectionListViewController::BWCollectionListViewController;
  // Narrower than the 145 points that two columns get on a 320-point screen, so the cap decides
  // the width.
  double sizingCellMaximumContentWidth() override { return 100; }
};

// Its expanded item is taller than any view.
class TallCell : public BWCollectionViewCell {
 public:
  // The offered width is passed through and the height ignores it, so column changes cannot alter
  // the expected 5000.
  plat::image::Size sizeThatFits(plat::image::Size size) const override { return {size.width, 5000}; }
};

// Hands out the tall sizing cell but asks for a measured height on the expanded item alone; the
// other items keep the layout's estimated item size.
class Tall : public BWCollectionListViewController {
 public:
  using BWCollectionListViewController::BWCollectionListViewController;
  std::shared_ptr<BWCollectionViewCell> makeSizingCell() override { return plat::ui::View::make<TallCell>(); }
  // Compares a path with an optional: while nothing is expanded the optional is empty, equals no
  // path, and no item is measured.
  bool shouldCalculateDynamicHeightForIndexPath(const IndexPath& p) override { return p == expandedIndexPath(); }
};

// Every cell, shown or sizing, stands 300 points tall once expanded.
class StoutCell : public BWCollectionViewCell {
 public:
  static constexpr double kHeight = 300;
  plat::image::Size sizeThatFits(plat::image::Size size) const override { return {size.width, kHeight}; }
};

// Differs from Tall in that the cells on screen are stout too, not just the one used for
// measuring.
class Stout : public BWCollectionListViewController {
 public:
  using BWCollectionListViewController::BWCollectionListViewController;
  std::shared_ptr<BWCollectionViewCell> makeSizingCell() override { return plat::ui::View::make<StoutCell>(); }
  bool shouldCalculateDynamicHeightForIndexPath(const IndexPath& p) override { return p == expandedIndexPath(); }
  void registerCollectionViewClasses() override {
    BWCollectionListViewController::registerCollectionViewClasses();
    // Registered after the base class has done its own registration, under the same default
    // identifier, so that this factory is the one in force. In the other order the base
    // registration would come last.
    collectionView()->registerCell(kDefaultCellIdentifier, [] { return plat::ui::View::make<StoutCell>(); });
  }
};

// Keeps the rows each change pass deletes, pass by pass.
class Recording : public BWCollectionListViewController {
 public:
  using BWCollectionListViewController::BWCollectionListViewController;
  void willUpdateCollectionView(const BWFRCChanges& changes) override {
    std::vector<int64_t> rows;
    for (const IndexPath& p : changes.deletions) rows.push_back(p.row);
    // Passes that only insert, move or update rows leave no entry, so the recorded list can be
    // compared exactly with the expected deletions.
    if (!rows.empty()) deleted.push_back(rows);
  }
  std::vector<std::vector<int64_t>> deleted;
};

// Gives each test its own seven unplayed episodes. Row i of episodes() is uuids[i], and the tests
// rely on that match when they check an episode by its row.
class BWCollectionListViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    BWLibrary::registerDefaults();
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    // Blocks until the block has run on the context's queue, which is why the block may capture by
    // reference and why podcast and uuids are filled when SetUp returns.
    main->performAndWait([&] {
      BWPodcast p = bw_testing::makePodcast(*main, "http://127.0.0.1/feed.xml", "Show");
      podcast = p.uuid();
      for (int i = 0; i < 7; ++i) {
        // Dates fall as i grows: E0 gets 10000, E1 9000, E6 4000. Sorted by pubDate descending,
        // the list therefore shows them in creation order.
        BWEpisode e = bw_testing::makeEpisode(*main, p, "E" + std::to_string(i), 1000.0 * (10 - i), 0);
        // Row 0 is the single video episode; the selection test uses it to reach the video
        // wording.
        e.setBoolean("video", i == 0);
        e.setPlayState(BWEpisode::kUnplayed, false, 1);
        uuids.push_back(e.uuid());
      }
      ASSERT_TRUE(ManagedObjectContextBWAdditions::saveInCurrentBlock(*main));
    });
  }
  // Sorts newest first, in one section. Played episodes stay in this list, so marking one does not
  // shift the rows.
  std::shared_ptr<BWCompositeResultsController> episodes() {
    return BWCompositeResultsController::controllerWithControllers({BWGraphstoreResultsController::create(
        BWEpisode::kEntityName, BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast),
        std::vector<plat::objectgraph::SortDescriptor>{{"pubDate", false}})});
  }
  // Same order as episodes(), but an episode drops out once it is marked played. That turns each
  // marking into a row deletion the screen has to handle.
  std::shared_ptr<BWCompositeResultsController> unplayedEpisodes() {
    return BWCompositeResultsController::controllerWithControllers({BWGraphstoreResultsController::create(
        BWEpisode::kEntityName,
        plat::objectgraph::Predicate::andPredicate({BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(podcast),
                                                    BWEpisodePredicate::predicateForPlayed(false)}),
        std::vector<plat::objectgraph::SortDescriptor>{{"pubDate", false}})});
  }
  // Builds a screen of type T and takes it through appearance. The frame is set before
  // viewWillAppear so that the first sizing sees the real width, and the closing layout pass gives
  // the collection view its cells before a test touches it.
  template <typename T = BWCollectionListViewController>
  std::shared_ptr<T> screen(std::shared_ptr<BWCompositeResultsController> composite, double width = 320) {
    auto s = plat::ui::ViewController::make<T>(std::move(composite));
    s->setTitle("Episodes");
    s->view()->setFrame(plat::image::makeRect(0, 0, width, 1000));
    s->sendViewWillAppear(false);
    s->sendViewDidAppear(false);
    s->view()->layoutIfNeeded();
    return s;
  }
  // Looks the episode up again in the library on the context's queue, so the answer comes from the
  // stored object and not from what the screen shows.
  bool played(const std::string& uuid) {
    bool out = false;
    auto main = BWLibrary::sharedInstance().mainQueueContext();
    main->performAndWait([&] { out = BWEpisode::episodeForUuid(*main, uuid).isPlayed(); });
    return out;
  }

  // Declared first, so it is constructed before SetUp uses the shared library and destroyed after
  // the other members.
  bw_testing::LibraryRoot library;
  std::string podcast;
  std::vector<std::string> uuids;
};

TEST_F(BWCollectionListViewControllerTest, CellWidthsComeFromTheColumnsAndTheSizingCellsCap) {
  auto s = screen(episodes());
  s->layout().setMinimumInteritemSpacing(10);
  const double scale = plat::ui::Screen::main().scale();
  struct Case {
    uint64_t columns;
    double expected;
  };
  // With 10 points of spacing, one column takes the full 320. Several columns also pay for the
  // outer edges: two give (320 - 3 * 10) / 2 = 145, three give (320 - 4 * 10) / 3 = 93.33, floored
  // to a device pixel. At a scale of 2 that is floor(186.67) / 2 = 93.
  const Case cases[] = {{1, 320}, {2, 145}, {3, std::floor((280.0 / 3) * scale) / scale}};
  for (const Case& c : cases) {
    s->setNumberOfColumns(c.columns);
    // Writes the new width into the layout's item size, which currentEstimatedCellSize() reads
    // back below.
    s->updateCellSizes();
    EXPECT_DOUBLE_EQ(s->calculateCellWidthForSize({320, 500}), c.expected) << c.columns;
    EXPECT_DOUBLE_EQ(s->currentEstimatedCellSize().width, c.expected) << c.columns;
    EXPECT_EQ(s->currentEstimatedCellSize().height, BWCollectionViewCell::estimatedHeight());
    EXPECT_EQ(s->numberOfColumns(), c.columns);
  }
  auto capped = screen<Capped>(episodes());
  capped->layout().setMinimumInteritemSpacing(10);
  capped->setNumberOfColumns(2);
  EXPECT_EQ(capped->calculateCellWidthForSize({320, 500}), 100);
}

TEST_F(BWCollectionListViewControllerTest, TheInitialOffsetIsTheFirstScreensOnly) {
  // The flag is static and an earlier test's screen may have set it, so it is cleared to make the
  // next screen count as the first of the process.
  BWCollectionListViewController::initialOffsetApplied() = false;
  auto first = plat::ui::ViewController::make<BWCollectionListViewController>(episodes());
  first->view()->setFrame(plat::image::makeRect(0, 0, 320, 400));
  first->collectionView()->setContentOffset({0, 50});
  // Called directly in place of a real appearance. The first call moves the offset from 50 to 0
  // and sets the flag; the second screen's call finds the flag set and leaves 50 alone.
  first->viewDidLayoutSubviews();
  EXPECT_EQ(first->collectionView()->contentOffset().y, 0);
  auto second = plat::ui::ViewController::make<BWCollectionListViewController>(episodes());
  second->view()->setFrame(plat::image::makeRect(0, 0, 320, 400));
  second->collectionView()->setContentOffset({0, 50});
  second->viewDidLayoutSubviews();
  EXPECT_EQ(second->collectionView()->contentOffset().y, 50);
}

TEST_F(BWCollectionListViewControllerTest, PlaceholdersAloneAreEmptyAndAShownFooterKeepsTheOverlayClear) {
  auto placeholder = std::make_shared<BWNullResultsController>();
  // Three placeholder rows exist, yet hasItems() must answer false, so a plain row count would not
  // do.
  placeholder->setNumberOfObjects(3);
  auto s = plat::ui::ViewController::make<BWCollectionListViewController>(
      BWCompositeResultsController::controllerWithControllers({placeholder}));
  s->setEmptyListMessage("Nothing here");
  // Read before the view is loaded: the state stays undecided until the screen is about to appear.
  EXPECT_EQ(s->state(), -1);
  s->view()->setFrame(plat::image::makeRect(0, 0, 320, 400));
  s->sendViewWillAppear(false);
  EXPECT_FALSE(s->hasItems());
  EXPECT_EQ(s->state(), 0);
  ASSERT_TRUE(s->existingEmptyOverlay());
  EXPECT_EQ(s->existingEmptyOverlay()->alpha(), 1);
  EXPECT_EQ(s->existingEmptyOverlay()->superview(), s->collectionView().get());
  EXPECT_FALSE(s->editButtonItem()->isEnabled());
  // The overlay object stays in place and only its alpha changes, and it does so at once, without
  // another appearance.
  s->setHidesFooterWhenEmpty(false);
  EXPECT_EQ(s->existingEmptyOverlay()->alpha(), 0);
  // With items the overlay goes.
  auto full = screen(episodes());
  EXPECT_TRUE(full->hasItems());
  EXPECT_EQ(full->state(), 1);
  EXPECT_EQ(full->existingEmptyOverlay(), nullptr);
}

TEST_F(BWCollectionListViewControllerTest, ACollapseAnimatesToALayoutStillMarkingTheOldItem) {
  auto s = screen(episodes());
  s->setExpandedIndexPath(IndexPath{0, 2});
  // The clock is not instant here, so the switch takes time. The expansion must have settled
  // before the collapse starts, or the checks below would see the wrong transition.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !s->transitioningToFlowLayout(); }));
  EXPECT_EQ(s->layout().expandedIndexPath(), (IndexPath{0, 2}));
  EXPECT_EQ(s->expandedSection(), 0);
  bool done = false;
  s->setExpandedIndexPath(std::nullopt, [&] { done = true; });
  ASSERT_TRUE(s->transitioningToFlowLayout());
  EXPECT_EQ(s->transitioningToFlowLayout()->expandedIndexPath(), (IndexPath{0, 2}));
  // The section is reset to -1 as soon as the collapse begins, while the target layout still names
  // the old item until the switch ends.
  EXPECT_EQ(s->expandedSection(), -1);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return done; }));
  EXPECT_EQ(s->transitioningToFlowLayout(), nullptr);
  EXPECT_EQ(s->layout().expandedIndexPath(), std::nullopt);
  // The same path again does nothing, the handler included.
  bool again = false;
  // Callers cannot count on the handler as a signal that the path is in place: when the path is
  // unchanged it is not called.
  s->setExpandedIndexPath(std::nullopt, [&] { again = true; });
  EXPECT_FALSE(again);
  EXPECT_EQ(s->transitioningToFlowLayout(), nullptr);
}

TEST_F(BWCollectionListViewControllerTest, AnItemTallerThanTheViewIsScrolledToItsTop) {
  plat::ui::UIClock::setInstant(true);
  auto s = screen<Tall>(episodes());
  // Shrinks the view from 1000 to 300 points, far below the item's 5000, then sizes again for the
  // new bounds.
  s->view()->setFrame(plat::image::makeRect(0, 0, 320, 300));
  s->view()->layoutIfNeeded();
  s->updateCellSizes();
  auto cv = s->collectionView();
  cv->setContentOffset({0, 250});
  s->setExpandedIndexPath(IndexPath{0, 4});
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return !s->transitioningToFlowLayout(); }));
  auto item = s->layout().layoutAttributesForItem({0, 4});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->frame.size.height, 5000);
  double header = 0;
  if (auto size = s->referenceSizeForHeader(*cv, s->layout(), 0)) header = size->height;
  // The target leaves room above the item for the section header and one line spacing. A section
  // without a header size counts as 0.
  EXPECT_EQ(cv->contentOffset().y, item->frame.origin.y - header - s->layout().minimumLineSpacing());
  // The layout and the collection view each keep the offset that was applied; the two records must
  // agree after the switch.
  EXPECT_EQ(s->layout().appliedYOffset(), s->bwCollectionView().appliedContentOffset().y);
  plat::ui::UIClock::setInstant(false);
}

// Seven items in three columns: an expanded item pushes down only its own
// column, so the gap below the section depends on where the expansion
// stands. Moving it within the section reckons the bottom inset against the
// old layout first, and again once the animation has ended.
TEST_F(BWCollectionListViewControllerTest, AnExpansionMovedWithinASectionOfThreeColumnsRecomputesTheBottomInset) {
  plat::ui::UIClock::setInstant(true);
  auto s = screen<Stout>(episodes());
  s->setNumberOfColumns(3);
  s->updateCellSizes();
  s->view()->layoutIfNeeded();
  auto cv = s->collectionView();
  const auto settled = [&] { return plat::testing::runMainUntil([&] { return !s->transitioningToFlowLayout(); }); };
  // The third column's item of the first row.
  s->setExpandedIndexPath(IndexPath{0, 2});
  ASSERT_TRUE(settled());
  const double H = s->layout().itemSize().height, spacing = s->layout().minimumLineSpacing();
  // Precondition for both inset checks, with H the normal height and s the spacing. Rows are 0-2,
  // 3-5 and 6. A tall cell in the first row pushes item 5 down to end at 300 + H + s; one in the
  // second row ends at H + s + 300. Either passes the last row's end, 3H + 2s, exactly when 2H + s
  // < 300.
  ASSERT_LT(2 * H + spacing, StoutCell::kHeight);
  auto pushed = s->layout().layoutAttributesForItem({0, 5});
  ASSERT_TRUE(pushed);
  EXPECT_GT(pushed->frame.origin.y, s->layout().layoutAttributesForItem({0, 2})->frame.origin.y + H + spacing);

  // Against the old layout the item before the last stands below the tall cell: no gap.
  s->setExpandedIndexPath(IndexPath{0, 4});
  // Read before settled() pumps the main queue, so this is the value reckoned while the old layout
  // is still current.
  EXPECT_EQ(s->expandedSectionBottomInset(), 0);
  // In the new one the second row's tall middle cell ends past the last row, whose gap it leaves.
  ASSERT_TRUE(settled());
  // Item 5 now ends at 2H + s and item 6 at 3H + 2s, a difference of H + s. The negative inset
  // takes that much off the bottom of the section.
  EXPECT_DOUBLE_EQ(s->expandedSectionBottomInset(), -(H + spacing));
  auto inset = s->insetForSection(*cv, s->layout(), 0);
  ASSERT_TRUE(inset);
  // The correction is added to the layout's own bottom inset, so a negative value shortens the
  // section.
  EXPECT_DOUBLE_EQ(inset->bottom, s->layout().sectionInset().bottom - (H + spacing));
  // A collapse clears it.
  s->setExpandedIndexPath(std::nullopt);
  ASSERT_TRUE(settled());
  EXPECT_EQ(s->expandedSectionBottomInset(), 0);
  plat::ui::UIClock::setInstant(false);
}

TEST_F(BWCollectionListViewControllerTest, SelectionCountsTitlesAndButtons) {
  plat::ui::UIClock::setInstant(true);
  auto s = screen(episodes());
  auto cv = s->collectionView();
  s->setEditing(true, false);
  EXPECT_TRUE(cv->allowsMultipleSelection());
  cv->selectItem({0, 1}, false, plat::ui::CollectionViewScrollPosition::kNone);
  cv->selectItem({0, 2}, false, plat::ui::CollectionViewScrollPosition::kNone);
  // The test calls the delegate method itself once both items are selected, so the title and
  // button counts are refreshed for two.
  s->didSelectItem(*cv, {0, 2});
  EXPECT_EQ(s->navigationItem().title(),
            plat::text::format(RWLocalization::format("COUNT_SELECTED_FORMAT", "%@ Selected"),
                               RWAccessibilityLocalizedNumber(int64_t(2))));
  EXPECT_EQ(s->markButton()->titleForState(plat::ui::controlstate::kNormal), RWLocalization::string("MARK_PLURAL"));
  EXPECT_EQ(s->deleteButton()->titleForState(plat::ui::controlstate::kNormal), RWLocalization::string("DELETE_PLURAL"));
  EXPECT_EQ(s->saveButton()->titleForState(plat::ui::controlstate::kNormal), RWLocalization::string("SAVE_PLURAL"));
  EXPECT_TRUE(s->markButton()->isEnabled());
  EXPECT_TRUE(s->deleteButton()->isEnabled());
  // The TV saves nothing.
  EXPECT_FALSE(s->saveButtonItem()->isEnabled());
  EXPECT_EQ(s->markAsPlayedTitleForCount(2), RWLocalization::string("MARK_PLAYED_MULTIPLE"));
  // The shown toolbar came with the tab bar hidden.
  EXPECT_FALSE(s->isEditingToolbarHidden());
  EXPECT_EQ(s->tabBarChanges(), 1u);
  s->setEditingToolbarHidden(false, false);
  // Asking for the toolbar state already in force must not touch the tab bar again, so the count
  // stays at 1.
  EXPECT_EQ(s->tabBarChanges(), 1u);

  // One video episode: the video keys.
  cv->deselectItem({0, 1}, false);
  cv->deselectItem({0, 2}, false);
  cv->selectItem({0, 0}, false, plat::ui::CollectionViewScrollPosition::kNone);
  // The selection was changed directly on the collection view, so the refresh is requested by
  // hand.
  s->updateMarkButtons();
  EXPECT_EQ(s->navigationItem().title(), RWLocalization::string("ONE_SELECTED_FORMAT"));
  EXPECT_EQ(s->markAsPlayedTitleForCount(1), RWLocalization::string("MARK_PLAYED_SINGLE_VIDEO"));
  EXPECT_EQ(s->markAsUnplayedTitleForCount(1), RWLocalization::string("MARK_UNPLAYED_SINGLE_VIDEO"));

  // Not editing: the screen's title.
  s->setEditing(false, false);
  // The title given in screen() comes back in place of the selection count.
  EXPECT_EQ(s->navigationItem().title(), "Episodes");
  EXPECT_TRUE(s->isEditingToolbarHidden());
  plat::ui::UIClock::setInstant(false);
}

TEST_F(BWCollectionListViewControllerTest, RemovingMarksTheSelectionPlayedAndAPresentedScreenLeavesTheTabBar) {
  plat::ui::UIClock::setInstant(true);
  auto s = screen(episodes());
  auto cv = s->collectionView();
  s->setEditing(true, false);
  // Selected out of order on purpose; the outcome must not depend on the order of selection.
  for (int64_t row : {4, 1, 3}) cv->selectItem({0, row}, false, plat::ui::CollectionViewScrollPosition::kNone);
  s->removeSelectedItems();
  for (int row : {1, 3, 4}) EXPECT_TRUE(played(uuids[size_t(row)])) << row;
  EXPECT_FALSE(played(uuids[2]));

  // Last first, so the rows still to go keep their places: on a list of the
  // unplayed, each marking removes exactly the row chosen.
  auto unplayed = screen<Recording>(unplayedEpisodes());
  auto ucv = unplayed->collectionView();
  unplayed->setEditing(true, false);
  for (int64_t row : {0, 2, 1}) ucv->selectItem({0, row}, false, plat::ui::CollectionViewScrollPosition::kNone);
  unplayed->removeSelectedItems();
  // E1, E3 and E4 are played by now, so this list holds E0, E2, E5 and E6, and the rows chosen are
  // E0, E2 and E5. Had row 0 gone first, row 1 would have meant E5 instead of E2, and row 2 would
  // have been past the end.
  EXPECT_EQ(unplayed->deleted, (std::vector<std::vector<int64_t>>{{2}, {1}, {0}}));
  unplayed->setEditing(false, false);

  auto host = plat::ui::ViewController::make<plat::ui::ViewController>();
  plat::ui::Screen::main().window()->setRootViewController(host);
  auto presented = plat::ui::ViewController::make<BWCollectionListViewController>(episodes());
  host->present(presented, false);
  ASSERT_EQ(presented->presentingViewController(), host.get());
  presented->setEditing(true, false);
  EXPECT_FALSE(presented->isEditingToolbarHidden());
  // A presented screen still shows its editing toolbar but leaves the tab bar alone, so the count
  // stays at 0.
  EXPECT_EQ(presented->tabBarChanges(), 0u);
  presented->setEditing(false, false);
  host->dismiss(false);
  // The window is shared by the whole process, so the host is taken off it before the next test.
  plat::ui::Screen::main().window()->setRootViewController(nullptr);
  plat::ui::UIClock::setInstant(false);
}

}  // namespace
