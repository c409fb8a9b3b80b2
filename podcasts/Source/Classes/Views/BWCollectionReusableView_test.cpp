/*
 * Covers the reusable base view and four kinds of supplementary view: a section header, a titled
 * header, a centred header and a separator footer. Each test makes a view without a collection
 * view, changes its frame or state, and reads the result back. Several then call prepareForReuse,
 * because a recycled view must not carry its old title, floating state or header into the next
 * use.
 */
#include "podcasts/Source/Classes/Views/BWCollectionReusableView.h"

#include <gtest/gtest.h>

#include "platform/ui/Screen.h"
#include "podcasts/Source/Classes/Views/BWCollectionSectionHeaderView.h"
#include "podcasts/Source/Classes/Views/BWHeaderCollectionReusableView.h"
#include "podcasts/Source/Classes/Views/BWPodcastAndStationsSeparatorFooterView.h"
#include "podcasts/Source/Classes/Views/BWPodcastReusableHeaderView.h"

namespace {

using plat::image::makeRect;

TEST(BWCollectionReusableViewTest, ABackgroundViewGoesBehindOnceAndFloatingDropsOpacity) {
  auto v = plat::ui::View::make<BWCollectionReusableView>(makeRect(0, 0, 300, 40));
  // The content view is there from construction, so the background added below has to go in front
  // of it in the list, at index 0.
  ASSERT_EQ(v->subviews().size(), 1u);
  EXPECT_EQ(v->subviews()[0], v->contentView());
  EXPECT_EQ(v->contentView()->frame(), makeRect(0, 0, 300, 40));

  auto back = plat::ui::View::make<plat::ui::View>();
  v->setBackgroundView(back);
  v->setBackgroundView(back);  // the same view: not inserted again
  ASSERT_EQ(v->subviews().size(), 2u);
  EXPECT_EQ(v->subviews()[0], back);
  EXPECT_EQ(back->frame(), v->bounds());
  auto other = plat::ui::View::make<plat::ui::View>();
  v->setBackgroundView(other);
  // Replacing the background must also detach the old one, or both would stay in the view.
  EXPECT_EQ(back->superview(), nullptr);
  EXPECT_EQ(v->subviews()[0], other);

  // The frame changes after both views are in place, so this shows that layout, not just
  // insertion, sizes them.
  v->setFrame(makeRect(0, 0, 500, 60));
  v->layoutIfNeeded();
  EXPECT_EQ(other->frame(), makeRect(0, 0, 500, 60));
  EXPECT_EQ(v->contentView()->frame(), makeRect(0, 0, 500, 60));

  EXPECT_FALSE(v->floating());
  v->setFloating(true);
  EXPECT_FALSE(v->isOpaque());
  v->setFloating(false);
  EXPECT_TRUE(v->isOpaque());
}

// Defines nothing but its class name, to show that the reuse identifier comes from the subclass
// and not from the base.
class Titled : public BWHeaderCollectionReusableView {
  PLAT_UI_CLASS(Titled)
};

TEST(BWCollectionReusableViewTest, TheSectionHeaderFillsTheContentViewAndReuseStopsItFloating) {
  plat::ui::Screen::main();
  auto v = plat::ui::View::make<BWCollectionSectionHeaderView>(makeRect(5, 5, 100, 100));
  // The frame passed in is dropped; the header starts empty and gets its size from setFrame.
  EXPECT_EQ(v->frame(), makeRect(0, 0, 0, 0));
  EXPECT_EQ(v->sectionHeaderView()->superview(), v->contentView().get());
  v->setFrame(makeRect(0, 0, 320, 30));
  v->layoutIfNeeded();
  EXPECT_EQ(v->contentView()->frame(), makeRect(0, 0, 320, 30));
  EXPECT_EQ(v->sectionHeaderView()->frame(), makeRect(0, 0, 320, 30));

  v->setFloating(true);
  v->textLabel()->setText("Unplayed");
  // The offered height of 500 plays no part: the answer is the fixed height with a text and, after
  // reuse has cleared it, 0.
  EXPECT_EQ(v->sizeThatFits({320, 500}).height, BWCollectionSectionHeaderView::height());
  v->prepareForReuse();
  EXPECT_FALSE(v->floating());
  EXPECT_TRUE(v->isOpaque());
  EXPECT_EQ(v->textLabel()->text(), "");
  EXPECT_EQ(v->sizeThatFits({320, 500}).height, 0);
}

TEST(BWCollectionReusableViewTest, TitledHeadersTakeRoomOnlyWithATitleAndReuseByTheirOwnName) {
  EXPECT_EQ(BWHeaderCollectionReusableView::reuseIdentifier<BWHeaderCollectionReusableView>(),
            "BWHeaderCollectionReusableView");
  EXPECT_EQ(BWHeaderCollectionReusableView::reuseIdentifier<Titled>(), "Titled");
  auto sub = plat::ui::View::make<Titled>();
  // The identifier is the same whether asked by type, as above, or through an instance.
  EXPECT_EQ(sub->reuseIdentifierForClass(), "Titled");

  auto h = plat::ui::View::make<BWHeaderCollectionReusableView>();
  // The width is passed through, and the height is 0 until there is a title, then 44.
  EXPECT_EQ(h->sizeThatFits({320, 1000}), (plat::image::Size{320, 0}));
  h->setTitle("Podcasts");
  EXPECT_EQ(h->sizeThatFits({320, 1000}), (plat::image::Size{320, 44}));
  h->prepareForReuse();
  EXPECT_EQ(h->title(), "");
  EXPECT_EQ(h->sizeThatFits({320, 1000}).height, 0);
}

TEST(BWCollectionReusableViewTest, AHeaderViewIsCentredAcrossAtItsOwnSizeAndY) {
  auto h = plat::ui::View::make<BWPodcastReusableHeaderView>(makeRect(0, 0, 400, 100));
  auto inner = plat::ui::View::make<plat::ui::View>(makeRect(3, 7, 100, 50));
  h->setHeaderView(inner);
  // Added after the header, this sibling would be last in the list; the check on back() proves
  // that layout moves the header in front.
  h->addSubview(plat::ui::View::make<plat::ui::View>());
  h->layoutIfNeeded();
  // x becomes (400 - 100) / 2 = 150, replacing the original 3, while y = 7 and the size are kept.
  EXPECT_EQ(inner->frame(), makeRect(150, 7, 100, 50));
  EXPECT_EQ(h->subviews().back(), inner);  // brought to the front
  h->prepareForReuse();
  EXPECT_EQ(h->headerView(), nullptr);
  EXPECT_EQ(inner->superview(), nullptr);
}

TEST(BWCollectionReusableViewTest, AFloatingSeparatorKeepsItsHairlineWhereItWasOnScreen) {
  const double hairline = 1.0 / plat::ui::Screen::main().scale();
  auto f = plat::ui::View::make<BWPodcastAndStationsSeparatorFooterView>("separator");
  f->setFrame(makeRect(0, 100, 320, 13));
  EXPECT_EQ(f->dividerView()->frame(), makeRect(0, 6, 320, hairline));
  f->setFloating(true);
  // Turning floating on records the frame of that moment, and later moves are measured from it.
  EXPECT_EQ(f->floatingRect(), makeRect(0, 100, 320, 13));
  // Pushed up by 10 points: the hairline draws 10 points lower inside.
  f->setFrame(makeRect(0, 90, 320, 13));
  // The line stays at 106 in the superview: 100 + 6 before the move, 90 + 16 after it.
  EXPECT_EQ(f->dividerView()->frame(), makeRect(0, 16, 320, hairline));
  // Moved down it does not go above the margin.
  f->setFrame(makeRect(0, 110, 320, 13));
  // The shift would be 100 - 110 = -10, giving -4, so the resting 6 is held as the minimum.
  EXPECT_EQ(f->dividerView()->frame().origin.y, 6);
  f->setFloating(false);
  EXPECT_EQ(f->floatingRect(), plat::image::Rect{});
  // With floating off, the same move as before leaves the line at its resting place.
  f->setFrame(makeRect(0, 90, 320, 13));
  EXPECT_EQ(f->dividerView()->frame().origin.y, 6);
}

}  // namespace
