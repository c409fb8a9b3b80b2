// The list layout's rectangle query at each scroll step of a 1920 x 1080
// grid of 3 columns with one expanded item (headers pinned, the stacked
// columns, the cells' flags), over 1000 and over 10 000 items, beside the
// same visible frames picked plainly out of a vector (the floor). The
// large grid's time over the small one's should stay within 1.2: the query
// costs the visible items, not the collection.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/testing/BenchmarkTiming.h"
#include "podcasts/Source/Classes/Views/BWCollectionView.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

namespace {

using plat::image::makeRect;
using plat::ui::IndexPath;

constexpr double kWidth = 1920, kHeight = 1080, kItemWidth = 600, kItemHeight = 200;

struct Grid : plat::ui::CollectionViewDataSource, BWCollectionViewDelegate, plat::ui::CollectionViewDelegateFlowLayout {
  int64_t count = 0;
  int64_t numberOfItems(plat::ui::CollectionView&, int64_t) override { return count; }
  std::shared_ptr<plat::ui::CollectionViewCell> cellForItem(plat::ui::CollectionView& cv,
                                                            const IndexPath& ip) override {
    return cv.dequeueReusableCell("cell", ip);
  }
  std::optional<plat::image::Size> sizeForItem(plat::ui::CollectionView&, plat::ui::CollectionViewFlowLayout&,
                                               const IndexPath& ip) override {
    // Item 4 is the middle one of the second row (4 = 1 * 3 + 1) and three rows tall, so the
    // columns on both sides of it have items to stack.
    return plat::image::Size{kItemWidth, ip.row == 4 ? 3 * kItemHeight : kItemHeight};
  }
};

// One grid with its view and layout. The view is handed grid's address, so a Scene must stay where
// it was built; grid comes first among the members and so is destroyed after them.
struct Scene {
  Grid grid;
  std::shared_ptr<BWCollectionViewFlowLayout> layout = std::make_shared<BWCollectionViewFlowLayout>();
  std::shared_ptr<BWCollectionView> cv;
  std::vector<plat::image::Rect> frames;
  int64_t step = 0;
  explicit Scene(int64_t count) {
    grid.count = count;
    layout->setNumberOfColumns(3);
    layout->setExpandedIndexPath(IndexPath{0, 4});
    layout->setHeaderReferenceSize({kWidth, 60});
    cv = std::make_shared<BWCollectionView>(makeRect(0, 0, kWidth, kHeight), layout);
    cv->registerCell("cell", [] { return std::make_shared<plat::ui::CollectionViewCell>(); });
    cv->setDataSource(&grid);
    cv->setCollectionDelegate(&grid);
    cv->layoutIfNeeded();
    // Asks for each item once before the timing starts; the frames are the floor's input.
    for (int64_t i = 0; i < count; ++i) frames.push_back(layout->layoutAttributesForItem({0, i})->frame);
  }
  plat::image::Rect visible() {
    // Moves 200 / 10 = 20 points a step and wraps after 5980, well inside even 1000 items, which
    // make about 334 rows of 200 points.
    step = (step + 1) % 300;
    const double y = double(step) * kItemHeight / 10;
    // Set here, outside the timed part, so that headers are pinned for the same offset as the
    // rectangle.
    layout->setAppliedYOffset(y);
    return makeRect(0, y, kWidth, kHeight);
  }
};

size_t floorQuery(const std::vector<plat::image::Rect>& frames, const plat::image::Rect& r) {
  const double bottom = r.origin.y + r.size.height;
  // Static, so that once grown its storage is reused and the floor does not pay for allocation.
  static std::vector<const plat::image::Rect*> out;
  out.clear();
  // Starts 800 points above the rectangle, rounded down to a row, since the tall item reaches in
  // from above: for y = 2000 that is (2000 - 800) / 200 = 6 rows, index 18.
  size_t first = size_t(std::max(0.0, r.origin.y - 4 * kItemHeight) / kItemHeight) * 3;
  for (size_t i = std::min(first, frames.size()); i < frames.size() && frames[i].origin.y < bottom; ++i)
    if (frames[i].origin.y + frames[i].size.height > r.origin.y) out.push_back(&frames[i]);
  benchmark::DoNotOptimize(out.data());
  return out.size();
}

void BM_ListLayoutScrollStepQuery(benchmark::State& state) {
  Scene small(1000), large(10000);
  std::vector<double> largeOverSmall, smallOverFloor;
  bool smallFirst = true;
  for (auto _ : state) {
    Scene& first = smallFirst ? small : large;
    // The two sizes swap places each round, so that a cost of going first or second falls on both
    // alike.
    Scene& second = smallFirst ? large : small;
    const auto r1 = first.visible(), r2 = second.visible();
    const double t0 = plat::testing::threadCpuSeconds();
    auto a = first.layout->layoutAttributesForElementsInRect(r1);
    const double t1 = plat::testing::threadCpuSeconds();
    auto b = second.layout->layoutAttributesForElementsInRect(r2);
    const double t2 = plat::testing::threadCpuSeconds();
    benchmark::DoNotOptimize(floorQuery(small.frames, smallFirst ? r1 : r2));
    const double t3 = plat::testing::threadCpuSeconds();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    const double smallTime = smallFirst ? t1 - t0 : t2 - t1, largeTime = smallFirst ? t2 - t1 : t1 - t0;
    smallFirst = !smallFirst;
    // The 1e-9 keeps a clock reading of no elapsed time from dividing by zero.
    largeOverSmall.push_back(largeTime / std::max(1e-9, smallTime));
    smallOverFloor.push_back(smallTime / std::max(1e-9, t3 - t2));
  }
  // Medians, so a few interrupted rounds do not shift the result.
  state.counters["large_over_small"] = plat::testing::medianOf(largeOverSmall);
  state.counters["query_over_floor"] = plat::testing::medianOf(smallOverFloor);
}
BENCHMARK(BM_ListLayoutScrollStepQuery)->MinTime(1.0);

}  // namespace
