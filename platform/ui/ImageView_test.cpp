#include "platform/ui/ImageView.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/image/Bitmap.h"
#include "platform/ui/LayerRenderer.h"

namespace plat::ui {
namespace {

// A black mask of 8 x 4 points: the left half opaque, the right half at
// alpha 0x80, the bottom row clear.
image::ImageRef mask(int scale = 1) {
  auto bitmap = std::move(*image::Bitmap::make(8 * scale, 4 * scale));
  for (int y = 0; y < 3 * scale; ++y)
    for (int x = 0; x < 8 * scale; ++x) bitmap.data()[y * bitmap.stride() + x * 4 + 3] = x < 4 * scale ? 0xFF : 0x80;
  bitmap.markDirty();
  return image::Image::make(std::move(bitmap), scale);
}

// The rendered pixel at (x, y) is the colour (red | green << 8 | blue << 16 |
// alpha << 24, premultiplied), within a level per channel.
void expectPixel(const image::Bitmap& shot, int x, int y, uint32_t want) {
  const uint32_t got = shot.pixelRGBA(x, y);
  for (int c = 0; c < 32; c += 8)
    EXPECT_LE(std::abs(int((got >> c) & 0xFF) - int((want >> c) & 0xFF)), 1)
        << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
}

TEST(ImageViewTemplate, RenderingModeCopiesShareThePixels) {
  const image::ImageRef original = mask(2);
  EXPECT_EQ(original->renderingMode(), image::RenderingMode::kAutomatic);
  const image::ImageRef shape = original->imageWithRenderingMode(image::RenderingMode::kAlwaysTemplate);
  EXPECT_EQ(shape->renderingMode(), image::RenderingMode::kAlwaysTemplate);
  EXPECT_NE(shape, original);
  EXPECT_EQ(shape->bitmap().surface(), original->bitmap().surface());
  EXPECT_EQ(shape->scale(), 2);
  EXPECT_EQ(shape->size(), original->size());
  EXPECT_EQ(original->renderingMode(), image::RenderingMode::kAutomatic);
  EXPECT_EQ(shape->imageWithRenderingMode(image::RenderingMode::kAlwaysOriginal)->renderingMode(),
            image::RenderingMode::kAlwaysOriginal);
}

// A template shows as its alpha in the tint its view inherits, and a change
// of the tint above reaches it; the same mask in the other modes shows as
// drawn. At scale 2 the fill covers the same points.
TEST(ImageViewTemplate, ATemplateShowsInTheInheritedTintAndFollowsIt) {
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    auto root = View::make<View>(image::makeRect(0, 0, 8, 12));
    auto holder = View::make<View>(image::makeRect(0, 0, 8, 12));
    root->addSubview(holder);
    const image::ImageRef shape = mask(scale)->imageWithRenderingMode(image::RenderingMode::kAlwaysTemplate);
    auto tinted = View::make<ImageView>(shape, "shape");
    auto automatic = View::make<ImageView>(mask(scale), "mask");
    auto original = View::make<ImageView>(mask(scale)->imageWithRenderingMode(image::RenderingMode::kAlwaysOriginal));
    automatic->setFrame(image::makeRect(0, 4, 8, 4));
    original->setFrame(image::makeRect(0, 8, 8, 4));
    holder->addSubview(tinted);
    holder->addSubview(automatic);
    holder->addSubview(original);
    EXPECT_EQ(tinted->image(), shape);  // the view keeps the template; only the shown pixels are filled

    auto shoot = [&] {
      auto shot = LayerRenderer::renderToBitmap(*root->layer(), {8, 12}, scale, 0);
      EXPECT_TRUE(shot.ok());
      return shot.ok() ? std::move(*shot) : image::Bitmap();
    };
    const int s = scale;
    root->setTintColor(image::Color{1, 0, 0, 1});
    image::Bitmap red = shoot();
    expectPixel(red, 1 * s, 1 * s, 0xFF0000FF);
    expectPixel(red, 6 * s, 1 * s, 0x80000080);  // half alpha, half the red
    expectPixel(red, 1 * s, 3 * s + s - 1, 0);   // the clear row
    expectPixel(red, 1 * s, 5 * s, 0xFF000000);  // automatic: black as drawn
    expectPixel(red, 1 * s, 9 * s, 0xFF000000);  // always original

    root->setTintColor(image::Color{0, 0, 1, 0.5});
    image::Bitmap blue = shoot();
    expectPixel(blue, 1 * s, 1 * s, 0x80800000);
    expectPixel(blue, 6 * s, 1 * s, 0x40400000);
    expectPixel(blue, 1 * s, 5 * s, 0xFF000000);

    // Its own tint wins over the inherited one; cleared, it inherits again.
    tinted->setTintColor(image::Color{0, 1, 0, 1});
    expectPixel(shoot(), 1 * s, 1 * s, 0xFF00FF00);
    tinted->setTintColor(std::nullopt);
    expectPixel(shoot(), 1 * s, 1 * s, 0x80800000);
  }
}

TEST(ImageViewTemplate, TheHighlightedTemplateAndAViewOutsideATree) {
  auto view = View::make<ImageView>(mask());
  view->setHighlightedImage(mask()->imageWithRenderingMode(image::RenderingMode::kAlwaysTemplate));
  view->setHighlighted(true);
  auto shot = LayerRenderer::renderToBitmap(*view->layer(), {8, 4}, 1, 0);
  ASSERT_TRUE(shot.ok());
  expectPixel(*shot, 1, 1, 0xFFFF7A00);  // the default tint, 0 0.48 1
  view->setHighlighted(false);
  shot = LayerRenderer::renderToBitmap(*view->layer(), {8, 4}, 1, 0);
  ASSERT_TRUE(shot.ok());
  expectPixel(*shot, 1, 1, 0xFF000000);
  EXPECT_FALSE(fillTemplate(nullptr, {1, 0, 0, 1}));
  EXPECT_FALSE(fillTemplate(image::Image::make(image::Bitmap()), {1, 0, 0, 1}));
}

}  // namespace
}  // namespace plat::ui
