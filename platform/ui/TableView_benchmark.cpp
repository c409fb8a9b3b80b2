// A 1920 x 1080 table of rows of artwork, two labels and a badge, scrolled
// one row per frame, laid out and drawn, beside a bare Cairo fill of a
// surface of the same size in the same iterations; the same frames over 1000
// and over 100 000 rows side by side, taking turns to go first (each scene
// draws into its own surface, the fill into a third, so none finds another's
// pixels in the cache). Counters: frames per second of each (60
// wanted), the large table's time over the small one's (1.2 at most) and
// the small one's over the fill.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/BenchmarkTiming.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayerRenderer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"

namespace {

using namespace plat::ui;
using plat::image::makeRect;

constexpr double kRowHeight = 120;

plat::image::ImageRef artwork() {
  auto bm = *plat::image::Bitmap::make(200, 200);
  cairo_t* cr = cairo_create(bm.surface());
  cairo_set_source_rgb(cr, 0.3, 0.5, 0.8);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.9, 0.7, 0.2);
  cairo_arc(cr, 100, 100, 60, 0, 6.28318);
  cairo_fill(cr);
  cairo_destroy(cr);
  bm.markDirty();
  return plat::image::Image::make(std::move(bm));
}

class EpisodeCell : public TableViewCell {
 public:
  explicit EpisodeCell(const std::string& id) : TableViewCell(TableViewCellStyle::kDefault, id) {
    art->setImage(picture(), "artwork");
    title->setFont(Font::system(32, true));
    detail->setFont(Font::system(24));
    detail->setTextColor({0.6, 0.6, 0.6, 1});
    badge->setBackgroundColor(plat::image::Color{1, 0.23, 0.19, 1});
    badge->layer()->setCornerRadius(16);
    count->setFont(Font::system(20, true));
    count->setTextColor({1, 1, 1, 1});
    count->setTextAlignment(TextAlignment::kCenter);
    badge->addSubview(count);
    for (const ViewRef& v : std::vector<ViewRef>{art, title, detail, badge}) contentView()->addSubview(v);
  }
  static const plat::image::ImageRef& picture() {
    static const auto p = artwork();
    return p;
  }
  void layoutSubviews() override {
    TableViewCell::layoutSubviews();
    const double w = bounds().size.width;
    art->setFrame(makeRect(40, 10, 100, 100));
    title->setFrame(makeRect(170, 18, w - 400, 40));
    detail->setFrame(makeRect(170, 64, w - 400, 32));
    badge->setFrame(makeRect(120, 4, 32, 32));
    count->setFrame(makeRect(0, 0, 32, 32));
  }
  std::shared_ptr<ImageView> art = std::make_shared<ImageView>();
  std::shared_ptr<Label> title = std::make_shared<Label>(), detail = std::make_shared<Label>(),
                         count = std::make_shared<Label>();
  ViewRef badge = std::make_shared<View>();
};

struct Episodes : TableViewDataSource {
  int64_t rows;
  explicit Episodes(int64_t n) : rows(n) {}
  int64_t numberOfRows(TableView&, int64_t) override { return rows; }
  std::shared_ptr<TableViewCell> cellForRow(TableView& t, const IndexPath& ip) override {
    auto cell = std::static_pointer_cast<EpisodeCell>(t.dequeueReusableCell("episode"));
    cell->title->setText("Episode " + std::to_string(ip.row + 1));
    cell->detail->setText("42 min · " + std::to_string(1 + ip.row % 28) + " January");
    cell->count->setText(std::to_string(1 + ip.row % 9));
    return cell;
  }
};

struct Scene {
  std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 1920, 1080));
  std::shared_ptr<TableView> table = std::make_shared<TableView>(makeRect(0, 0, 1920, 1080));
  plat::image::Bitmap frame = *plat::image::Bitmap::make(1920, 1080);
  Episodes source;
  int64_t row = 0;
  explicit Scene(int64_t rows) : source(rows) {
    window->setBackgroundColor(plat::image::Color{0, 0, 0, 1});
    table->registerCell("episode", [](const std::string& id) { return std::make_shared<EpisodeCell>(id); });
    table->setRowHeight(kRowHeight);
    table->setDataSource(&source);
    window->addSubview(table);
    window->layoutIfNeeded();
  }
  void next() {
    // One row further each frame, round again short of the end.
    row = (row + 1) % std::min<int64_t>(source.rows - 10, 1000);
    table->setContentOffset({0, double(row) * kRowHeight});
    window->layoutIfNeeded();
    LayerRenderer::render(*window->layer(), frame, 1, 0);
  }
};

void fill(const plat::image::Bitmap& frame) {
  cairo_t* cr = cairo_create(frame.surface());
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_paint(cr);
  cairo_destroy(cr);
  frame.flush();
}

void BM_TableScrollFrame(benchmark::State& state) {
  Scene small(1000), large(100000);
  const plat::image::Bitmap surface = *plat::image::Bitmap::make(1920, 1080);
  std::vector<double> largeOverSmall, smallOverFill;
  double smallSeconds = 0, largeSeconds = 0, fillSeconds = 0;
  bool smallFirst = true;
  for (auto _ : state) {
    // The two take turns going first, so neither finds the caches the other left.
    Scene& first = smallFirst ? small : large;
    Scene& second = smallFirst ? large : small;
    const double t0 = plat::testing::threadCpuSeconds();
    first.next();
    const double t1 = plat::testing::threadCpuSeconds();
    second.next();
    const double t2 = plat::testing::threadCpuSeconds();
    fill(surface);
    const double t3 = plat::testing::threadCpuSeconds();
    const double smallTime = smallFirst ? t1 - t0 : t2 - t1, largeTime = smallFirst ? t2 - t1 : t1 - t0;
    smallFirst = !smallFirst;
    smallSeconds += smallTime;
    largeSeconds += largeTime;
    fillSeconds += t3 - t2;
    largeOverSmall.push_back(largeTime / std::max(1e-9, smallTime));
    smallOverFill.push_back(smallTime / std::max(1e-9, t3 - t2));
  }
  const double n = double(state.iterations());
  state.counters["fps_1000_rows"] = n / std::max(1e-9, smallSeconds);
  state.counters["fps_100000_rows"] = n / std::max(1e-9, largeSeconds);
  state.counters["fill_ms"] = fillSeconds / n * 1e3;
  state.counters["large_over_small"] = plat::testing::medianOf(largeOverSmall);
  state.counters["frame_over_fill"] = plat::testing::medianOf(smallOverFill);
}
BENCHMARK(BM_TableScrollFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
