/*
 * Checks the artwork background by its drawn pixels and by its view tree. One test puts a striped
 * picture through blur and blend, renders the layers and compares pixels; the other starts without
 * artwork and follows the fade and the blend colour through their setters. Frames are read only
 * after a direct call to layoutSubviews, while colours are expected straight after the setter.
 */
#include "podcasts/Source/Classes/Views/BWArtworkBackgroundView.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/image/Bitmap.h"
#include "platform/ui/LayerRenderer.h"

namespace {

using plat::image::Color;
using plat::image::Rect;

// Sharp black and white stripes two points wide.
plat::image::ImageRef stripes(int side) {
  auto bitmap = std::move(*plat::image::Bitmap::make(side, side));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* p = bitmap.data() + y * bitmap.stride() + x * 4;
      // Columns 0 and 1 are black, 2 and 3 white, and so on, so x and x + 2 differ in colour. All
      // three channels are equal, so their byte order does not matter.
      p[0] = p[1] = p[2] = (x / 2) % 2 ? 255 : 0;
      p[3] = 255;
    }
  bitmap.markDirty();
  return plat::image::Image::make(std::move(bitmap));
}

TEST(ArtworkBackground, BlendOverAnUnrecognisableBlur) {
  const Color navy{0, 0, 0.4, 1};
  BWArtworkBackgroundView view(stripes(120), navy);
  view.setFrame({{0, 0}, {120, 120}});
  view.layoutSubviews();
  ASSERT_TRUE(view.blurredArtwork());
  EXPECT_EQ(view.subviews().size(), 2u);
  EXPECT_EQ(view.subviews()[0], view.artworkView());
  EXPECT_EQ(view.colorView()->alpha(), static_cast<double>(0.62f));
  EXPECT_EQ(view.colorView()->backgroundColor(), navy);
  // Drawn: neighbouring stripes differ by no more than a few levels behind the blend.
  auto shot = plat::ui::LayerRenderer::renderToBitmap(*view.layer(), {120, 120}, 1, 0, Color{0, 0, 0, 1});
  ASSERT_TRUE(shot.ok());
  int widest = 0;
  for (int x = 40; x < 80; ++x) {
    // Without the blur, these pairs would differ by about 97 levels, the 0.38 of 255 that the
    // blend lets through. Columns 40 to 79 keep clear of the picture's edges.
    const int a = shot->pixelRGBA(x, 60) & 0xFF, b = shot->pixelRGBA(x + 2, 60) & 0xFF;
    widest = std::max(widest, std::abs(a - b));
  }
  EXPECT_LE(widest, 3);
  // Red low, blue lifted by the navy blend.
  EXPECT_GT((shot->pixelRGBA(60, 60) >> 16) & 0xFF, shot->pixelRGBA(60, 60) & 0xFF);
}

TEST(ArtworkBackground, FadeComesAndGoesAndFollowsTheBlendColour) {
  BWArtworkBackgroundView view;
  view.setFrame({{0, 0}, {200, 300}});
  EXPECT_FALSE(view.blurredArtwork());
  EXPECT_EQ(view.colorView()->backgroundColor(), (Color{0, 0, 0, 0}));
  view.setFadeHeight(80);
  EXPECT_EQ(view.fadeView()->superview(), &view);
  EXPECT_EQ(view.subviews().back(), view.fadeView());
  // The count is taken after the first change, so setting 80 again must add no request.
  const unsigned long requests = view.layoutRequests();
  view.setFadeHeight(80);
  EXPECT_EQ(view.layoutRequests(), requests);
  view.layoutSubviews();
  // The fade sits at the bottom: 300 - 80 = 220.
  EXPECT_EQ(view.fadeView()->frame(), (Rect{{0, 220}, {200, 80}}));
  // No blend colour: clear white to white.
  EXPECT_EQ(view.gradientLayer()->colors(), (std::vector<Color>{{1, 1, 1, 0}, {1, 1, 1, 1}}));
  view.setBlendColor(Color{0.2, 0.3, 0.4, 1});
  // No layout runs between the setter and this check, so the setter itself must refresh the
  // gradient.
  EXPECT_EQ(view.gradientLayer()->colors(), (std::vector<Color>{{0.2, 0.3, 0.4, 0}, {0.2, 0.3, 0.4, 1}}));
  EXPECT_EQ(view.colorView()->backgroundColor(), (Color{0.2, 0.3, 0.4, 1}));
  view.setFadeHeight(0);
  EXPECT_EQ(view.fadeView()->superview(), nullptr);
}

}  // namespace
