/*
 * Checks the text badge through its sizes, corner radius and colours, and the dot through rendered
 * pixels. Expected badge sizes are computed from the label's own measure, so they do not depend on
 * the font's metrics.
 */
#include "podcasts/Source/Classes/Views/BWBadgeView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/LayerRenderer.h"

namespace {

using plat::image::Rect;

// Packs a colour with red in the lowest byte and alpha in the highest, to compare with pixelRGBA:
// (231, 27, 34) becomes 0xFF221BE7.
uint32_t rgba(int r, int g, int b) { return 0xFF000000u | (b << 16) | (g << 8) | r; }

TEST(Badges, CircleForOneCharacterCapsuleForMore) {
  BWBadgeView badge;
  for (const char* text : {"7", "13", "999"}) {
    SCOPED_TRACE(text);
    badge.setBadgeValue(text);
    // Measured with zero width and height 100, the same question the badge puts to its label when
    // asked to fit 100 x 100.
    const plat::image::Size label = badge.badgeLabel()->sizeThatFits({0, 100});
    const plat::image::Size size = badge.sizeThatFits({100, 100});
    EXPECT_EQ(size.height, label.height);
    EXPECT_EQ(size.width, std::max(label.width + 6, label.height));
    badge.setFrame({{0, 0}, size});
    badge.layoutSubviews();
    EXPECT_EQ(badge.layer()->model().cornerRadius, std::min(size.width, size.height) / 2);
    EXPECT_NEAR(badge.badgeLabel()->frame().origin.x, std::string(text).size() == 1 ? 0.3 : 0, 1e-9);
  }
}

TEST(Badges, TheBadgeKeepsItsOwnColour) {
  BWBadgeView badge;
  EXPECT_EQ(badge.backgroundColor(), (plat::image::Color{1, 0, 0, 1}));
  badge.setBackgroundColor(plat::image::Color{0, 0, 1, 1});
  EXPECT_EQ(badge.backgroundColor(), (plat::image::Color{1, 0, 0, 1}));
  badge.setDark(true);
  EXPECT_EQ(badge.backgroundColor(), (plat::image::Color{1, 149.0 / 255, 0, 1}));
  EXPECT_EQ(badge.badgeLabel()->textColor(), (plat::image::Color{1, 1, 1, 1}));
}

TEST(Badges, UnplayedDotIsAlways22AndTurnsOrange) {
  auto dot = plat::ui::View::make<BWUnplayedBadge>(Rect{{5, 6}, {100, 3}});
  EXPECT_EQ(dot->frame(), (Rect{{5, 6}, {22, 22}}));
  // Renders afresh at each call, so a read after setGoneDark shows the new colour.
  auto pixelAt = [&](int x, int y) {
    auto bitmap = plat::ui::LayerRenderer::renderToBitmap(*dot->layer(), {22, 22}, 1, 0);
    EXPECT_TRUE(bitmap.ok());
    return bitmap->pixelRGBA(x, y);
  };
  // Drawn from its frame: the middle filled, the corner outside the radius clear.
  EXPECT_EQ(pixelAt(11, 11), rgba(231, 27, 34));
  // Only alpha is compared. The corner pixel lies about 14.8 points from the centre, outside the
  // radius of 11.
  EXPECT_EQ(pixelAt(0, 0) >> 24, 0u);
  dot->setGoneDark(true);
  EXPECT_EQ(pixelAt(11, 11), rgba(255, 149, 0));
  dot->setGoneDark(false);
  EXPECT_EQ(pixelAt(11, 11), rgba(231, 27, 34));
}

}  // namespace
