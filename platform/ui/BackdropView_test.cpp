#include "platform/ui/BackdropView.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/image/Bitmap.h"
#include "platform/ui/LayerRenderer.h"

namespace {

using namespace plat::ui;

// A checkerboard of black and white 4-pixel squares: detail a blur must wash out.
plat::image::ImageRef checkerboard(int side) {
  auto bitmap = std::move(*plat::image::Bitmap::make(side, side));
  uint8_t* data = bitmap.data();
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const uint8_t v = ((x / 4 + y / 4) % 2) ? 255 : 0;
      uint8_t* p = data + y * bitmap.stride() + x * 4;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  bitmap.markDirty();
  return plat::image::Image::make(std::move(bitmap));
}

int channel(const plat::image::ImageRef& image, int x, int y) { return image->bitmap().pixelRGBA(x, y) & 0xFF; }

TEST(BackdropBlur, StylesWashOutDetailAndKeepTheSize) {
  const auto board = checkerboard(64);
  for (int style : {2010, 2020}) {
    SCOPED_TRACE(style);
    const auto blurred = BackdropView::blurredImage(board, style);
    ASSERT_TRUE(blurred);
    EXPECT_EQ(blurred->pixelWidth(), 64);
    EXPECT_EQ(blurred->pixelHeight(), 64);
    // Neighbouring squares end within a few levels of each other.
    for (int x = 20; x < 44; x += 4) EXPECT_LE(std::abs(channel(blurred, x, 32) - channel(blurred, x + 4, 32)), 6);
    EXPECT_EQ(blurred->bitmap().pixelRGBA(32, 32) >> 24, 255u);
  }
  // The source is left as it was.
  EXPECT_EQ(channel(board, 0, 0), 0);
  EXPECT_EQ(channel(board, 4, 0), 255);
  EXPECT_FALSE(BackdropView::blurredImage(nullptr, 2020));
}

TEST(BackdropBlur, SaturationAndTintByStyle) {
  EXPECT_EQ(BackdropView::styleFor(2020).style, 2020);
  EXPECT_EQ(BackdropView::styleFor(12345).style, 2010);
  BackdropView header(2010);
  EXPECT_FALSE(header.backgroundColor());  // the tint is drawn over the blur
  header.setGroupName("headers");
  EXPECT_EQ(header.groupName(), "headers");
  BackdropView art(2020);
  EXPECT_FALSE(art.backgroundColor());
}

// Drawn over a red half and a blue half, the backdrop shows their blur
// under its tint where it lies, and leaves the rest as it was; at scale 2
// the blur reaches as far in points.
TEST(BackdropBlur, TheViewBlursWhatLiesBehindIt) {
  for (double scale : {1.0, 2.0}) {
    auto root = View::make<View>(plat::image::makeRect(0, 0, 200, 100));
    auto red = View::make<View>(plat::image::makeRect(0, 0, 100, 100));
    red->setBackgroundColor(plat::image::Color{1, 0, 0, 1});
    auto blue = View::make<View>(plat::image::makeRect(100, 0, 100, 100));
    blue->setBackgroundColor(plat::image::Color{0, 0, 1, 1});
    auto backdrop = View::make<BackdropView>(2020, plat::image::makeRect(50, 20, 100, 60));
    root->addSubview(red);
    root->addSubview(blue);
    root->addSubview(backdrop);
    auto shot = LayerRenderer::renderToBitmap(*root->layer(), {200, 100}, scale, 0);
    ASSERT_TRUE(shot.ok());
    auto at = [&](double x, double y) { return shot->pixelRGBA(int(x * scale), int(y * scale)); };
    auto red8 = [](uint32_t p) { return int(p & 0xFF); };
    auto blue8 = [](uint32_t p) { return int((p >> 16) & 0xFF); };
    // Outside: untouched.
    EXPECT_EQ(red8(at(10, 10)), 255);
    EXPECT_EQ(blue8(at(190, 10)), 255);
    // At the seam inside, both colours mixed; far from it, nearly pure.
    const uint32_t seam = at(100, 50);
    EXPECT_GT(red8(seam), 60) << scale;
    EXPECT_GT(blue8(seam), 60) << scale;
    const uint32_t seamLeft = at(96, 50);
    EXPECT_GT(red8(seamLeft), blue8(seamLeft)) << scale;
    EXPECT_EQ(seam >> 24, 255u);  // opaque

    // An opaque colour of its own hides what is behind.
    backdrop->setBackgroundColor(plat::image::Color{0, 1, 0, 1});
    auto hidden = LayerRenderer::renderToBitmap(*root->layer(), {200, 100}, scale, 0);
    ASSERT_TRUE(hidden.ok());
    EXPECT_EQ(hidden->pixelRGBA(int(100 * scale), int(50 * scale)), 0xFF00FF00u);
  }
}

}  // namespace
