#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"

#include <gtest/gtest.h>

#include "platform/image/Bitmap.h"
#include "platform/image/ImageContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/LayerRenderer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"

namespace {

using ImageRef = plat::image::ImageRef;

ImageRef solid(uint8_t r, uint8_t g, uint8_t b) {
  auto bitmap = std::move(*plat::image::Bitmap::make(10, 10));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      uint8_t* p = bitmap.data() + y * bitmap.stride() + x * 4;
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = 255;
    }
  bitmap.markDirty();
  return plat::image::Image::make(std::move(bitmap));
}

// The glyphs of the bundle as the build drew them, on a phone (idiom 0) or the TV.
class GlyphsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { rw_testing::useBuildTreeMainBundle(); }
  bw_testing::DeviceAnswers device_{{{"InterfaceIdiom", static_cast<double>(GetParam())}}};
};

TEST_P(GlyphsTest, NamedGlyphsPerIdiomAndOneTintPerColour) {
  const double side = GetParam() == 2 ? 20 : 12;
  ASSERT_TRUE(ImageBWAdditions::unplayedIcon());
  EXPECT_EQ(ImageBWAdditions::unplayedIcon()->size().width, side);
  EXPECT_EQ(ImageBWAdditions::unplayedIconForDarkBackground(true), ImageBWAdditions::unplayedIconForDarkBackground(false));
  ASSERT_TRUE(ImageBWAdditions::halfPlayedIcon());
  EXPECT_EQ(ImageBWAdditions::halfPlayedIcon()->size().width, side);
  EXPECT_FALSE(ImageBWAdditions::playedIcon());
  for (const ImageRef& glyph : {ImageBWAdditions::nowPlayingIcon(), ImageBWAdditions::multiCheckIcon(),
                                 ImageBWAdditions::multiUncheckIcon()}) {
    ASSERT_TRUE(glyph);
    EXPECT_EQ(glyph->renderingMode(), plat::image::RenderingMode::kAlwaysTemplate);
  }
  const ImageRef dark = ImageBWAdditions::backCatalogIconForDarkBackground(true);
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->size().width, side);
  EXPECT_EQ(ImageBWAdditions::backCatalogIconForDarkBackground(true), dark);
  EXPECT_NE(ImageBWAdditions::backCatalogIconForDarkBackground(false), dark);
  // The middle of the tinted dot is the tint: white at 0.5, premultiplied.
  const uint32_t middle = dark->bitmap().pixelRGBA(dark->pixelWidth() / 2, dark->pixelHeight() / 2);
  EXPECT_NEAR(static_cast<int>(middle >> 24), 128, 2);
  EXPECT_NEAR(static_cast<int>(middle & 0xFF), 128, 2);
  EXPECT_EQ(ImageBWAdditions::backCatalogPartiallyPlayedIconForTintColor({1, 0, 0, 1}),
            ImageBWAdditions::backCatalogPartiallyPlayedIconForTintColor({1, 0, 0, 1}));
}

INSTANTIATE_TEST_SUITE_P(Idioms, GlyphsTest, ::testing::Values(0, 2));

// The checkmark glyph shown by an image view takes the tint the view
// inherits: its most opaque pixel is red, then, after a change, green.
TEST(TemplateGlyphs, TheCheckmarkShowsInTheInheritedTint) {
  rw_testing::useBuildTreeMainBundle();
  const ImageRef mark = ImageBWAdditions::multiCheckIcon();
  ASSERT_TRUE(mark);
  auto holder = plat::ui::View::make<plat::ui::View>(plat::image::Rect{{0, 0}, mark->size()});
  auto view = plat::ui::View::make<plat::ui::ImageView>(mark, "SelectControlMultiCheckedImage");
  holder->addSubview(view);
  auto strongest = [&] {
    auto shot = plat::ui::LayerRenderer::renderToBitmap(*holder->layer(), mark->size(), 1, 0);
    uint32_t best = 0;
    if (!shot.ok()) return best;
    for (int y = 0; y < shot->height(); ++y)
      for (int x = 0; x < shot->width(); ++x)
        if (const uint32_t p = shot->pixelRGBA(x, y); (p >> 24) > (best >> 24)) best = p;
    return best;
  };
  holder->setTintColor(plat::image::Color{1, 0, 0, 1});
  EXPECT_EQ(strongest(), 0xFF0000FFu);
  holder->setTintColor(plat::image::Color{0, 1, 0, 1});
  EXPECT_EQ(strongest(), 0xFF00FF00u);
}

TEST(CombinedArtwork, FourTilesFromTheBottomLeft) {
  const ImageRef tiles[] = {solid(255, 0, 0), solid(0, 255, 0), solid(0, 0, 255), solid(255, 255, 0)};
  const ImageRef combined = ImageBWAdditions::combineImages({tiles[0], tiles[1], tiles[2], tiles[3]}, 2, {100, 100}, false);
  ASSERT_TRUE(combined);
  const int s = static_cast<int>(combined->scale());
  auto at = [&](int x, int y) { return combined->bitmap().pixelRGBA(x * s, y * s) & 0xFFFFFF; };
  // Tiles of 48 at (0, 0), (52, 0), (0, 52), (52, 52) measured from the bottom: images 0 and 1 below.
  EXPECT_EQ(at(24, 75), 0x0000FFu);   // red, bottom left
  EXPECT_EQ(at(76, 75), 0x00FF00u);   // green, bottom right
  EXPECT_EQ(at(24, 24), 0xFF0000u);   // blue, top left
  EXPECT_EQ(at(76, 24), 0x00FFFFu);   // yellow, top right
  EXPECT_EQ(combined->bitmap().pixelRGBA(50 * s, 50 * s) >> 24, 0u);  // the gap
  // Every tile framed: the frame's pixel darker than the tile's inside.
  EXPECT_LT(combined->bitmap().pixelRGBA(0, 99 * s) & 0xFF, 255u);
  EXPECT_FALSE(ImageBWAdditions::combineImages({}, 0, {100, 100}, true));
}

}  // namespace
