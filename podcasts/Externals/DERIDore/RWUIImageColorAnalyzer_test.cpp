/*
 * Draws small pictures with cairo, has them analysed and compares the colours with what the
 * picture was made of. The table pairs a field and an optional block with the expected primary
 * text colour; the secondary one is worked out from these two. A missing image and a single pixel
 * are checked at the end.
 */
#include "podcasts/Externals/DERIDore/RWUIImageColorAnalyzer.h"

#include <gtest/gtest.h>

#include <cairo.h>

namespace {

using plat::image::Color;

// A field of one colour with a centred block of another over a quarter of it.
plat::image::ImageRef artwork(Color field, std::optional<Color> block, int side = 100) {
  auto bitmap = *plat::image::Bitmap::make(side, side);
  cairo_t* cr = cairo_create(bitmap.surface());
  cairo_set_source_rgba(cr, field.red, field.green, field.blue, field.alpha);
  cairo_paint(cr);
  if (block) {
    cairo_set_source_rgba(cr, block->red, block->green, block->blue, block->alpha);
    // For a side of 100 the block spans 25 to 75 in both directions, so the edges show the field
    // alone and no pixel mixes both colours.
    cairo_rectangle(cr, side / 4.0, side / 4.0, side / 2.0, side / 2.0);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  bitmap.flush();
  return plat::image::Image::make(std::move(bitmap));
}

// The tolerance leaves room for rounding to 8 bits a channel, where one step is about 0.004.
void expectNear(const Color& a, const Color& b) {
  EXPECT_NEAR(a.red, b.red, 0.01);
  EXPECT_NEAR(a.green, b.green, 0.01);
  EXPECT_NEAR(a.blue, b.blue, 0.01);
}

TEST(RWUIImageColorAnalyzer, TheEdgesGiveTheBackgroundAndWhatStandsOutTheText) {
  // Navy has a luminance of about 0.03 and cream about 0.95, so either stands out from the other
  // by far more than the needed 0.35. The slightly lighter blue block below reaches only about
  // 0.04 and is passed over on navy.
  const Color navy{0, 0, 0.4, 1}, white{1, 1, 1, 1}, black{0, 0, 0, 1}, cream{1, 0.95, 0.8, 1};
  struct Case {
    Color field;
    std::optional<Color> block;
    bool light;
    Color primary;
  } cases[] = {
      {navy, white, false, white},
      {cream, navy, true, navy},
      // Nothing stands out: black or white by the background.
      {cream, std::nullopt, true, black},
      {navy, std::nullopt, false, white},
      // A block too close to the background is no text colour.
      {navy, Color{0, 0, 0.5, 1}, false, white},
  };
  for (const Case& c : cases) {
    auto analysis = RWUIImageColorAnalyzer::analyzeImage(artwork(c.field, c.block));
    ASSERT_TRUE(analysis);
    expectNear(analysis->backgroundColor, c.field);
    EXPECT_EQ(analysis->isBackgroundLight, c.light);
    expectNear(analysis->textPrimaryColor, c.primary);
    expectNear(analysis->textSecondaryColor, {(c.primary.red + c.field.red) / 2, (c.primary.green + c.field.green) / 2,
                                              (c.primary.blue + c.field.blue) / 2, 1});
  }
  EXPECT_FALSE(RWUIImageColorAnalyzer::analyzeImage(nullptr));
  // A single pixel is all edge with no inner samples, so the text colour falls back and the
  // sampling must not divide by zero.
  auto one = RWUIImageColorAnalyzer::analyzeImage(artwork(white, std::nullopt, 1));
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->isBackgroundLight);
}

}  // namespace
