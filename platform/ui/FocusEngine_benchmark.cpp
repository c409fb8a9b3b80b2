// One focus move in a 6 x 4 grid of 308 x 308 tiles on the 1920 x 1080
// screen: the search, the focused look, layout and the frame drawn by the
// toolkit, beside its floors in the same iterations: a bare Cairo fill of
// the frame, and the same tiles painted directly (the focused one lit).
// Counters: the toolkit's time over the direct painting's (the floor to hold
// within 1.5) and frames per second (60 wanted).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <vector>

#include "platform/testing/BenchmarkTiming.h"
#include "platform/ui/FocusAnimationCoordinator.h"
#include "platform/ui/FocusEngine.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/Window.h"

namespace {

using namespace plat::ui;
using plat::image::makeRect;

// Six columns fill the width exactly: 2 x 6 + 6 x 308 + 5 x 12 = 1920. The fourth row starts at 6
// + 3 x 320 = 966, so the 1080 high frame cuts it off after 114 points.
constexpr int kColumns = 6, kRows = 4, kSide = 308, kGap = 12, kMargin = 6;
constexpr plat::image::Color kPlain{0.25, 0.25, 0.28, 1}, kLit{0.95, 0.95, 0.95, 1};

// Tiles are numbered row by row: tile 7 is column 1 of row 1, with its origin at 6 + 320 = 326 on
// both axes.
plat::image::Rect tileFrame(int i) {
  return makeRect(kMargin + (i % kColumns) * (kSide + kGap), kMargin + (i / kColumns) * (kSide + kGap), kSide, kSide);
}

class Tile : public View {
 public:
  using View::View;
  bool canBecomeFocused() const override { return true; }
  // Nothing is added to the coordinator, so the colours change at once and no animation runs on
  // into later frames.
  void didUpdateFocus(const FocusUpdateContext& c, FocusAnimationCoordinator&) override {
    if (c.nextFocusedView.get() == this) setBackgroundColor(kLit);
    if (c.previouslyFocusedView.get() == this) setBackgroundColor(kPlain);
  }
};

struct Scene {
  std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 1920, 1080));
  plat::image::Bitmap frame = *plat::image::Bitmap::make(1920, 1080);
  Scene() {
    window->setBackgroundColor(plat::image::Color{0, 0, 0, 1});
    for (int i = 0; i < kColumns * kRows; ++i) {
      auto t = std::make_shared<Tile>(tileFrame(i));
      t->setBackgroundColor(kPlain);
      window->addSubview(t);
    }
    window->makeKeyAndVisible();
    // The loop's first move needs a tile to leave, and its choice of the lit tile counts on focus
    // starting at tile 0.
    window->focusEngine().updateFocusIfNeeded();
  }
  void toolkitFrame(Direction d) {
    window->focusEngine().move(d);
    window->layoutIfNeeded();
    LayerRenderer::render(*window->layer(), frame, 1, 0);
  }
};

// Paints into the scene's own bitmap, so both ways of drawing write to the same memory at the same
// size.
void directFrame(const Scene& scene, int lit) {
  cairo_t* cr = cairo_create(scene.frame.surface());
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  for (int i = 0; i < kColumns * kRows; ++i) {
    const auto f = tileFrame(i);
    const auto& c = i == lit ? kLit : kPlain;
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr, f.origin.x, f.origin.y, f.size.width, f.size.height);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  scene.frame.flush();
}

void BM_FocusMoveFrame(benchmark::State& state) {
  Scene scene;
  std::vector<double> ratios;
  double toolkitSeconds = 0, directSeconds = 0, fillSeconds = 0;
  bool right = true;
  for (auto _ : state) {
    double t0 = plat::testing::threadCpuSeconds();
    scene.toolkitFrame(right ? Direction::kRight : Direction::kLeft);
    double t1 = plat::testing::threadCpuSeconds();
    // A move to the right ends on tile 1 and one to the left on tile 0, so the direct painting
    // lights the tile the toolkit has just lit.
    directFrame(scene, right ? 1 : 0);
    double t2 = plat::testing::threadCpuSeconds();
    cairo_t* cr = cairo_create(scene.frame.surface());
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_paint(cr);
    cairo_destroy(cr);
    scene.frame.flush();
    double t3 = plat::testing::threadCpuSeconds();
    // Turning round each time keeps focus going between tiles 0 and 1; moving one way only would
    // reach the end of the row and measure frames without a move.
    right = !right;
    toolkitSeconds += t1 - t0;
    directSeconds += t2 - t1;
    fillSeconds += t3 - t2;
    // The lower limit of a nanosecond keeps the division finite when two clock readings are equal.
    ratios.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  const double n = double(state.iterations());
  state.counters["toolkit_ms"] = toolkitSeconds / n * 1e3;
  state.counters["direct_ms"] = directSeconds / n * 1e3;
  state.counters["fill_ms"] = fillSeconds / n * 1e3;
  // The median of the ratios of single iterations, so a few disturbed iterations hardly shift it,
  // unlike the means above.
  state.counters["toolkit_over_direct"] = plat::testing::medianOf(ratios);
  state.counters["toolkit_fps"] = n / std::max(1e-9, toolkitSeconds);
}
BENCHMARK(BM_FocusMoveFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
