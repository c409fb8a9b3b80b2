#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "platform/files/Files.h"
#include "platform/image/Codec.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "platform/image/ImageContext.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"

namespace {

// The program's bundle in the build tree is the main bundle from the start:
// the main bundle is found once per process.
class BuildTreeBundle : public ::testing::Environment {
  void SetUp() override { rw_testing::useBuildTreeMainBundle(); }
};
[[maybe_unused]] ::testing::Environment* const kBundle = PLAT_TEST_FILE_ENVIRONMENT(new BuildTreeBundle);

using plat::image::Image;
using plat::image::ImageRef;
using plat::image::makeRect;
using A = ImageRWAdditions;

// An image of w x h points drawn by a Cairo function in pixels.
ImageRef draw(int w, int h, const std::function<void(cairo_t*)>& paint, double scale = 1) {
  plat::image::Bitmap b = *plat::image::Bitmap::make(int(w * scale), int(h * scale));
  cairo_t* cr = cairo_create(b.surface());
  cairo_scale(cr, scale, scale);
  paint(cr);
  cairo_destroy(cr);
  b.flush();
  return Image::make(b, scale);
}

ImageRef solid(int w, int h, double r, double g, double bl, double a = 1) {
  return draw(w, h, [&](cairo_t* cr) { cairo_set_source_rgba(cr, r, g, bl, a); cairo_paint(cr); });
}

// Left half red, right half blue.
ImageRef halves(int w, int h) {
  return draw(w, h, [&](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, w / 2.0, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, w / 2.0, 0, w / 2.0, h);
    cairo_fill(cr);
  });
}

uint32_t at(const ImageRef& i, int x, int y) { return i->bitmap().pixelARGB(x, y); }

TEST(ImageRWAdditions, ScalingByOptionNeverEnlarging) {
  auto image = solid(100, 50, 0, 1, 0);
  struct Case {
    VQSize ask;
    int option;
    VQSize expected;
    bool same;
  } cases[] = {
      {{80, 80}, 1, {80, 40}, false}, {{80, 80}, 2, {100, 50}, true}, {{80, 30}, 0, {80, 30}, false},
      {{200, 10}, 0, {100, 50}, true}, {{50, 50}, 7, {50, 25}, false},
      // (56 / 100) × 100 is a hair above 56 in doubles: no pixel more.
      {{56, 56}, 1, {56, 28}, false}, {{28, 28}, 2, {56, 28}, false},
  };
  for (const Case& c : cases) {
    auto out = A::imageWithSizeOptions(image, c.ask, c.option);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->size(), c.expected) << c.ask.width << "x" << c.ask.height << " option " << c.option;
    EXPECT_EQ(out == image, c.same);
    EXPECT_EQ(at(out, int(c.expected.width) - 1, int(c.expected.height) - 1), 0xFF00FF00u);
  }
  EXPECT_EQ(A::imageWithSizePreserveAspectRatio(image, {80, 30}, true)->size(), (VQSize{60, 30}));
  EXPECT_EQ(A::imageWithSizePreserveAspectRatio(image, {80, 30}, false)->size(), (VQSize{80, 30}));
  // A scaled two-colour picture keeps its halves.
  auto half = A::imageWithSize(halves(40, 20), {20, 20});
  EXPECT_EQ(at(half, 2, 5), 0xFFFF0000u);
  EXPECT_EQ(at(half, 17, 5), 0xFF0000FFu);
}

TEST(ImageRWAdditions, CappedWidthKeepsTheCaps) {
  auto image = halves(10, 4);
  EXPECT_EQ(A::imageWithWidthLeftCapWidthRightCapWidth(image, 30, 0, 0), image);
  EXPECT_EQ(A::imageWithWidthLeftCapWidthRightCapWidth(image, 5, 3, 3), nullptr);
  auto wide = A::imageWithWidthLeftCapWidth(image, 30, 2);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->size(), (VQSize{30, 4}));
  EXPECT_EQ(at(wide, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(wide, 29, 0), 0xFF0000FFu);
  auto narrow = A::imageWithWidthLeftCapWidth(image, 6, 2);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->size(), (VQSize{6, 4}));
  EXPECT_EQ(at(narrow, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(narrow, 5, 0), 0xFF0000FFu);
}

TEST(ImageRWAdditions, CropSquareMirror) {
  auto image = halves(10, 6);
  auto crop = A::imageWithCropRect(image, makeRect(4, 1, 2, 2));
  ASSERT_NE(crop, nullptr);
  EXPECT_EQ(crop->size(), (VQSize{2, 2}));
  EXPECT_EQ(at(crop, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(crop, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(A::imageWithCropRect(image, makeRect(1, 1, 0, 3)), nullptr);

  // 100 x 60: the top and bottom bands take the top right pixel's colour.
  auto wide = draw(100, 60, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 1, 0);
    cairo_rectangle(cr, 99, 0, 1, 1);
    cairo_fill(cr);
  });
  auto square = A::squareImage(wide);
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square->size(), (VQSize{100, 100}));
  EXPECT_EQ(at(square, 50, 5), 0xFF00FF00u);
  EXPECT_EQ(at(square, 50, 95), 0xFF00FF00u);
  EXPECT_EQ(at(square, 50, 50), 0xFFFFFFFFu);
  EXPECT_EQ(A::squareImage(square), square);

  auto mirror = A::mirroredImage(image);
  EXPECT_EQ(mirror->size(), (VQSize{20, 6}));
  EXPECT_EQ(at(mirror, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(mirror, 9, 0), 0xFF0000FFu);
  EXPECT_EQ(at(mirror, 10, 0), 0xFF0000FFu);
  EXPECT_EQ(at(mirror, 19, 0), 0xFFFF0000u);
}

TEST(ImageRWAdditions, TintFlatMaskAndComposite) {
  // An opaque white square in the middle of a transparent 4 x 4.
  auto shape = draw(4, 4, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 1, 1, 2, 2);
    cairo_fill(cr);
  });
  const plat::image::Color orange{1, 0.5, 0, 1};
  for (auto op : {&A::imageWithTint, &A::rwFlatImageWithColor, &A::imageMaskWithColor}) {
    auto out = op(shape, orange);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(at(out, 0, 0), 0u) << "outside the shape stays clear";
    uint32_t inside = at(out, 1, 1);
    EXPECT_EQ(inside >> 24, 0xFFu);
    EXPECT_EQ((inside >> 16) & 0xFF, 0xFFu);
    EXPECT_NEAR(int((inside >> 8) & 0xFF), 128, 1);
    EXPECT_EQ(inside & 0xFF, 0u);
  }
  auto over = A::imageWithCompositeDstRect(solid(4, 4, 0, 0, 1), solid(2, 2, 1, 0, 0), A::kNormal,
                                           makeRect(2, 0, 2, 2));
  EXPECT_EQ(at(over, 3, 0), 0xFFFF0000u);
  EXPECT_EQ(at(over, 0, 3), 0xFF0000FFu);
  auto multiplied = A::imageWithComposite(solid(2, 2, 1, 1, 0), solid(2, 2, 0, 1, 1), A::kMultiply);
  EXPECT_EQ(at(multiplied, 1, 1), 0xFF00FF00u);
}

TEST(ImageRWAdditions, GradientAndRoundedRectangle) {
  // Opaque white but for a clear last row: the gradient keeps to the shape.
  auto shape = draw(10, 3, [](cairo_t* cr) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, 10, 2);
    cairo_fill(cr);
  });
  const plat::image::Color red{1, 0, 0, 1}, blue{0, 0, 1, 1};
  // Angle 0 runs from the right edge (the start colour) to the left one.
  auto g = A::imageWithGradientAngle(shape, 0, red, blue);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->pixelWidth(), 10);
  uint32_t left = at(g, 0, 0), right = at(g, 9, 1), middle = at(g, 5, 0);
  EXPECT_EQ(left >> 24, 0xFFu);
  EXPECT_GT(left & 0xFF, 0xE0u);
  EXPECT_LT((left >> 16) & 0xFF, 0x20u);
  EXPECT_GT((right >> 16) & 0xFF, 0xE0u);
  EXPECT_LT(right & 0xFF, 0x20u);
  EXPECT_NEAR(int((middle >> 16) & 0xFF), int(middle & 0xFF), 0x30);
  EXPECT_EQ(at(g, 4, 2), 0u);
  // The angle turns in the flipped context's upward y: a quarter turn runs
  // from the top edge (the start colour) to the bottom one.
  auto down = A::imageWithGradientAngle(solid(2, 10, 1, 1, 1), M_PI / 2, red, blue);
  EXPECT_GT((at(down, 0, 0) >> 16) & 0xFF, 0xE0u);
  EXPECT_GT(at(down, 0, 9) & 0xFF, 0xE0u);

  const plat::image::Color green{0, 1, 0, 1};
  auto rounded = A::roundedCornerRectangleWithColor(green);
  ASSERT_NE(rounded.image, nullptr);
  EXPECT_EQ(rounded.image->size().width, 11);
  EXPECT_EQ(rounded.image->size().height, 11);
  EXPECT_EQ(rounded.capInset, 5);
  EXPECT_TRUE(rounded.isTemplate);
  int side = rounded.image->pixelWidth();
  EXPECT_EQ(at(rounded.image, side / 2, side / 2), 0xFF00FF00u);
  EXPECT_EQ(at(rounded.image, side / 2, 0), 0xFF00FF00u);
  EXPECT_LT(at(rounded.image, 0, 0) >> 24, 0x80u) << "the corners are round";
  auto plain = A::roundedCornerRectangleWithColorNoTemplate(green);
  EXPECT_FALSE(plain.isTemplate);
  EXPECT_EQ(at(plain.image, side / 2, side / 2), 0xFF00FF00u);
}

TEST(ImageRWAdditions, PixelsColoursAndThumbnails) {
  auto image = halves(4, 2);
  EXPECT_EQ(A::colorAtPixel(image, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(A::colorAtPixel(image, 3, 1), 0xFF0000FFu);
  EXPECT_EQ(A::colorAtPixel(image, 4, 0), 0xFFFFFFFFu);
  EXPECT_EQ(A::colorAtPixel(solid(2, 2, 1, 1, 1, 0.5), 0, 0) >> 24, 0x80u);
  auto scaled = draw(2, 2, [](cairo_t* cr) { cairo_set_source_rgb(cr, 0, 1, 0); cairo_paint(cr); }, 2);
  EXPECT_EQ(A::colorAtPixel(scaled, 1, 1), 0xFF00FF00u);

  auto c = ColorRWAdditions::colorWithHexValue(0xFF8000);
  EXPECT_EQ(c, (plat::image::Color{1, 128 / 255.0, 0, 1}));
  EXPECT_EQ(ColorRWAdditions::hexValue(c), "FF8000");
  EXPECT_EQ(ColorRWAdditions::colorWithARGBHexValue(0x80FF0000).alpha, 128 / 255.0);
  auto m = ColorRWAdditions::colorWithModifier({0.5, 0.8, 0.2, 1}, 1.5);
  EXPECT_DOUBLE_EQ(m.red, 0.75);
  EXPECT_DOUBLE_EQ(m.green, 1);
  EXPECT_DOUBLE_EQ(m.blue, 0.3);
  EXPECT_EQ(ColorRWAdditions::brightness({1, 1, 1, 1}), 1.0);
  EXPECT_EQ(ColorRWAdditions::brightness({0, 0, 0, 1}), 0.0);

  // Scale 1 on the TV: the pixel grid is whole points.
  EXPECT_EQ(RWThumbnailUtilities::proportionalScaleSize({600, 900}, {200, 300}, 2), (VQSize{200, 300}));
  EXPECT_EQ(RWThumbnailUtilities::proportionalScaleSize({100, 50}, {33, 33}, 0), (VQSize{33, 17}));
  auto thumb = RWThumbnailUtilities::scaleImage(halves(100, 50), {33, 33}, 0);
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->size(), (VQSize{33, 17}));
  EXPECT_EQ(at(thumb, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(at(thumb, 32, 16), 0xFF0000FFu);
  auto same = halves(10, 10);
  EXPECT_EQ(RWThumbnailUtilities::scaleImage(same, {10, 10}, 0), same);
  EXPECT_EQ(A::imageWithSolidColorAtSize({1, 0, 0, 1}, {0, 5}), nullptr);
  EXPECT_EQ(at(A::imageWithSolidColorAtSize({1, 0, 0, 1}, {3, 5}), 2, 4), 0xFFFF0000u);
  auto backed = A::imageInRectWithBacking(solid(2, 2, 1, 0, 0), makeRect(0, 0, 6, 6), {0, 0, 1, 1});
  EXPECT_EQ(at(backed, 0, 0), 0xFF0000FFu);
  EXPECT_EQ(at(backed, 2, 2), 0xFFFF0000u);
  // The origin is rounded in the flipped context (y upward, from the bottom
  // edge): 1.5 rounds to 2 from the bottom, so the picture's top row is 1.
  auto odd = A::imageInRectWithBacking(solid(2, 3, 1, 0, 0), makeRect(0, 0, 6, 6), {0, 0, 1, 1});
  EXPECT_EQ(at(odd, 2, 0), 0xFF0000FFu);
  EXPECT_EQ(at(odd, 2, 1), 0xFFFF0000u);
  EXPECT_EQ(at(odd, 2, 3), 0xFFFF0000u);
  EXPECT_EQ(at(odd, 2, 4), 0xFF0000FFu);
}

TEST(ImageRWAdditions, DottedLineSliceMirrorAndData) {
  // A line from the origin to (width, height) of a bitmap whose y runs
  // upward, so from the bottom-left corner to the top-right one; grey and
  // broken by gaps.
  auto dotted = A::makeDottedLineImageInRect(makeRect(0, 0, 30, 30));
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->pixelWidth(), 30);
  EXPECT_EQ(dotted->pixelHeight(), 30);
  int inked = 0, gaps = 0;
  for (int i = 0; i < 30; ++i) {
    const uint32_t p = at(dotted, i, 29 - i);
    if (p >> 24 == 0) {
      ++gaps;
    } else {
      ++inked;
      EXPECT_EQ((p >> 16) & 0xFF, p & 0xFF) << i;  // grey
    }
  }
  EXPECT_GT(inked, 0);
  EXPECT_GT(gaps, 0);
  EXPECT_EQ(at(dotted, 0, 0) >> 24, 0u);  // off the line
  EXPECT_EQ(at(dotted, 29, 29) >> 24, 0u);
  // The bitmap is cut to the rect itself.
  auto cut = A::makeDottedLineImageInRect(makeRect(10, 0, 30, 30));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->pixelWidth(), 20);
  EXPECT_EQ(cut->pixelHeight(), 30);
  EXPECT_FALSE(A::makeDottedLineImageInRect(makeRect(0, 0, 0.5, 5)));

  auto slice = A::colorSliceImageWithColor({0, 1, 0, 1}, 7);
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->size().width, 1);
  EXPECT_EQ(slice->size().height, 7);
  EXPECT_EQ(at(slice, 0, 6), 0xFF00FF00u);

  // No version file here: an OS before 5, so the library cuts cap pieces
  // and draws them itself: the caps at their size from the drawing origin,
  // the middle tiled between.
  ASSERT_FALSE(isSystemVersion5OrLater());
  auto stretchable = A::stretchableMirroredImage(halves(4, 2));
  ASSERT_TRUE(stretchable);
  EXPECT_FALSE(stretchable->isResizable());
  EXPECT_EQ(stretchable->capWidth(), 4);
  EXPECT_FALSE(stretchable->middle());  // nothing between two caps of 4 in 8
  ASSERT_TRUE(stretchable->left() && stretchable->right());
  auto capped = RWImage::initWithCGImage(halves(12, 2)->bitmap(), 3, 1, plat::image::Orientation::kUp);
  ASSERT_TRUE(plat::image::ImageContext::begin({20, 2}, false, 1));
  capped->drawInRect(makeRect(5, 0, 20, 2));  // the origin is not used
  auto drawn = plat::image::ImageContext::takeImageAndEnd(1);
  ASSERT_TRUE(drawn);
  // Left cap red, middle (red 3 + blue 3) tiled over 3..17, right cap blue.
  const uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
  const uint32_t expected[20] = {red, red, red, red, red, red, blue, blue, blue, red,
                                 red, red, blue, blue, blue, red, red, blue, blue, blue};
  for (int x = 0; x < 20; ++x) EXPECT_EQ(at(drawn, x, 1), expected[x]) << x;

  auto png = plat::image::encodePng(halves(4, 2)->bitmap());
  ASSERT_TRUE(png.ok());
  auto decoded = A::scaledImageWithData(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->scale(), 1);  // the TV screen's scale
  EXPECT_EQ(at(decoded, 3, 0), 0xFF0000FFu);
  EXPECT_FALSE(A::scaledImageWithData({1, 2, 3}));
}

// The path is in points: at scale 2 it is scaled in place and clears the
// pixels under it.
TEST(ImageRWAdditions, RemovingAPathClearsItsInside) {
  auto image = solid(4, 4, 1, 0, 0, 1);
  auto retina = draw(4, 4, [](cairo_t* cr) { cairo_set_source_rgb(cr, 1, 0, 0); cairo_paint(cr); }, 2);
  auto path = plat::image::BezierPath::withRect(makeRect(0, 0, 2, 2));
  auto out = A::imageByRemovingPath(retina, path);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->scale(), 2);
  EXPECT_EQ(path.elements()[2].points[0].x, 4);  // the caller's path changed
  EXPECT_EQ(at(out, 0, 0), 0u);
  EXPECT_EQ(at(out, 3, 3), 0u);
  EXPECT_EQ(at(out, 4, 4), 0xFFFF0000u);
  EXPECT_EQ(at(out, 7, 0), 0xFFFF0000u);
  plat::image::BezierPath none;
  auto same = A::imageByRemovingPath(image, none);
  ASSERT_TRUE(same);
  EXPECT_EQ(at(same, 1, 1), 0xFFFF0000u);
  EXPECT_FALSE(A::imageByRemovingPath(nullptr, none));
}

TEST(ImageRWAdditions, PngDumpGoesToTheCachesFolder) {
  plat::testing::ScopedPlatformRoot root;
  const std::string caches = ApplicationRWCompatibility::applicationCacheDirectory();
  std::filesystem::create_directories(caches);
  ASSERT_TRUE(A::dumpAsPNGToCachesNamed(halves(4, 2), "artwork"));
  ASSERT_TRUE(A::dumpAsPNGToCachesNamed(halves(4, 2), "second.PNG"));
  EXPECT_TRUE(std::filesystem::exists(caches + "/second.PNG"));
  EXPECT_FALSE(std::filesystem::exists(caches + "/second.PNG.png"));
  auto bytes = plat::files::readAll(caches + "/artwork.png");
  ASSERT_TRUE(bytes.ok());
  auto back = plat::image::decodePng(bytes->data(), bytes->size());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->pixelARGB(0, 0), 0xFFFF0000u);
  EXPECT_FALSE(A::dumpAsPNGToCachesNamed(nullptr, "none"));
}

}  // namespace
