#include "platform/ui/BackdropView.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/image/Bitmap.h"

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
  EXPECT_EQ(header.backgroundColor(), BackdropView::styleFor(2010).tint);
  header.setGroupName("headers");
  EXPECT_EQ(header.groupName(), "headers");
  BackdropView art(2020);
  EXPECT_FALSE(art.backgroundColor());
}

}  // namespace
