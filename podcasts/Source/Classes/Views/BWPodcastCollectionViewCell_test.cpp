/*
 * Checks the grid cell's badge, its editing state and its diagonal title on a cell of 200 by 200
 * points. Hidden flags and frames are settled in layoutSubviews, so the tests change state and
 * call layoutIfNeeded before reading them; text and alpha change without a layout. The fixture
 * makes the UI clock instant, so that the result of an animated change can be read straight away.
 */
#include "podcasts/Source/Classes/Views/BWPodcastCollectionViewCell.h"

#include <gtest/gtest.h>

#include "platform/ui/UIClock.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

namespace {

using plat::image::makeRect;

class BWPodcastCollectionViewCellTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::ui::UIClock::setInstant(true); }
  // The clock setting is static and would outlast the test, so it is put back for the tests that
  // follow.
  void TearDown() override { plat::ui::UIClock::setInstant(false); }
  std::shared_ptr<BWPodcastCollectionViewCell> cell() {
    auto c = plat::ui::View::make<BWPodcastCollectionViewCell>(makeRect(0, 0, 200, 200));
    c->layoutIfNeeded();
    return c;
  }
};

TEST_F(BWPodcastCollectionViewCellTest, AttentionShowsTheGoneDarkSymbolOnceAndClearingHidesTheBadge) {
  auto c = cell();
  EXPECT_TRUE(c->canDelete());
  // A new cell has no badge text, so its first layout has already hidden the badge.
  EXPECT_TRUE(c->unplayedBadge()->isHidden());
  c->setNeedsAttention(true);
  c->layoutIfNeeded();
  EXPECT_TRUE(c->unplayedBadge()->goneDark());
  EXPECT_EQ(c->badgeLabel()->text(), RWLocalization::string("GONE_DARK_SYMBOL"));
  EXPECT_FALSE(c->unplayedBadge()->isHidden());
  // The badge overhangs the top-right corner by 8 points.
  const plat::image::Size s = BWUnplayedBadge::defaultSize();
  EXPECT_EQ(c->unplayedBadge()->frame(), makeRect(200 - s.width + 8, -8, s.width, s.height));
  EXPECT_EQ(c->badgeLabel()->superview(), c->unplayedBadge().get());
  // Marked again: nothing changes (a text set meanwhile stays).
  c->setBadgeText(std::string("3"));
  c->setNeedsAttention(true);
  EXPECT_EQ(c->badgeLabel()->text(), "3");
  // Clearing also removes the "3" set by hand, since leaving the state resets the text whatever it
  // holds.
  c->setNeedsAttention(false);
  c->layoutIfNeeded();
  EXPECT_FALSE(c->unplayedBadge()->goneDark());
  EXPECT_EQ(c->badgeLabel()->text(), "");
  EXPECT_TRUE(c->unplayedBadge()->isHidden());
  EXPECT_TRUE(c->badgeLabel()->isHidden());
}

TEST_F(BWPodcastCollectionViewCellTest, EditingShowsTheCloseBoxOverTheCornerAndNoBadge) {
  auto c = cell();
  c->setBadgeText(std::string("4"));
  // Asked for with animation, yet the alpha is expected to be 0 below without any wait.
  c->setEditing(true, true);
  c->layoutIfNeeded();
  ASSERT_TRUE(c->hasCloseBox());
  EXPECT_EQ(c->closeBox()->frame().origin, (plat::image::Point{-23, -23}));
  EXPECT_EQ(c->closeBox()->alpha(), 1);
  EXPECT_EQ(c->unplayedBadge()->alpha(), 0);
  c->setEditing(false, false);
  EXPECT_EQ(c->unplayedBadge()->alpha(), 1);
  // Reuse clears the badge and the attention.
  c->setNeedsAttention(true);
  // The cell is marked first, so reuse has both a flag and a symbol to clear.
  c->prepareForReuse();
  EXPECT_FALSE(c->needsAttention());
  EXPECT_EQ(c->badgeLabel()->text(), "");
}

TEST_F(BWPodcastCollectionViewCellTest, TheArtworkFillsTheCellAndTheTitleRunsDiagonally) {
  auto c = cell();
  EXPECT_EQ(c->imageRectForBounds(makeRect(0, 0, 200, 200)), makeRect(0, 0, 200, 200));
  c->titleLabel()->setText("A podcast with a long title");
  // cell() has already laid out once with an empty title, and the title's frame is computed only
  // in layoutSubviews, so another pass is requested.
  c->setNeedsLayout();
  c->layoutIfNeeded();
  EXPECT_EQ(c->imageView()->frame(), makeRect(0, 0, 200, 200));
  EXPECT_EQ(c->titleLabel()->transform(), plat::ui::Transform3D::rotation(-std::numbers::pi / 4, 0, 0, 1));
  // The centre is compared because a rotation about it leaves it in place. The tolerance of one
  // point allows for the rounding of the title's frame.
  const plat::image::Point centre = c->titleLabel()->center();
  EXPECT_NEAR(centre.x, 100, 1);
  EXPECT_NEAR(centre.y, 100, 1);
  c->hideContent();
  EXPECT_TRUE(c->clipsToBounds());
  EXPECT_FALSE(c->contentView()->transform().isIdentity());
  c->showContent();
  EXPECT_FALSE(c->clipsToBounds());
  EXPECT_TRUE(c->contentView()->transform().isIdentity());
}

}  // namespace
