/*
 * Compares a plain label with one offset by {3, 2}, first by fitting size, then pixel by pixel
 * after rendering both at the same size.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWLabel.h"

#include <gtest/gtest.h>

#include "platform/ui/LayerRenderer.h"

namespace {

using plat::image::makeRect;

TEST(RWLabelOffsetTest, FitsLargerAndDrawsShifted) {
  auto plain = std::make_shared<plat::ui::Label>(makeRect(0, 0, 200, 40));
  auto shifted = std::make_shared<RWLabel>(makeRect(0, 0, 200, 40));
  for (plat::ui::Label* l : {plain.get(), static_cast<plat::ui::Label*>(shifted.get())}) {
    l->setText("Offset");
    l->setTextColor({1, 1, 1, 1});
  }
  shifted->setOffset({3, 2});
  const auto a = plain->sizeThatFits({0, 0}), b = shifted->sizeThatFits({0, 0});
  EXPECT_EQ(b.width, a.width + 6);
  EXPECT_EQ(b.height, a.height + 4);

  auto p = plat::ui::LayerRenderer::renderToBitmap(*plain->layer(), {200, 40}, 1, 0);
  auto s = plat::ui::LayerRenderer::renderToBitmap(*shifted->layer(), {200, 40}, 1, 0);
  ASSERT_TRUE(p.ok() && s.ok());
  int inked = 0;
  // The bounds leave room for the shift: the furthest pixel read is (192, 37), inside the 200 by
  // 40 bitmap.
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 190; ++x) {
      ASSERT_EQ(s->pixelARGB(x + 3, y + 2), p->pixelARGB(x, y)) << x << "," << y;
      if (p->pixelARGB(x, y)) ++inked;
    }
  // Two blank bitmaps would also match, so some text must really have been drawn.
  EXPECT_GT(inked, 50);
}

}  // namespace
