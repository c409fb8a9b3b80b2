/*
 * Checks the rules shared by the grid view cell and its collection twin, and the points where the
 * two differ. Each test builds real cells with a fixed frame, drives them through their setters
 * and reads back frames, texts, flags and layer animations. Images and localized texts are looked
 * up in the bundle that the environment below installs before any test runs. Random jitter is
 * checked by range, not by exact value.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCollectionViewCell.h"

#include <gtest/gtest.h>

#include "platform/image/Bitmap.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCollectionViewDetailCell.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridView.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridViewCell.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridViewCellDetail.h"

namespace {

// The cells' images and texts come from the build tree's bundle.
class BuildTreeBundle : public ::testing::Environment {
  void SetUp() override { rw_testing::useBuildTreeMainBundle(); }
};
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new BuildTreeBundle);

using plat::image::makeRect;
using plat::image::Rect;

// Only the dimensions matter to these tests, as fitting uses the aspect ratio; no pixels are
// drawn. Null if the bitmap can't be made.
plat::image::ImageRef image(int w, int h) {
  auto bm = plat::image::Bitmap::make(w, h);
  return bm.ok() ? plat::image::Image::make(std::move(*bm)) : nullptr;
}

class RWGridCellTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::ui::UIClock::setInstant(false); }
};

TEST_F(RWGridCellTest, ImageRectanglesFollowTheGravity) {
  struct Case {
    int gravity, w, h;
    Rect expected;
  };
  // Every case is fitted into 100x150. For the 10x30 image the width is 100 * (1/3) / (2/3) = 50
  // at full height, and the top-right gravity then puts x at 100 - 50 = 50.
  const Case cases[] = {
      {0, 10, 10, makeRect(0, 50, 100, 100)},  // a square at the bottom
      {1, 20, 10, makeRect(0, 50, 100, 50)},   // 2:1 centred
      {2, 10, 20, makeRect(13, 0, 75, 150)},   // 1:2, the centring's ceiling
      {3, 10, 10, makeRect(0, 0, 100, 100)},   // hugs the top right
      {3, 10, 30, makeRect(50, 0, 50, 150)},
  };
  for (const Case& c : cases) {
    auto cell = plat::ui::View::make<RWGridViewCell>(makeRect(0, 0, 100, 150));
    cell->setImageGravity(c.gravity);
    cell->imageView()->setImage(image(c.w, c.h));
    EXPECT_EQ(cell->imageRectForBounds(cell->bounds()), c.expected) << c.gravity << " " << c.w << "x" << c.h;
  }
  // Gravity 4: fitted into the height above the title and 5 points, at the left.
  auto cell = plat::ui::View::make<RWGridCollectionViewCell>(makeRect(0, 0, 100, 150));
  cell->setImageGravity(4);
  cell->imageView()->setImage(image(10, 10));
  cell->textLabel()->setFrame(makeRect(0, 0, 100, 20));
  // The title takes 20 points and the gap 5, leaving 125. The square fits as 100x100, so its top
  // is at 125 - 100 = 25.
  EXPECT_EQ(cell->imageRectForBounds(cell->bounds()), makeRect(0, 25, 100, 100));
  // No image: the whole box.
  auto bare = plat::ui::View::make<RWGridViewCell>(makeRect(0, 0, 80, 60));
  EXPECT_EQ(bare->imageRectForBounds(bare->bounds()), makeRect(0, 0, 80, 60));
}

TEST_F(RWGridCellTest, BadgeTextAndNumber) {
  auto cell = plat::ui::View::make<RWGridCollectionViewCell>(makeRect(0, 0, 100, 150));
  ASSERT_TRUE(cell->badgeView());  // made by the reset
  EXPECT_TRUE(cell->badgeView()->isHidden());
  cell->setBadgeText(std::string());
  EXPECT_FALSE(cell->badgeView()->isHidden());  // an empty badge shows
  cell->setBadgeText(std::nullopt);
  EXPECT_TRUE(cell->badgeView()->isHidden());
  // Zero counts as nothing to show, so it hides the label instead of printing "0".
  cell->setBadgeLabelNumber(0);
  EXPECT_TRUE(cell->badgeLabel()->isHidden());
  cell->setBadgeLabelNumber(3);
  EXPECT_FALSE(cell->badgeLabel()->isHidden());
  EXPECT_EQ(cell->badgeLabel()->text(), "3");
  cell->setNewBadge(true);
  EXPECT_EQ(cell->badgeLabel()->text(), "New");
  // The badge straddles the image's top-right corner.
  cell->imageView()->setImage(image(10, 10));
  cell->layoutIfNeeded();
  const Rect f = cell->imageView()->frame();
  // Measured from the laid-out image frame, not the cell's, so the check doesn't depend on where
  // gravity puts the image. The badge starts 21 points left of the image's right edge and 12 above
  // its top.
  EXPECT_EQ(cell->badgeView()->frame().origin.x, f.origin.x + f.size.width - 31 + 10);
  EXPECT_EQ(cell->badgeView()->frame().origin.y, f.origin.y - 16 + 4);
}

TEST_F(RWGridCellTest, TheCloseBoxFadesInWithinAFifthOfASecondAndAGrabbedCellStaysOutOfEditing) {
  auto cell = plat::ui::View::make<RWGridViewCell>(makeRect(0, 0, 100, 150));
  cell->setEditing(true);
  EXPECT_FALSE(cell->hasCloseBox());  // canDelete is off
  // The box needs both editing and canDelete, in either order: here editing comes first, while the
  // twin below sets canDelete first.
  cell->setCanDelete(true);
  ASSERT_TRUE(cell->hasCloseBox());
  EXPECT_EQ(cell->closeBox()->frame().size, (plat::image::Size{30, 30}));  // sized to the glyph
  EXPECT_EQ(cell->closeBox()->alpha(), 1);  // the model value
  EXPECT_EQ(cell->lastCloseBoxFadeDuration(), 0.2);
  // The model alpha is already 1 during the fade, so only the layer's animation shows that a fade
  // was added.
  auto fade = cell->closeBox()->layer()->animationKeys();
  EXPECT_FALSE(fade.empty());

  // The collection twin: setEditing shows it at once, the animated form fades.
  auto twin = plat::ui::View::make<RWGridCollectionViewCell>(makeRect(0, 0, 100, 150));
  twin->setCanDelete(true);
  twin->setEditing(true);
  EXPECT_EQ(twin->lastCloseBoxFadeDuration(), 0);
  // Editing is switched off first so that the next call shows the box afresh, this time animated.
  twin->setEditing(false);
  twin->setEditing(true, true);
  EXPECT_EQ(twin->lastCloseBoxFadeDuration(), 0.2);

  auto grabbed = plat::ui::View::make<RWGridViewCell>(makeRect(0, 0, 100, 150));
  grabbed->setGrabbed(true);
  EXPECT_EQ(grabbed->transform().m[0][0], 1.25);
  grabbed->setEditing(true);
  // The request is dropped while the cell is grabbed, not merely delayed in its display.
  EXPECT_FALSE(grabbed->isEditing());
  grabbed->setGrabbed(false);
  EXPECT_EQ(grabbed->transform().m[1][1], 1.0);
}

TEST_F(RWGridCellTest, JigglingEndsAtThePositionRecordedAtTheLastFrameChange) {
  auto cell = plat::ui::View::make<RWGridCollectionViewCell>(makeRect(0, 0, 100, 150));
  cell->setFrame(makeRect(40, 60, 100, 150));
  const auto recorded = cell->unjitterPoint();
  // The recorded point is the centre of the new frame: 40 + 100 / 2 = 90 and 60 + 150 / 2 = 135.
  EXPECT_EQ(recorded, (plat::image::Point{90, 135}));
  cell->setJiggleWhenEditing(true);
  cell->setEditing(true);
  EXPECT_TRUE(cell->layer()->animation("JitterPosition"));
  EXPECT_TRUE(cell->layer()->animation("JitterTransform"));
  const auto& values = cell->layer()->animation("JitterPosition")->values;
  // Four random points plus the first one repeated to close the path.
  ASSERT_EQ(values.size(), 5u);
  for (const auto& v : values) {
    // Each axis is shifted by -1 or 0 on its own, so a point may move on one axis, both or
    // neither.
    EXPECT_TRUE(v[0] == recorded.x || v[0] == recorded.x - 1);
    EXPECT_TRUE(v[1] == recorded.y || v[1] == recorded.y - 1);
  }
  const double begin = cell->layer()->animation("JitterTransform")->beginTime - plat::ui::UIClock::now();
  // The start delay lies between 0.05 and 10 s; the 1e-9 allows for rounding when the clock is
  // added and subtracted.
  EXPECT_GE(begin, 0.05 - 1e-9);
  EXPECT_LE(begin, 10 + 1e-9);
  // Moving the layer off its place first makes the final check meaningful: the position can only
  // match if ending the jiggle puts it back.
  cell->layer()->setPosition({1, 1});  // wherever the animation left it
  cell->setEditing(false);
  EXPECT_FALSE(cell->layer()->animation("JitterPosition"));
  EXPECT_EQ(cell->layer()->model().position, recorded);
}

struct Deletes : RWGridCollectionViewCellDelegate {
  int pressed = 0;
  bool gridCollectionViewCellDeleteConfirmationPressed(RWGridCollectionViewCell&) override {
    ++pressed;
    return true;
  }
};

// Counts the deletion requests that reach the grid instead of animating them.
struct Grid : RWGridView {
  int deletions = 0;
  void animateDeletionOfCell(RWGridViewCell&) override { ++deletions; }
};

TEST_F(RWGridCellTest, TheTwinsDelegateAndReuseRules) {
  auto cell = plat::ui::View::make<RWGridCollectionViewCell>(makeRect(0, 0, 100, 150));
  cell->deleteConfirmationControlWasClicked();  // no delegate: nothing
  auto d = std::make_shared<Deletes>();
  cell->setGridCellDelegate(d);
  cell->deleteConfirmationControlWasClicked();
  EXPECT_EQ(d->pressed, 1);
  cell->prepareForReuse();
  EXPECT_FALSE(cell->gridCellDelegate().expired());  // the base keeps it
  auto detail = plat::ui::View::make<RWGridCollectionViewDetailCell>(makeRect(0, 0, 100, 150));
  detail->setGridCellDelegate(d);
  detail->prepareForReuse();
  // The test still holds d, so an expired pointer here means the detail cell dropped its delegate
  // on reuse, not that the delegate was destroyed.
  EXPECT_TRUE(detail->gridCellDelegate().expired());

  // Highlight and selection: the twin's own field drives the deselection.
  cell->setShowSelectionView(true);
  cell->setHighlighted(true);
  EXPECT_TRUE(cell->hasHighlightView());
  EXPECT_FALSE(cell->isHighlighted());  // the toolkit cell's state is left alone
  cell->setSelected(true);
  // Deselecting also removes the highlight that setHighlighted left on, though nobody called
  // setHighlighted(false).
  cell->setSelected(false);
  EXPECT_FALSE(cell->highlighted());
  EXPECT_FALSE(cell->hasHighlightView());

  // The grid view cell asks its grid.
  auto grid = plat::ui::View::make<Grid>();
  auto inGrid = plat::ui::View::make<RWGridViewCell>(makeRect(0, 0, 100, 150));
  // With no grid as superview the press goes nowhere, so only the second press is counted below.
  inGrid->deleteConfirmationControlWasClicked();
  grid->addSubview(inGrid);
  inGrid->deleteConfirmationControlWasClicked();
  EXPECT_EQ(grid->deletions, 1);
}

TEST_F(RWGridCellTest, DetailCellHangsItsTitleBelowAndOverhangsItsSnapshot) {
  auto cell = plat::ui::View::make<RWGridViewCellDetail>(makeRect(0, 0, 100, 150));
  cell->setTitle("Title");
  cell->textLabel();
  cell->detailText()->setText("Detail");
  cell->setIsCurrentlyPlaying(true);
  cell->layoutIfNeeded();
  const Rect t = cell->textLabel()->frame();
  // The cell's height of 150 plus a gap of 5, so the title lies outside the cell's own bounds.
  EXPECT_EQ(t.origin.y, 155);
  // The detail line overlaps the bottom 2 points of the title's box.
  EXPECT_EQ(cell->detailText()->frame().origin.y, t.origin.y + t.size.height - 2);
  // While playing, the icon takes over the detail line's frame.
  EXPECT_EQ(cell->currentlyPlayingIcon()->frame(), cell->detailText()->frame());
  EXPECT_EQ(cell->snapshotEdgeInsets().top, 0);  // the content view is the only subview
  // Reaches 5 points past the left edge and 50 past the bottom (150 - 200 = -50); negative insets
  // mean overhang.
  cell->contentView()->setFrame(makeRect(-5, 0, 110, 200));
  const auto insets = cell->snapshotEdgeInsets();
  EXPECT_EQ(insets.left, -5);
  EXPECT_EQ(insets.bottom, -50);
  cell->prepareForReuse();
  // Reuse clears the detail text but leaves the title, so a reused cell still reports its old
  // title until a new one is set.
  EXPECT_EQ(cell->detailText()->text(), "");
  EXPECT_EQ(cell->title(), "Title");  // the field keeps its value
}

}  // namespace
