// The chooser of a station's podcasts over 500 podcasts on a 1920 x 1080
// window: one focus move (down the rows, then up again at either end) with
// its frame laid out and drawn, beside a bare Cairo fill of a surface of the
// same size in the same iterations. Counters: frames per second of the move
// (60 wanted), the fill's time and the frame's time over the fill's.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

#include "platform/testing/BenchmarkTiming.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Press.h"
#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/QTV/BWTVStationSelectPodcastsListViewController.h"

namespace {

constexpr int kPodcasts = 500;

void fill(const plat::image::Bitmap& frame) {
  cairo_t* cr = cairo_create(frame.surface());
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  frame.flush();
}

void BM_StationChooserFocusMoveFrame(benchmark::State& state) {
  bw_testing::LibraryRoot library;
  plat::ui::UIClock::setInstant(true);
  BWLibrary::registerDefaults();
  auto main = BWLibrary::sharedInstance().mainQueueContext();
  main->performAndWait([&] {
    for (int i = 0; i < kPodcasts; ++i)
      BWPodcast::insertNewPodcast(*main, true, "http://127.0.0.1/" + std::to_string(i) + ".xml",
                                  "Podcast " + std::to_string(i), "", "", std::nullopt, "", "");
    if (!main->save().ok()) std::abort();
  });
  const auto& window = plat::ui::Screen::main().window();
  auto chooser = plat::ui::ViewController::make<BWTVStationSelectPodcastsListViewController>();
  chooser->setPodcastUuids(std::make_shared<BWTVStationSelectPodcastsListViewController::UuidSet>());
  window->setRootViewController(std::make_shared<plat::ui::NavigationController>(chooser));
  window->layoutIfNeeded();
  const plat::image::Bitmap frame = *plat::image::Bitmap::make(1920, 1080);
  const plat::image::Bitmap surface = *plat::image::Bitmap::make(1920, 1080);
  plat::ui::Press press;
  press.type = plat::ui::Press::Type::kDown;
  std::vector<double> overFill;
  double frameSeconds = 0, fillSeconds = 0;
  for (auto _ : state) {
    const double t0 = plat::testing::threadCpuSeconds();
    if (!window->sendPress(press).focusMoved) {
      press.type = press.type == plat::ui::Press::Type::kDown ? plat::ui::Press::Type::kUp : plat::ui::Press::Type::kDown;
      if (!window->sendPress(press).focusMoved) state.SkipWithError("the focus does not move");
    }
    window->layoutIfNeeded();
    plat::ui::LayerRenderer::render(*window->layer(), frame, 1, 0);
    const double t1 = plat::testing::threadCpuSeconds();
    fill(surface);
    const double t2 = plat::testing::threadCpuSeconds();
    frameSeconds += t1 - t0;
    fillSeconds += t2 - t1;
    overFill.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  const double n = double(state.iterations());
  state.counters["fps"] = n / std::max(1e-9, frameSeconds);
  state.counters["fill_ms"] = fillSeconds / n * 1e3;
  state.counters["frame_over_fill"] = plat::testing::medianOf(overFill);
  window->setRootViewController(nullptr);
  plat::ui::UIClock::setInstant(false);
}
BENCHMARK(BM_StationChooserFocusMoveFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
