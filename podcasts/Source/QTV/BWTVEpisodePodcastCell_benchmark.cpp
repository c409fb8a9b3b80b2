// A 1920 x 1080 frame of a TV table of 1000 podcast-episode rows (library
// episodes in BWTVEpisodePodcastCell rows), scrolled one row per frame, laid
// out and drawn, beside a bare Cairo fill of a surface of the same size in
// the same iterations. Counters: frames per second (60 wanted) and the
// frame's time over the fill's.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/BenchmarkTiming.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/QTV/BWTVEpisodePodcastCell.h"

namespace {

using plat::image::makeRect;

// Enough rows that the scroll goes through 990 different offsets before it repeats one.
constexpr int kRows = 1000;

// The table is given a plain pointer to this object, so it must stay alive while it is the table's
// data source.
struct Rows : plat::ui::TableViewDataSource {
  std::vector<BWEpisode> episodes;
  int64_t numberOfRows(plat::ui::TableView&, int64_t) override { return int64_t(episodes.size()); }
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& t, const plat::ui::IndexPath& ip) override {
    // The cast is unchecked and relies on "row" being registered below with a maker of this cell
    // class.
    auto cell = std::static_pointer_cast<BWTVEpisodePodcastCell>(t.dequeueReusableCell("row"));
    cell->setEpisode(episodes[size_t(ip.row)]);
    return cell;
  }
};

void fill(const plat::image::Bitmap& frame) {
  cairo_t* cr = cairo_create(frame.surface());
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Flushed inside the function, so pending drawing is counted in the fill's time.
  frame.flush();
}

void BM_TVPodcastRowsScrollFrame(benchmark::State& state) {
  // Declared first and so destroyed last, after the episodes and the context that use the library.
  bw_testing::LibraryRoot library;
  BWLibrary::registerDefaults();
  auto ctx = BWDB::sharedInstance().mainQueueContext();
  Rows source;
  // Waits for the block to finish, so source.episodes is complete before the table asks for its
  // rows.
  ctx->performAndWait([&] {
    BWPodcast p = BWPodcast::insertNewPodcast(*ctx, true, "http://127.0.0.1/rows.xml", "Harbour Hours", "", "",
                                              std::nullopt, "", "");
    for (int i = 0; i < kRows; ++i) {
      BWEpisode e = BWEpisode::insertNewEpisode(*ctx);
      e.setPodcast(p);
      e.setTitle("Episode " + std::to_string(i + 1) + " of the long winter");
      e.setGuid("guid-" + std::to_string(i));
      // One day apart, so the rows carry different dates for the label to format and measure.
      e.setPubDate(600000000 + 86400.0 * i);
      source.episodes.push_back(e);
    }
    if (!ctx->save().ok()) std::abort();
  });
  auto window = std::make_shared<plat::ui::Window>(makeRect(0, 0, 1920, 1080));
  auto table = std::make_shared<plat::ui::TableView>(makeRect(0, 0, 1920, 1080));
  table->registerCell("row", [](const std::string&) -> std::shared_ptr<plat::ui::TableViewCell> {
    return BWTVEpisodeGenericCell::create<BWTVEpisodePodcastCell>();
  });
  table->setRowHeight(BWTVEpisodePodcastCell::height());
  table->setDataSource(&source);
  window->setBackgroundColor(plat::image::Color{0, 0, 0, 1});
  window->addSubview(table);
  // The first layout happens before the loop, so building the first screen of cells is not timed.
  window->layoutIfNeeded();
  const plat::image::Bitmap frame = *plat::image::Bitmap::make(1920, 1080);
  const plat::image::Bitmap surface = *plat::image::Bitmap::make(1920, 1080);
  std::vector<double> overFill;
  double frameSeconds = 0;
  int64_t row = 0;
  for (auto _ : state) {
    // CPU time of this thread, so time spent waiting for the processor does not count.
    const double t0 = plat::testing::threadCpuSeconds();
    // Stops ten rows short of the end so that the frame stays full: at row 989 the offset is
    // 112746, and 112746 + 1080 = 113826 is still within the 114000 points of content.
    row = (row + 1) % (kRows - 10);
    table->setContentOffset({0, double(row) * BWTVEpisodePodcastCell::height()});
    window->layoutIfNeeded();
    plat::ui::LayerRenderer::render(*window->layer(), frame, 1, 0);
    const double t1 = plat::testing::threadCpuSeconds();
    fill(surface);
    const double t2 = plat::testing::threadCpuSeconds();
    frameSeconds += t1 - t0;
    // A ratio for each iteration, both parts measured back to back: a 6 ms frame beside a 0.5 ms
    // fill gives 12. The lower bound avoids a division by zero when the clock sees no time pass.
    overFill.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  // Only the frames' own time counts, not the fills': 300 frames in 2 seconds of frame time give
  // 150.
  state.counters["fps"] = double(state.iterations()) / std::max(1e-9, frameSeconds);
  // The median keeps a few disturbed iterations from moving the result.
  state.counters["frame_over_fill"] = plat::testing::medianOf(overFill);
  // Ends the table's use of the local source before both go out of scope.
  table->setDataSource(nullptr);
}
BENCHMARK(BM_TVPodcastRowsScrollFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
