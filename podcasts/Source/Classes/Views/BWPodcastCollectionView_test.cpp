/*
 * Checks the podcasts collection's pull resistance and the order of its subviews, then the
 * downloads collection's bounce, the search cell's bar and the tab title's two arrangements.
 * Resistance is compared with the base class's own answer through a qualified call, and distances
 * are built from the control's height, so the toolkit's exact curve is not written into the test.
 * Subview order is read after a layout pass, because that pass restores the background's place.
 */
#include "podcasts/Source/Classes/Views/BWPodcastCollectionView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/CollectionViewFlowLayout.h"
#include "podcasts/Source/Classes/Views/BWDownloadsCollectionView.h"
#include "podcasts/Source/Classes/Views/BWPodcastsTabTitleView.h"
#include "podcasts/Source/Classes/Views/BWSearchCollectionViewCell.h"

namespace {

using plat::image::makeRect;

// A child that is not found gives the number of subviews, one past the last index.
size_t indexOf(const plat::ui::View& parent, const plat::ui::View* child) {
  const auto& subs = parent.subviews();
  return size_t(std::find_if(subs.begin(), subs.end(), [&](const auto& s) { return s.get() == child; }) -
                subs.begin());
}

// The view is a member initialiser, and the test framework builds a new fixture for each test, so
// no control or offset carries over.
class BWPodcastCollectionViewTest : public ::testing::Test {
 protected:
  std::shared_ptr<BWPodcastCollectionView> view = plat::ui::View::make<BWPodcastCollectionView>(
      makeRect(0, 0, 800, 600), std::make_shared<plat::ui::CollectionViewFlowLayout>());
};

TEST_F(BWPodcastCollectionViewTest, APullWithinTheControlsHeightMeetsNoResistance) {
  // A content height of 2000 in a view 600 high leaves 1400 to scroll, the maximum passed below.
  view->setContentSize({800, 2000});
  // Without a control the toolkit's stretch holds.
  EXPECT_EQ(view->rubberBandOffset(-30, 0, 1400, 600), view->plat::ui::CollectionView::rubberBandOffset(-30, 0, 1400, 600));
  auto control = plat::ui::View::make<plat::ui::RefreshControl>();
  view->setRefreshControl(control);
  const double h = plat::ui::RefreshControl::kHeight;
  // The last pull stops one point short of the control's height, where the unresisted stretch
  // ends.
  for (double pull : {-1.0, -30.0, -(h - 1)}) EXPECT_EQ(view->rubberBandOffset(pull, 0, 1400, 600), pull) << pull;
  // Further out the resistance starts at the control's edge.
  const double far = -(h + 100);
  // The pull goes 100 points past the control, so the base is asked about −100 and the control's
  // height is taken off its answer. The next check confirms that the view follows by less than the
  // full pull.
  EXPECT_EQ(view->rubberBandOffset(far, 0, 1400, 600),
            view->plat::ui::CollectionView::rubberBandOffset(far + h, 0, 1400, 600) - h);
  EXPECT_GT(view->rubberBandOffset(far, 0, 1400, 600), far);
  // Inside the content nothing changes.
  EXPECT_EQ(view->rubberBandOffset(200, 0, 1400, 600), view->plat::ui::CollectionView::rubberBandOffset(200, 0, 1400, 600));
}

TEST_F(BWPodcastCollectionViewTest, TheControlComesBackBehindTheContentOverTheWhiteBackground) {
  EXPECT_TRUE(view->alwaysBounceVertical());
  auto control = plat::ui::View::make<plat::ui::RefreshControl>();
  view->setRefreshControl(control);
  view->layoutIfNeeded();
  EXPECT_EQ(view->subviews().front(), view->refreshBackgroundView());
  EXPECT_EQ(view->refreshBackgroundView()->backgroundColor(), (plat::image::Color{1, 1, 1, 1}));
  // Index 1 is directly above the background and below whatever the collection adds for its
  // content.
  EXPECT_EQ(indexOf(*view, control.get()), 1u);
  view->disablePullToRefresh();
  EXPECT_EQ(control->superview(), nullptr);
  // The collection still holds the detached control, which lets enablePullToRefresh work without
  // being given one.
  EXPECT_EQ(view->refreshControl(), control);
  view->enablePullToRefresh();
  view->layoutIfNeeded();
  EXPECT_EQ(control->superview(), view.get());
  EXPECT_EQ(indexOf(*view, control.get()), 1u);

  // A new control replaces it; a refreshing old one ends first.
  control->beginRefreshing();
  auto next = plat::ui::View::make<plat::ui::RefreshControl>();
  view->setRefreshControl(next);
  EXPECT_FALSE(control->isRefreshing());
  EXPECT_EQ(control->superview(), nullptr);
  // Setting the same control again has to return early; going through the replacement steps would
  // stop and detach the control in use.
  view->setRefreshControl(next);
  EXPECT_EQ(next->superview(), view.get());

  auto downloads = plat::ui::View::make<BWDownloadsCollectionView>(makeRect(0, 0, 10, 10),
                                                                   std::make_shared<plat::ui::CollectionViewFlowLayout>());
  EXPECT_TRUE(downloads->alwaysBounceVertical());
}

TEST(BWSearchCollectionViewCellTest, TheBarIsCentred320WideInARegularWidthAndComesBack) {
  auto cell = plat::ui::View::make<BWSearchCollectionViewCell>(makeRect(0, 0, 1000, 44));
  auto elsewhere = plat::ui::View::make<plat::ui::View>();
  auto bar = plat::ui::View::make<plat::ui::SearchBar>();
  elsewhere->addSubview(bar);
  cell->setSearchBar(bar);
  EXPECT_EQ(bar->superview(), cell->contentView().get());
  cell->layoutIfNeeded();
  // The bar is centred: (1000 − 320) / 2 = 340.
  EXPECT_EQ(bar->frame(), makeRect(340, 0, 320, 44));
  // Moved away (to a header), it comes back at the next layout.
  elsewhere->addSubview(bar);
  // Adding the bar to another view takes it out of the cell. A layout is requested explicitly
  // because the cell reclaims the bar only during one.
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_EQ(bar->superview(), cell->contentView().get());
  EXPECT_EQ(BWSearchCollectionViewCell::searchCellHeight(), 44);
}

TEST(BWPodcastsTabTitleViewTest, TheTitleIsCentredAloneAndGoesToTheTopWithAnUpdate) {
  auto v = plat::ui::View::make<BWPodcastsTabTitleView>();
  EXPECT_EQ(v->frame().size.height, 39);
  EXPECT_GT(v->frame().size.width, 0);
  v->setFrame(makeRect(0, 0, 300, 39));
  v->layoutIfNeeded();
  const plat::image::Rect alone = v->titleLabel()->frame();
  // Halves are rounded down: a title 20 high in the 39 points would start at 9, not 9.5.
  EXPECT_EQ(alone.origin.y, std::floor((39 - alone.size.height) / 2));
  EXPECT_EQ(alone.origin.x, std::floor((300 - alone.size.width) / 2));

  v->setUpdated("Updated Today");
  v->layoutIfNeeded();
  EXPECT_EQ(v->titleLabel()->frame().origin.y, 0);
  const plat::image::Rect u = v->updatedLabel()->frame();
  EXPECT_GT(u.size.width, 0);
  // The second line ends one point above the bottom edge: a label 13 high starts at 39 − 13 − 1 =
  // 25.
  EXPECT_EQ(u.origin.y, 39 - u.size.height - 1);
  EXPECT_EQ(u.origin.x, std::floor((300 - u.size.width) / 2));
  // The width of 0 passed in is not a limit; the answer is the wider of the two labels.
  EXPECT_EQ(v->sizeThatFits({0, 39}).width, std::max(v->titleLabel()->frame().size.width, u.size.width));
}

}  // namespace
