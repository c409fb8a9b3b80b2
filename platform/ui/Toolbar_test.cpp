/*
 * Checks how a toolbar places its items, picks its background and turns a titled item into a
 * button. Each test builds its own bar, and the two that read frames call layoutSubviews() by hand
 * after setItems(), as no main loop runs here to do it. In the background test the bar's position
 * and height decide which stored image counts, and an image without pixels makes the bar
 * transparent.
 */
#include "platform/ui/Toolbar.h"

#include <gtest/gtest.h>

#include "platform/image/Bitmap.h"
#include "platform/ui/Control.h"

namespace {

using namespace plat::ui;
using plat::image::Rect;

// A width of 0 gives an image over an empty bitmap, whatever h is.
plat::image::ImageRef pixels(int w, int h) {
  if (w == 0) return plat::image::Image::make(plat::image::Bitmap());
  return plat::image::Image::make(std::move(*plat::image::Bitmap::make(w, h)));
}

TEST(ToolbarLayout, SpacesAndCustomViewsShareTheWidth) {
  Toolbar bar({{0, 0}, {400, 44}});
  auto left = View::make<View>(Rect{{0, 0}, {60, 30}});
  auto right = View::make<View>(Rect{{0, 0}, {40, 20}});
  auto leftItem = BarButtonItem::withCustomView(left);
  auto rightItem = BarButtonItem::withCustomView(right);
  bar.setItems({BarButtonItem::fixedSpace(10), leftItem, BarButtonItem::flexibleSpace(), rightItem});
  bar.layoutSubviews();
  // 16 + 10 + 8: the first view; the flexible space takes 400 - 32 - 24 - 110 = 234.
  EXPECT_EQ(bar.frameOfItem(leftItem), (Rect{{34, 7}, {60, 30}}));
  // The first view ends at 94, and 8 + 234 + 8 more gives 344. Each view is centred in the height:
  // (44 - 30) / 2 = 7 and (44 - 20) / 2 = 12.
  EXPECT_EQ(bar.frameOfItem(rightItem), (Rect{{344, 12}, {40, 20}}));
  EXPECT_EQ(right->frame().origin.x + 40, 400 - Toolbar::kEdgeMargin);
  // Two flexible spaces centre a view.
  auto middle = BarButtonItem::withCustomView(left);
  // The spaces share 400 - 32 - 16 - 60 = 292, so each takes 146 and the view starts at 16 + 146 +
  // 8 = 170.
  bar.setItems({BarButtonItem::flexibleSpace(), middle, BarButtonItem::flexibleSpace()});
  bar.layoutSubviews();
  EXPECT_EQ(bar.frameOfItem(middle).origin.x, 170);
  // Replacing the items takes the old view off the bar, and an item no longer on it answers with
  // an empty frame.
  EXPECT_EQ(right->superview(), nullptr);
  EXPECT_EQ(bar.frameOfItem(rightItem), Rect{});
}

TEST(ToolbarLayout, BackgroundsByPositionAndMetrics) {
  Toolbar bar({{0, 0}, {320, 44}});
  EXPECT_FALSE(bar.isTransparent());
  EXPECT_TRUE(bar.backgroundColor().has_value());
  const auto empty = pixels(0, 0);
  bar.setBackgroundImage(empty, BarPosition::kAny, BarMetrics::kDefault);
  bar.setShadowImage(empty, BarPosition::kAny);
  EXPECT_TRUE(bar.isTransparent());
  EXPECT_FALSE(bar.backgroundColor().has_value());
  // A compact bar at the top finds its own image before the default one.
  const auto compactTop = pixels(2, 2);
  bar.setBackgroundImage(compactTop, BarPosition::kTop, BarMetrics::kCompact);
  bar.setBarPosition(BarPosition::kTop);
  // At a height of 44 the default metrics still apply, so the compact image is not used yet.
  EXPECT_TRUE(bar.isTransparent());
  bar.setFrame({{0, 0}, {320, 32}});
  bar.setBarPosition(BarPosition::kTop);
  EXPECT_EQ(bar.currentMetrics(), BarMetrics::kCompact);
  EXPECT_FALSE(bar.isTransparent());
  EXPECT_EQ(bar.backgroundImage(BarPosition::kTop, BarMetrics::kCompact), compactTop);
  // Null removes the compact entry, so the lookup falls back to the empty image set for any
  // position.
  bar.setBackgroundImage(nullptr, BarPosition::kTop, BarMetrics::kCompact);
  EXPECT_TRUE(bar.isTransparent());
}

TEST(ToolbarLayout, TitledItemsBecomeButtonsThatPerform) {
  Toolbar bar({{0, 0}, {320, 44}});
  int pressed = 0;
  auto item = BarButtonItem::withTitle("Edit", BarButtonItem::Style::kPlain, [&](BarButtonItem&) { ++pressed; });
  bar.setItems({item});
  bar.layoutSubviews();
  auto button = std::dynamic_pointer_cast<Control>(bar.viewForItem(item));
  ASSERT_TRUE(button);
  EXPECT_GT(bar.frameOfItem(item).size.width, 0);
  button->sendActions(controlevent::kPrimaryActionTriggered);
  EXPECT_EQ(pressed, 1);
}

}  // namespace
