// A 1920 x 1080 frame of 24 titled 308 x 308 artwork tiles, laid out and
// drawn by the toolkit, beside its floors in the same iterations: a bare
// Cairo fill of the frame, and the same images painted and the same kept
// Pango layouts shown directly (each picture scaled to its tile once and
// kept, as the layouts are, which is what the toolkit keeps too). Counters:
// the toolkit's time over the direct drawing's (the floor to hold within
// 1.5) and frames per second.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/BenchmarkTiming.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Window.h"

namespace {

using namespace plat::ui;
using plat::image::makeRect;

constexpr int kTiles = 24, kColumns = 8, kSide = 308, kTitle = 40, kGap = 20;

plat::image::ImageRef artwork(int i) {
  const int side = 600;
  plat::image::Bitmap b = *plat::image::Bitmap::make(side, side);
  cairo_t* cr = cairo_create(b.surface());
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, side, side);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.9, 0.1 * (i % 8), 0.1);
  cairo_pattern_add_color_stop_rgb(p, 1, 0.1, 0.3, 0.04 * i);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  b.flush();
  return plat::image::Image::make(b);
}

plat::image::Rect tileFrame(int i) {
  return makeRect(40 + (i % kColumns) * (kSide + kGap), 40 + (i / kColumns) * (kSide + kTitle + kGap), kSide, kSide);
}

struct Scene {
  std::vector<plat::image::ImageRef> images;
  std::vector<std::string> titles;
  std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 1920, 1080));
  plat::image::Bitmap frame = *plat::image::Bitmap::make(1920, 1080);

  Scene() {
    // The toolkit's fonts first: its configuration is then the current one,
    // which the direct layouts' font map takes too.
    (void)Font::system(10).lineHeight();
    window->setBackgroundColor(plat::image::Color{0, 0, 0, 1});
    for (int i = 0; i < kTiles; ++i) {
      images.push_back(artwork(i));
      titles.push_back("Episode " + std::to_string(i + 1) + ": The Long Road Home");
      auto tile = std::make_shared<ImageView>(images.back(), "artwork-" + std::to_string(i));
      tile->setFrame(tileFrame(i));
      auto title = std::make_shared<Label>();
      const auto f = tileFrame(i);
      title->setFrame(makeRect(f.origin.x, f.origin.y + kSide, kSide, kTitle));
      title->setText(titles.back());
      title->setFont(Font::preferred(TextStyle::kCaption1));
      title->setTextColor({1, 1, 1, 1});
      window->addSubview(tile);
      window->addSubview(title);
    }
  }

  void toolkitFrame() {
    window->setNeedsLayout();
    window->layoutIfNeeded();
    LayerRenderer::render(*window->layer(), frame, 1, 0);
  }
};

// The direct drawing: the same images, scaled to their tiles once, and the
// same titles as Pango layouts made once and kept.
struct Direct {
  std::vector<PangoLayout*> layouts;
  std::vector<plat::image::Bitmap> tiles;
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  explicit Direct(const Scene& scene) {
    // Points as the toolkit takes them: 72 units per inch, no hinting.
    pango_cairo_context_set_resolution(context, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    PangoFontDescription* desc = pango_font_description_from_string(Font::preferred(TextStyle::kCaption1).description().c_str());
    for (const auto& t : scene.titles) {
      PangoLayout* l = pango_layout_new(context);
      pango_layout_set_font_description(l, desc);
      pango_layout_set_text(l, t.c_str(), -1);
      pango_layout_set_width(l, kSide * PANGO_SCALE);
      pango_layout_set_ellipsize(l, PANGO_ELLIPSIZE_END);
      layouts.push_back(l);
    }
    pango_font_description_free(desc);
    for (const auto& img : scene.images) {
      plat::image::Bitmap tile = *plat::image::Bitmap::make(kSide, kSide);
      cairo_t* cr = cairo_create(tile.surface());
      cairo_scale(cr, double(kSide) / img->pixelWidth(), double(kSide) / img->pixelHeight());
      cairo_set_source_surface(cr, img->bitmap().surface(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
      cairo_paint(cr);
      cairo_destroy(cr);
      tile.flush();
      tiles.push_back(tile);
    }
  }
  ~Direct() {
    for (auto* l : layouts) g_object_unref(l);
    g_object_unref(context);
    g_object_unref(map);
  }
  void frame(const Scene& scene) {
    cairo_t* cr = cairo_create(scene.frame.surface());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (int i = 0; i < kTiles; ++i) {
      const auto f = tileFrame(i);
      cairo_set_source_surface(cr, tiles[size_t(i)].surface(), f.origin.x, f.origin.y);
      cairo_rectangle(cr, f.origin.x, f.origin.y, f.size.width, f.size.height);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_move_to(cr, f.origin.x, f.origin.y + kSide + 4);
      pango_cairo_show_layout(cr, layouts[size_t(i)]);
    }
    cairo_destroy(cr);
    scene.frame.flush();
  }
};

void BM_TitledTilesFrame(benchmark::State& state) {
  Scene scene;
  Direct direct(scene);
  std::vector<double> ratios;
  double toolkitSeconds = 0, directSeconds = 0, fillSeconds = 0;
  for (auto _ : state) {
    double t0 = plat::testing::threadCpuSeconds();
    scene.toolkitFrame();
    double t1 = plat::testing::threadCpuSeconds();
    direct.frame(scene);
    double t2 = plat::testing::threadCpuSeconds();
    cairo_t* cr = cairo_create(scene.frame.surface());
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_paint(cr);
    cairo_destroy(cr);
    scene.frame.flush();
    double t3 = plat::testing::threadCpuSeconds();
    toolkitSeconds += t1 - t0;
    directSeconds += t2 - t1;
    fillSeconds += t3 - t2;
    ratios.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  const double n = double(state.iterations());
  state.counters["toolkit_ms"] = toolkitSeconds / n * 1e3;
  state.counters["direct_ms"] = directSeconds / n * 1e3;
  state.counters["fill_ms"] = fillSeconds / n * 1e3;
  state.counters["toolkit_over_direct"] = plat::testing::medianOf(ratios);
  state.counters["toolkit_fps"] = n / std::max(1e-9, toolkitSeconds);
}
BENCHMARK(BM_TitledTilesFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// A 1920 x 1080 frame of six rounded cards with soft shadows (one across the
// right edge), drawn by the toolkit, beside the same cards drawn directly:
// each shadow a rounded rectangle on a bitmap the card's size plus the blur's
// reach, blurred by the same blur and painted at its offset. Counters: the
// toolkit's time over the direct drawing's, frames per second.
namespace {

constexpr double kShadowRadius = 15;
const plat::image::Rect kCards[] = {makeRect(57, 40, 1805, 120),  makeRect(200, 300, 400, 300),
                                    makeRect(700, 300, 400, 300), makeRect(1700, 320, 400, 260),
                                    makeRect(300, 700, 900, 200), makeRect(1300, 800, 300, 200)};

void cardPath(cairo_t* cr, const plat::image::Rect& r) {
  const double radius = 12, x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void BM_ShadowedCardsFrame(benchmark::State& state) {
  auto frame = *plat::image::Bitmap::make(1920, 1080);
  LayerRef root = Layer::make();
  root->setFrame(makeRect(0, 0, 1920, 1080));
  root->setBackgroundColor(plat::image::Color{0, 0, 0, 1});
  for (const auto& r : kCards) {
    LayerRef card = Layer::make();
    card->setFrame(r);
    card->setBackgroundColor(plat::image::Color{0.3, 0.3, 0.35, 1});
    card->setCornerRadius(12);
    card->setShadow(plat::image::Color{0, 0, 0, 1}, 0.5, {0, 8}, kShadowRadius);
    root->addSublayer(card);
  }
  const double sigma = kShadowRadius / 2, margin = std::ceil(3 * sigma) + 2;
  auto direct = [&] {
    cairo_t* cr = cairo_create(frame.surface());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    for (const auto& r : kCards) {
      auto shadow = *plat::image::Bitmap::make(int(r.size.width + 2 * margin), int(r.size.height + 2 * margin));
      cairo_t* s = cairo_create(shadow.surface());
      cairo_set_source_rgba(s, 0, 0, 0, 0.5);
      cardPath(s, makeRect(margin, margin, r.size.width, r.size.height));
      cairo_fill(s);
      cairo_destroy(s);
      LayerRenderer::blur(shadow, sigma);
      cairo_set_source_surface(cr, shadow.surface(), r.origin.x - margin, r.origin.y - margin + 8);
      cairo_paint(cr);
      cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
      cardPath(cr, r);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    frame.flush();
  };
  std::vector<double> ratios;
  double toolkitSeconds = 0, directSeconds = 0;
  for (auto _ : state) {
    const double t0 = plat::testing::threadCpuSeconds();
    LayerRenderer::render(*root, frame, 1, 0);
    const double t1 = plat::testing::threadCpuSeconds();
    direct();
    const double t2 = plat::testing::threadCpuSeconds();
    toolkitSeconds += t1 - t0;
    directSeconds += t2 - t1;
    ratios.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  const double n = double(state.iterations());
  state.counters["toolkit_ms"] = toolkitSeconds / n * 1e3;
  state.counters["direct_ms"] = directSeconds / n * 1e3;
  state.counters["toolkit_over_direct"] = plat::testing::medianOf(ratios);
  state.counters["toolkit_fps"] = n / std::max(1e-9, toolkitSeconds);
}
BENCHMARK(BM_ShadowedCardsFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
