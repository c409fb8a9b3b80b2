/*
 * Exercises the button bar in both layouts, then the inset button and the toolbar used beside it.
 * The bars stand alone without a window, so the tests run layout by hand before reading frames.
 * Buttons are shared pointers held by the test as well, which lets it look at one after the bar
 * has dropped it.
 */
#include "podcasts/Source/Classes/Views/BWButtonBar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/ViewAnimation.h"
#include "podcasts/Source/Classes/Views/BWToolbar.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

namespace {

using plat::image::Rect;
using plat::ui::View;

std::shared_ptr<BWTouchInsetsButton> button(const char* title) {
  auto b = View::make<BWTouchInsetsButton>();
  b->setTitle(title, 0);
  return b;
}

TEST(ButtonBar, ButtonsShareTheBarAtEqualWidths) {
  auto a = button("Play"), b = button("Download");
  BWButtonBar bar({a, b});
  EXPECT_EQ(bar.frame(), (Rect{{0, 0}, {320, 44}}));
  EXPECT_TRUE(bar.hasButtons());
  bar.layoutSubviews();
  // Three gaps of 8 leave 296, or 148 for each button; the second starts at 8 + 148 + 8 = 164. The
  // top is floor((44 - 33) / 2) = 5.
  EXPECT_EQ(a->frame(), (Rect{{8, 5}, {148, 33}}));
  EXPECT_EQ(b->frame(), (Rect{{164, 5}, {148, 33}}));
  EXPECT_EQ(bar.frameOfButton(b), b->frame());
  EXPECT_EQ(bar.frameOfButton(button("Other")), Rect{});
  // One button is centred at its own width.
  bar.setButtons({a});
  // The new list keeps a and drops b, so only b must lose its superview.
  EXPECT_EQ(b->superview(), nullptr);
  bar.layoutSubviews();
  const double w = a->sizeThatFits({320, 44}).width;
  EXPECT_EQ(a->frame(), (Rect{{std::floor((320 - w) / 2), 5}, {w, 33}}));
  bar.setButtons({});
  EXPECT_FALSE(bar.hasButtons());
}

TEST(ButtonBar, LayoutInsideAnAnimationMovesTheButtonsAtOnce) {
  auto a = button("Play"), b = button("Download");
  BWButtonBar bar({a, b});
  bar.layoutSubviews();
  // The resize happens outside the animation; only the placing of the buttons runs inside it.
  bar.setFrame({{0, 0}, {480, 44}});
  plat::ui::ViewAnimation::animate(1, [&] { bar.layoutSubviews(); });
  // (480 - 24) / 2 = 228, so the second button starts at 8 + 228 + 8 = 244.
  EXPECT_EQ(b->frame().origin.x, 244);
  EXPECT_TRUE(b->layer()->animationKeys().empty());
  EXPECT_TRUE(plat::ui::ViewAnimation::areAnimationsEnabled());  // restored
}

TEST(ButtonBar, PinningNeedsThePinnableFlag) {
  BWButtonBar bar({button("A")});
  EXPECT_FALSE(bar.backgroundColor());
  bar.setPinned(true);
  EXPECT_TRUE(bar.isPinned());
  EXPECT_EQ(bar.backgroundColor(), (plat::image::Color{1, 1, 1, 1}));
  // Unpinned first, because setPinnable changes only its own flag and leaves the pinned state as
  // it is.
  bar.setPinned(false);
  bar.setPinnable(false);
  bar.setPinned(true, true);
  EXPECT_FALSE(bar.isPinned());
  EXPECT_FALSE(bar.backgroundColor());
}

TEST(ButtonBar, ToolbarLayoutAnswersFromTheToolbar) {
  auto a = button("A"), b = button("B");
  a->setFrame({{0, 0}, {50, 30}});
  b->setFrame({{0, 0}, {60, 30}});
  BWButtonBar bar(1, {a, BWButtonBarItem::flexibleSpace(), BWButtonBarItem::fixedSpaceOfWidth(12), b});
  ASSERT_TRUE(bar.toolbar());
  EXPECT_TRUE(bar.buttons().empty());
  EXPECT_TRUE(bar.toolbar()->isTransparent());
  bar.layoutSubviews();
  // The bar's layout only sizes the toolbar; the toolbar's own pass places the buttons.
  bar.toolbar()->layoutSubviews();
  EXPECT_EQ(bar.frameOfButton(b), b->frame());
  // The flexible space takes up the spare width, which pushes the right edge of the 60 wide button
  // to the margin.
  EXPECT_EQ(b->frame().origin.x + 60, 320 - plat::ui::Toolbar::kEdgeMargin);
  EXPECT_EQ(bar.toolbar()->items()[2]->width(), 12);
  EXPECT_EQ(BWButtonBarItem::fixedSpaceOfWidth(12).description().find("FixedSpace; width = 12>") != std::string::npos, true);
}

TEST(ButtonBarDeathTest, APlainFrameIsTheWrongInitializer) {
  EXPECT_DEATH(BWButtonBar bar(Rect{{0, 0}, {10, 10}}), "BWWrongInitializer: Use initWithLayout:buttons:");
}

TEST(ButtonBar, TouchInsetsMoveTheTouchArea) {
  auto b = button("More");
  b->setFrame({{100, 100}, {40, 20}});
  // Negative insets enlarge the area: x now runs from -12 to 52 and y from -8 to 28, in the
  // button's own coordinates. Hence -10 is inside and -13 outside.
  b->setTouchInsets({-8, -12, -8, -12});
  EXPECT_TRUE(b->pointInside({-10, 5}));
  EXPECT_FALSE(b->pointInside({-13, 5}));
  EXPECT_TRUE(b->pointInside({51, 27}));
  b->setTouchInsets({5, 5, 5, 5});
  EXPECT_FALSE(b->pointInside({2, 2}));
}

TEST(ButtonBar, ToolbarHairlineAlongTheBottom) {
  BWToolbar bar({{0, 0}, {320, 44}});
  EXPECT_TRUE(bar.isTransparent());
  bar.layoutSubviews();
  // One device pixel in points: at a scale of 2 the line is 0.5 high and starts at 43.5.
  const double px = 1 / plat::ui::TraitCollection::main().displayScale;
  EXPECT_EQ(bar.separatorView()->frame(), (Rect{{0, 44 - px}, {320, px}}));
  EXPECT_EQ(bar.separatorView()->backgroundColor(), (plat::image::Color{0, 0, 0, 0.2}));
  bar.setSeparatorColor(plat::image::Color{1, 0, 0, 1});
  EXPECT_EQ(bar.separatorView()->backgroundColor(), (plat::image::Color{1, 0, 0, 1}));
  bar.setSeparatorHidden(true);
  EXPECT_TRUE(bar.isSeparatorHidden());
}

}  // namespace
