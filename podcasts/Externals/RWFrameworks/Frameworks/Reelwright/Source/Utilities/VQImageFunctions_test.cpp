/*
 * Checks the image functions on two-by-two bitmaps painted one opaque colour, so a single pixel
 * word tells the whole result. The expected words carry red in the lowest byte, then green, blue
 * and alpha. The later cases use the toolkit's current drawing context and the shared album, which
 * outlive a single call, so they end or clear what they use.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/VQImageFunctions.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "platform/image/ImageContext.h"
#include "platform/photos/SavedPhotosAlbum.h"

namespace {

// The image is made after the paint and cairo_destroy, so it is built from finished pixels.
plat::image::ImageRef solid(double r, double g, double b) {
  plat::image::Bitmap bitmap = *plat::image::Bitmap::make(2, 2);
  cairo_t* cr = cairo_create(bitmap.surface());
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  return plat::image::Image::make(bitmap);
}

TEST(VQImageFunctions, HslAdjustments) {
  auto red = solid(1, 0, 0);
  EXPECT_EQ(VQImageCreateFromImageAdjustingHSL(red, 0, 0, 0), red);
  // A full turn of 360 degrees counts as no change, so the very same pointer comes back.
  EXPECT_EQ(VQImageCreateFromImageAdjustingHSL(red, 360, 0, 0), red);
  // Red is 255, so a brightness of -50 gives 127.5, cut down to 127, which is the 0x7F of the last
  // row.
  struct Case {
    float hue, saturation, brightness;
    uint32_t rgba;
  } cases[] = {
      {120, 0, 0, 0xFF00FF00},    // red turned green
      {-120, 0, 0, 0xFFFF0000},   // red turned blue
      {0, -100, 0, 0xFFFFFFFF},   // no saturation: white at full value
      {0, 0, -50, 0xFF00007F},    // half the value
  };
  for (const Case& c : cases) {
    auto out = VQImageCreateFromImageAdjustingHSL(red, c.hue, c.saturation, c.brightness);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, red);
    EXPECT_EQ(out->bitmap().pixelRGBA(1, 1), c.rgba) << c.hue << " " << c.saturation << " " << c.brightness;
  }
  EXPECT_EQ(red->bitmap().pixelRGBA(0, 0), 0xFF0000FFu) << "the source is untouched";
}

// A turn of the hue by a third moves each colour's components one place on (red to green, green to blue, blue to
// red), whichever component is the largest and the smallest.
TEST(VQImageFunctions, AThirdTurnOfTheHueMovesTheComponentsOfAnyColourOn) {
  // The six rows are the six orderings of 204, 102 and 51, one in each 60-degree sector of the hue
  // circle. The first goes from (204, 102, 51) to (51, 204, 102); a difference of 1 is allowed for
  // rounding.
  struct Case {
    int r, g, b;
  } cases[] = {{204, 102, 51}, {204, 51, 102}, {102, 204, 51}, {51, 204, 102}, {51, 102, 204}, {102, 51, 204}};
  for (const Case& c : cases) {
    auto out = VQImageCreateFromImageAdjustingHSL(solid(c.r / 255.0, c.g / 255.0, c.b / 255.0), 120, 0, 0);
    ASSERT_NE(out, nullptr);
    const uint32_t pixel = out->bitmap().pixelRGBA(1, 1);
    const int got[3] = {int(pixel & 0xFF), int((pixel >> 8) & 0xFF), int((pixel >> 16) & 0xFF)};
    const int want[3] = {c.b, c.r, c.g};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1) << c.r << " " << c.g << " " << c.b << " component " << i;
  }
}

TEST(VQImageFunctions, BitmapContextOfAnImageAndAMissingFile) {
  auto blue = solid(0, 0, 1);
  plat::image::Bitmap context = VQBitmapContextCreateWithImage(blue);
  ASSERT_FALSE(context.empty());
  EXPECT_EQ(context.width(), 2);
  EXPECT_EQ(context.pixelRGBA(0, 1), 0xFFFF0000u);
  EXPECT_TRUE(VQBitmapContextCreateWithImage(nullptr).empty());
  EXPECT_EQ(VQImageCreateWithURL("/nonexistent/art.jpg"), nullptr);
}

TEST(VQImageFunctions, BeginImageContextPassesItsValuesToTheToolkit) {
  // Three points at scale 2 make the 6 pixels expected below. takeImageAndEnd closes this context,
  // so the null check at the end tests the zero-width begin alone.
  RWGraphicsBeginImageContextWithOptions({3, 2}, true, 2);
  ASSERT_NE(plat::image::ImageContext::current(), nullptr);
  EXPECT_EQ(plat::image::ImageContext::currentScale(), 2);
  auto image = plat::image::ImageContext::takeImageAndEnd(2);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->pixelWidth(), 6);
  EXPECT_EQ(image->bitmap().pixelARGB(0, 0), 0xFF000000u);  // opaque
  RWGraphicsBeginImageContextWithOptions({0, 2}, false, 1);
  EXPECT_EQ(plat::image::ImageContext::current(), nullptr);
}

TEST(VQImageFunctions, ImageWriteSavesToTheAlbum) {
  auto& album = plat::photos::SavedPhotosAlbum::shared();
  // The album is shared, so pictures saved earlier would upset the count; the null write must add
  // nothing.
  album.removeAllForTesting();
  auto image = plat::image::Image::make(*plat::image::Bitmap::make(2, 2));
  RWImageWrite(image);
  RWImageWrite(nullptr);
  ASSERT_EQ(album.images().size(), 1u);
  EXPECT_EQ(album.images()[0], image);
}

}  // namespace
