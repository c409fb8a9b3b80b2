/*
 * Checks a label's drawn pixels and how often it lays out its text. The first test draws one
 * string through the label's layer and LayerRenderer and again with Pango and Cairo directly, then
 * compares the alpha of the two bitmaps. The second counts layouts over repeated calls and
 * measures how far a disabled label fades. Both render at scale 1, so a point is one pixel.
 */
#include "platform/ui/Label.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <memory>

#include "platform/ui/LayerRenderer.h"

namespace plat::ui {
namespace {

// Text drawn by Pango directly over a font map of the DejaVu folder alone,
// with the rendering options the toolkit states.
image::Bitmap drawnByPango(const char* text, const char* font, double width, double height) {
  // A configuration of its own keeps the machine's other fonts out, so no glyph of the reference
  // can come from another folder.
  FcConfig* config = FcConfigCreate();
  FcConfigAppFontAddDir(config, reinterpret_cast<const FcChar8*>("/usr/share/fonts/truetype/dejavu"));
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
  // At 72 dots per inch a point is a pixel, so size 24 in the font string means 24 pixels.
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
  PangoContext* context = pango_font_map_create_context(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, options);
  pango_context_set_round_glyph_positions(context, FALSE);
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text, -1);
  int w = 0, h = 0;
  // The size comes in Pango units, hence the division by PANGO_SCALE below: a text 28 pixels high
  // in a 50 pixel bitmap starts at 11.
  pango_layout_get_size(layout, &w, &h);
  auto bm = image::Bitmap::make(int(width), int(height));
  EXPECT_TRUE(bm.ok());
  cairo_t* cr = cairo_create(bm->surface());
  cairo_set_source_rgb(cr, 1, 1, 1);
  // A label centres its lines vertically.
  cairo_move_to(cr, 0, (height - h / double(PANGO_SCALE)) / 2);
  pango_cairo_show_layout(cr, layout);
  cairo_destroy(cr);
  bm->flush();
  pango_font_description_free(desc);
  g_object_unref(layout);
  cairo_font_options_destroy(options);
  g_object_unref(context);
  g_object_unref(map);
  FcConfigDestroy(config);
  return *bm;
}

TEST(LabelDrawingTest, ALabelDrawsWhatPangoDrawsForItsTextAndFont) {
  auto label = std::make_shared<Label>(image::makeRect(0, 0, 320, 50));
  label->setText("Daily News 24");
  label->setFont(Font::system(24, true));
  label->setTextColor({1, 1, 1, 1});
  auto drawn = LayerRenderer::renderToBitmap(*label->layer(), {320, 50}, 1, 0);
  ASSERT_TRUE(drawn.ok());
  const image::Bitmap reference = drawnByPango("Daily News 24", "DejaVu Sans Bold 24", 320, 50);
  // Counting inked reference pixels keeps two blank bitmaps, which would match perfectly, from
  // passing.
  int worst = 0, inked = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t a = drawn->pixelARGB(x, y), b = reference.pixelARGB(x, y);
      worst = std::max(worst, std::abs(int(a >> 24) - int(b >> 24)));
      if (b >> 24) ++inked;
    }
  EXPECT_LE(worst, 2);
  EXPECT_GT(inked, 200);
}

TEST(LabelDrawingTest, TheSameTextIsLaidOutOnceAndADisabledLabelFades) {
  auto label = std::make_shared<Label>(image::makeRect(0, 0, 200, 40));
  label->setText("Once");
  label->layout();
  label->layout();
  // An equal text must keep the layout, so three calls of layout() count as one.
  label->setText("Once");
  label->layout();
  EXPECT_EQ(label->layoutCount(), 1u);
  label->setTextColor({1, 1, 1, 1});
  label->setEnabled(false);
  auto drawn = LayerRenderer::renderToBitmap(*label->layer(), {200, 40}, 1, 0);
  ASSERT_TRUE(drawn.ok());
  uint32_t strongest = 0;
  // A pixel fully covered by a stroke carries just the fade, so the highest alpha measures it
  // wherever the glyphs lie.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 200; ++x) strongest = std::max(strongest, drawn->pixelARGB(x, y) >> 24);
  EXPECT_NEAR(double(strongest), 255 * kDisabledContentAlpha, 2);
}

}  // namespace
}  // namespace plat::ui
