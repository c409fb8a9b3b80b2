/*
 * Drives the collection view and its swipeable cells: editing and the refresh control, the content
 * offset, selection, and the swipe actions with their buttons. Rows serves as data source and as
 * delegate of both the view and its cells, and writes the callbacks it gets into told, so a test
 * can compare the order of events. A swipe starts in a cell and reaches the view as its swiped
 * path; opening a second row closes the first. The last test needs only a cell, whose glyphs it
 * reads pixel by pixel.
 */
#include "podcasts/Source/Classes/Views/BWCollectionView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/FileEnvironment.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewCell.h"

namespace {

// The glyphs and texts come from the bundle the build lays out beside the tests.
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new rw_testing::BuildTreeBundle);

using plat::image::makeRect;
using plat::ui::IndexPath;

struct Rows : plat::ui::CollectionViewDataSource, BWCollectionViewDelegate, BWCollectionViewCellDelegate {
  BWCollectionView* cv = nullptr;
  std::vector<std::string> told;
  int64_t numberOfItems(plat::ui::CollectionView&, int64_t) override { return 5; }
  std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(plat::ui::CollectionView& view,
                                                            const IndexPath& ip) override {
    // Holds because SetUp() registers this identifier with a maker of this cell type.
    auto cell = std::static_pointer_cast<BWCollectionViewCell>(view.dequeueReusableCell("row", ip));
    cell->setDelegate(this);
    return cell;
  }
  void willBeginEditingItem(plat::ui::CollectionView&, const IndexPath& ip) override {
    told.push_back("begin " + ip.toString());
  }
  void didEndEditingItem(plat::ui::CollectionView&, const IndexPath& ip) override {
    told.push_back("end " + ip.toString());
  }
  void cellDidPressDelete(BWCollectionViewCell&) override {
    // Records whether the view still has a swiped row at the moment of the call, which shows what
    // closes before the delegate hears.
    told.push_back(std::string("delete, swiped ") + (cv->swipedCellIndexPath() ? "yes" : "no"));
  }
  void cellDidPressMore(BWCollectionViewCell&) override {
    told.push_back(std::string("more, swiped ") + (cv->swipedCellIndexPath() ? "yes" : "no"));
  }
};

class BWCollectionViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static switch, shared with whatever runs next in the process, so TearDown() turns it off
    // again.
    plat::ui::UIClock::setInstant(true);
    auto layout = std::make_shared<plat::ui::CollectionViewFlowLayout>();
    layout->setItemSize({320, 80});
    // Without gaps five rows of 80 fill the 400 points exactly, so all five cells are on screen
    // for cell().
    layout->setMinimumLineSpacing(0);
    cv = std::make_shared<BWCollectionView>(makeRect(0, 0, 320, 400), layout);
    rows.cv = cv.get();
    cv->registerCell("row", [] { return std::make_shared<BWCollectionViewCell>(makeRect(0, 0, 320, 80)); });
    cv->setDataSource(&rows);
    cv->setCollectionDelegate(&rows);
    cv->layoutIfNeeded();
    // Gives the cells' buttons their frames, whose widths the tests read.
    for (auto& c : cv->visibleCells()) c->layoutIfNeeded();
  }
  void TearDown() override { plat::ui::UIClock::setInstant(false); }
  BWCollectionViewCell& cell(int64_t row) { return static_cast<BWCollectionViewCell&>(*cv->cellForItem({0, row})); }
  Rows rows;
  std::shared_ptr<BWCollectionView> cv;
};

TEST_F(BWCollectionViewTest, EditingReachesTheCellsAndTheRefreshControlLeavesWhileEditing) {
  auto refresh = std::make_shared<plat::ui::RefreshControl>();
  cv->setDisableRefreshControlWhileEditing(true);
  cv->setRefreshControl(refresh);
  EXPECT_EQ(refresh->frame().size.width, 320);
  cv->setEditing(true, false);
  for (auto& c : cv->visibleCells()) EXPECT_TRUE(static_cast<BWCollectionViewCell&>(*c).isEditing());
  EXPECT_EQ(refresh->superview(), nullptr);
  cv->setEditing(false, false);
  EXPECT_FALSE(cell(0).isEditing());
  ASSERT_EQ(refresh->superview(), cv.get());
  cv->layoutIfNeeded();
  EXPECT_EQ(cv->subviews().front(), refresh);  // behind the content
  cv->setDisableRefreshControlWhileEditing(false);
  cv->setEditing(true, false);
  EXPECT_EQ(refresh->superview(), cv.get());  // without the flag editing never moves it

  // A pull follows the finger over the control's height, then meets the rubber band at its edge.
  const double h = refresh->frame().size.height;
  EXPECT_EQ(cv->rubberBandOffset(-h / 2, 0, 500, 400), -h / 2);
  // Only the 50 points beyond the control's height are damped. At the far end, where no control
  // sits, damping starts right at the limit of 500.
  EXPECT_EQ(cv->rubberBandOffset(-h - 50, 0, 500, 400), plat::ui::ScrollView::rubberBand(-50, 400) - h);
  EXPECT_EQ(cv->rubberBandOffset(520, 0, 500, 400), 500 + plat::ui::ScrollView::rubberBand(20, 400));
}

TEST_F(BWCollectionViewTest, TheOffsetLockMultipleSelectionAndTheAppliedOffset) {
  cv->setLockContentOffset(true);
  cv->setContentOffset({0, 40});
  cv->setContentOffset({0, 60}, true);
  EXPECT_EQ(cv->contentOffset().y, 0);
  cv->setLockContentOffset(false);

  // This selection is there to be dropped: allowing multiple selection clears it, while allowing
  // it a second time below keeps the new one.
  cv->selectItem({0, 1}, false, plat::ui::CollectionViewScrollPosition::kNone);
  cv->setAllowsSelection(true);
  cv->setAllowsMultipleSelection(true);
  EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
  cv->selectItem({0, 1}, false, plat::ui::CollectionViewScrollPosition::kNone);
  cv->setAllowsMultipleSelection(true);  // already allowed: kept
  EXPECT_EQ(cv->indexPathsForSelectedItems().size(), 1u);

  cv->setContentInset({64, 0, 0, 0});
  cv->setContentOffset({0, -64});
  // The applied offset counts from the inset edge: -64 + 64 = 0.
  EXPECT_EQ(cv->appliedContentOffset(), (plat::image::Point{0, 0}));
}

TEST_F(BWCollectionViewTest, ASwipeOpensOneRowAtATime) {
  cell(0).exposeActionsAnimated(false);
  // 2 is the state of a row exposed without animation, 0 that of a closed one.
  EXPECT_EQ(cell(0).swipeState(), 2u);
  EXPECT_EQ(cv->swipedCellIndexPath(), (IndexPath{0, 0}));
  EXPECT_TRUE(cv->isEditing());
  EXPECT_TRUE(cell(0).isEditing());
  EXPECT_FALSE(cell(1).isEditing());  // a swipe leaves the other rows alone
  cell(1).exposeActionsAnimated(false);
  // Row 0 ends before row 1 begins, so the delegate does not hear of two open rows at once.
  EXPECT_EQ(rows.told, (std::vector<std::string>{"begin (0, 0)", "end (0, 0)", "begin (0, 1)"}));
  EXPECT_EQ(cell(0).swipeState(), 0u);
  EXPECT_EQ(cv->swipedCellIndexPath(), (IndexPath{0, 1}));
  EXPECT_TRUE(cv->isEditing());

  rows.told.clear();
  cell(1).moreButtonTapped();
  cell(1).deleteButtonTapped();
  // More leaves the row open while the delegate is told; delete closes it first, so the delegate
  // finds no swiped path.
  EXPECT_EQ(rows.told, (std::vector<std::string>{"more, swiped yes", "end (0, 1)", "delete, swiped no"}));
  EXPECT_FALSE(cv->isEditing());
  EXPECT_EQ(cell(1).swipeState(), 0u);
}

TEST_F(BWCollectionViewTest, ReleaseThresholdRightEdgeButtonsAndEditing) {
  BWCollectionViewCell& row = cell(2);
  const double deleteWidth = row.deleteButton()->frame().size.width;
  // A button is 30 points wider than its title, so one no wider than that would have no text, and
  // the sums below would prove little.
  ASSERT_GT(deleteWidth, 30);
  const double open = row.targetXOffsetForExposedActions();
  EXPECT_EQ(open, row.moreButton()->frame().size.width + deleteWidth);
  // Buttons side by side, "Delete" last, each 30 wider than its title.
  EXPECT_EQ(row.moreButton()->frame().origin.x + row.moreButton()->frame().size.width,
            row.deleteButton()->frame().origin.x);
  struct Case {
    double target, rests;
    uint64_t state;
  };
  // The threshold is a multiple of the delete button's width alone, not of the whole open offset.
  // A release just short of it comes to rest at 0.
  const double under = double(BWCollectionViewCell::kOpenThreshold) * deleteWidth - 0.01;
  for (const Case& c : {Case{under, 0, 3}, Case{under + 0.01, open, 1}}) {
    // In and out: the handler replaces the point the drag was heading for with the one where the
    // row comes to rest.
    plat::image::Point target{c.target, 0};
    row.scrollView()->setContentOffset({10, 0});
    row.scrollViewWillEndDragging(*row.scrollView(), {}, target);
    EXPECT_EQ(target.x, c.rests) << c.target;
    // State 3 goes with coming to rest shut, 1 with coming to rest open.
    EXPECT_EQ(row.swipeState(), c.state) << c.target;
  }
  row.hideActionsAnimated(false);
  row.scrollView()->setContentOffset({-20, 0});
  EXPECT_EQ(row.scrollView()->contentOffset().x, 0);  // never right of its place

  // "More" alone is "Delete" alone.
  row.setShowsMoreButton(false);
  row.layoutIfNeeded();
  ASSERT_EQ(row.actionButtonsContainer()->actionButtons().size(), 1u);
  EXPECT_EQ(row.targetXOffsetForExposedActions(), deleteWidth);

  // Multi-select editing disables the swipe and shifts the content past the circle.
  row.setEditing(true);
  row.layoutIfNeeded();
  EXPECT_FALSE(row.isSwipeEnabled());
  // An 8-point margin comes before the circle, and the content starts right where the circle ends.
  EXPECT_EQ(row.editingControl()->frame().origin.x, 8);
  EXPECT_EQ(row.contentView()->frame().origin.x, 8 + row.editingControl()->frame().size.width);
  row.setEditing(false);
  EXPECT_TRUE(row.isSwipeEnabled());
  row.exposeActionsAnimated(false);
  row.setEditing(false);  // leaving editing closes an open row
  EXPECT_FALSE(row.exposedActions());
}

}  // namespace

namespace {

TEST(BWCollectionViewCellMarksTest, TheMultiSelectMarksAreTheGlyphSetsTinted) {
  auto cell = plat::ui::View::make<BWCollectionViewCell>(makeRect(0, 0, 320, 80));
  const auto& unchecked = cell->editingControl()->image();
  ASSERT_TRUE(unchecked);
  EXPECT_EQ(unchecked->size(), (plat::image::Size{22, 22}));
  EXPECT_EQ(cell->editingControl()->imageName(), "MultiSelectUnchecked");
  // The ring is light grey, its inside clear.
  const uint32_t ring = ImageRWAdditions::colorAtPixel(unchecked, 11, 1);
  // Colours are packed with alpha in the top byte. (11, 1) lies at the top edge of the 22-point
  // glyph, (11, 11) at its centre.
  EXPECT_GT(ring >> 24, 0u);
  EXPECT_EQ(ImageRWAdditions::colorAtPixel(unchecked, 11, 11) >> 24, 0u);
  cell->setSelected(true);
  // The checkmark is a template: it shows in the tint.
  ASSERT_TRUE(cell->editingControl()->image());
  EXPECT_EQ(cell->editingControl()->image()->renderingMode(), plat::image::RenderingMode::kAlwaysTemplate);
  // The tint is not in the template image itself; the layer's contents hold the coloured result,
  // so the pixel is read there.
  const auto& checked = cell->editingControl()->layer()->model().contents;
  ASSERT_TRUE(checked);
  const uint32_t fill = ImageRWAdditions::colorAtPixel(checked, 5, 11);
  // (5, 11) lies left of the centre, inside the filled mark; above 0x80 means more than half
  // opaque.
  EXPECT_GT(fill >> 24, 0x80u);
  EXPECT_GT(fill & 0xFF, (fill >> 16) & 0xFF);  // blue over red
}

}  // namespace
