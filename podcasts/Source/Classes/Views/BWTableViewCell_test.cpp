/*
 * Tests the cell's geometry, accessory switching, enabled state, reuse and highlight hook on a
 * screen of scale 2. The fixture writes the scale before a cell exists, then makes, initialises
 * and sizes a 320 by 60 cell. Most tests change a property and call layoutSubviews by hand,
 * because the setters postpone placement to layout.
 */
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"

namespace {

using plat::image::Rect;
using plat::ui::View;

// Cells on a screen of scale 2: hairlines of half a point.
class BaseCellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected frames hold at scale 2 alone. If an earlier test in the same process fixed
    // another scale, these tests are skipped instead of failing on rounding.
    if (plat::ui::TraitCollection::main().displayScale != 2) GTEST_SKIP() << "the screen's scale was read before";
    cell = std::make_shared<BWTableViewCell>();
    cell->init();
    cell->setFrame({{0, 0}, {320, 60}});
  }
  // A member, so the answers are written before SetUp reads the scale. Declared ahead of the cell,
  // it also outlives it.
  bw_testing::DeviceAnswers device_{{{"MainScreenScale", 2}}};
  std::shared_ptr<BWTableViewCell> cell;
};

TEST_F(BaseCellTest, SeparatorAlongTheBottomCutsTheContent) {
  cell->layoutSubviews();
  ASSERT_TRUE(cell->separator());
  // 60 less a half-point hairline is 59.5, and 320 less the default left inset of 15 is 305.
  EXPECT_EQ(cell->separator()->frame(), (Rect{{15, 59.5}, {305, 0.5}}));
  EXPECT_EQ(cell->subviews().back(), cell->separator());
  EXPECT_EQ(cell->contentView()->frame().size.height, 59.5);
  cell->setShouldHaveFullLengthSeparator(true);
  cell->layoutSubviews();
  EXPECT_EQ(cell->separator()->frame(), (Rect{{0, 59.5}, {320, 0.5}}));
  // Off and on again: a new separator; the same value twice changes nothing.
  const auto first = cell->separator();
  // The separator is already on, so the setter returns early and the same view stays.
  cell->setShowsSeparator(true);
  EXPECT_EQ(cell->separator(), first);
  cell->setShowsSeparator(false);
  EXPECT_FALSE(cell->separator());
  EXPECT_EQ(first->superview(), nullptr);
  cell->setShowsSeparator(true);
  ASSERT_TRUE(cell->separator());
  // The local copy keeps the old view alive, so the new one cannot share its address and the
  // comparison is reliable.
  EXPECT_NE(cell->separator(), first);
  EXPECT_EQ(cell->separator()->backgroundColor(), (plat::image::Color{0, 0, 0, 0.2}));
}

TEST_F(BaseCellTest, LeftAccessoriesByEditingState) {
  auto normal = View::make<View>(Rect{{0, 0}, {30, 30}});
  auto editing = View::make<View>(Rect{{0, 0}, {24, 24}});
  cell->setLeftAccessoryView(normal);
  cell->setLeftEditingAccessoryView(editing);
  EXPECT_EQ(normal->superview(), nullptr);  // layout adds it
  cell->layoutSubviews();
  ASSERT_EQ(normal->superview(), cell.get());
  // Centred in 59.5 points: 14.75 on the half-point grid.
  EXPECT_EQ(normal->frame(), (Rect{{15, 15}, {30, 30}}));
  // Accessory x 15 plus width 30.
  EXPECT_EQ(cell->contentView()->frame().origin.x, 45);
  EXPECT_EQ(editing->superview(), nullptr);
  // Below the content view.
  const auto& subs = cell->subviews();
  EXPECT_LT(std::find(subs.begin(), subs.end(), normal), std::find(subs.begin(), subs.end(), cell->contentView()));

  // Setting the style moves nothing by itself; the setEditing call below removes the normal view,
  // and layout inserts the other.
  cell->setEditingStyle(BWTableViewCell::EditingStyle::kNone);
  cell->setEditing(true, false);
  cell->layoutSubviews();
  EXPECT_EQ(normal->superview(), nullptr);
  EXPECT_EQ(editing->superview(), cell.get());
  // Editing with a delete style keeps the normal one.
  cell->setEditingStyle(BWTableViewCell::EditingStyle::kDelete);
  // Called directly, since the cell is already editing and the style alone changed. This takes the
  // editing view out before layout puts the normal one back.
  cell->didTransitionToState(BWTableViewCell::kStateShowingEditControl);
  cell->layoutSubviews();
  EXPECT_EQ(editing->superview(), nullptr);
  EXPECT_EQ(normal->superview(), cell.get());

  // Laid out inside an animation, the accessory is placed at once; the
  // animation setting is the caller's again afterwards.
  auto late = View::make<View>(Rect{{0, 0}, {20, 20}});
  cell->setLeftAccessoryView(late);
  plat::ui::ViewAnimation::animate(1, [&] {
    cell->layoutSubviews();
    EXPECT_TRUE(plat::ui::ViewAnimation::areAnimationsEnabled());
  });
  EXPECT_EQ(late->frame().origin.x, 15);
  // No animation keys means the frame was set with animations off, even though layout ran inside
  // an animate block.
  EXPECT_TRUE(late->layer()->animationKeys().empty());
}

TEST_F(BaseCellTest, EnabledDimsTheImageAndReuseClearsTheSwipeAction) {
  // A new cell reports false until setEnabled is first called.
  EXPECT_FALSE(cell->isEnabled());
  cell->setEnabled(false);
  EXPECT_EQ(cell->imageView()->alpha(), 0.4);
  EXPECT_FALSE(cell->isUserInteractionEnabled());
  EXPECT_FALSE(cell->textLabel()->isEnabled());
  EXPECT_FALSE(cell->isHidden());
  cell->setEnabled(true);
  EXPECT_EQ(cell->imageView()->alpha(), 1.0);
  cell->setDeleteButtonBlock([] {});
  cell->setSwipeToDeleteButtonColor(plat::image::Color{1, 0, 0, 1});
  cell->prepareForReuse();
  EXPECT_FALSE(cell->deleteButtonBlock());
  EXPECT_FALSE(cell->swipeToDeleteButtonColor());
  EXPECT_TRUE(cell->separator());
  // Reuse clears the swipe action but leaves the separator and enabled state as they were.
  EXPECT_TRUE(cell->isEnabled());
}

// The restyling hook sees every highlight and selection.
class CountingCell : public BWTableViewCell {
 public:
  using BWTableViewCell::updateCellShadows;
  void updateCellShadows(bool on) override { calls.push_back(on); }
  std::vector<bool> calls;
};

TEST_F(BaseCellTest, HighlightAndSelectionReachTheHook) {
  auto c = std::make_shared<CountingCell>();
  c->init();
  c->setHighlighted(true, false);
  EXPECT_FALSE(c->selectedBackgroundView()->isHidden());
  // Deselecting a cell that was never selected still reaches the hook, which gives the first false
  // in the expected list. The background stays up here because the highlight is still on.
  c->setSelected(false, false);
  c->setHighlighted(false, false);
  EXPECT_TRUE(c->selectedBackgroundView()->isHidden());
  EXPECT_EQ(c->calls, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(c->selectedBackgroundView()->backgroundColor(), (plat::image::Color{0, 0, 0, 0.1}));
}

}  // namespace
