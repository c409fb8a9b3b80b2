// The flow layout's rectangle query at each scroll step of a 1920 x 1080
// grid of 3 columns with one expanded item, over 1000 and over 10 000
// items, beside the same visible items picked plainly out of a vector of
// frames (the floor); the large grid's time over the small one's should
// stay within 1.2, the query costing the visible items only. Then one
// batch of 100 changes (deletes, inserts and reloads spread over the
// collection) beside a reload of the same collection, each laid out.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/testing/BenchmarkTiming.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"
#include "platform/ui/UIClock.h"

namespace {

using namespace plat::ui;
using plat::image::makeRect;

constexpr double kWidth = 1920, kHeight = 1080, kItemWidth = 600, kItemHeight = 200, kSpacing = 20;

struct Grid : CollectionViewDataSource, CollectionViewDelegate, CollectionViewDelegateFlowLayout {
  std::vector<int> items;
  int64_t expanded = 4;
  int64_t numberOfItems(CollectionView&, int64_t) override { return int64_t(items.size()); }
  std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, const IndexPath& ip) override {
    return cv.dequeueReusableCell("cell", ip);
  }
  std::optional<plat::image::Size> sizeForItem(CollectionView&, CollectionViewFlowLayout&,
                                               const IndexPath& ip) override {
    return plat::image::Size{kItemWidth, ip.row == expanded ? 3 * kItemHeight : kItemHeight};
  }
};

struct Scene {
  Grid grid;
  std::shared_ptr<CollectionViewFlowLayout> layout = std::make_shared<CollectionViewFlowLayout>();
  std::shared_ptr<CollectionView> cv;
  std::vector<plat::image::Rect> frames;  // the floor's copy
  int64_t step = 0;
  explicit Scene(int count) {
    for (int i = 0; i < count; ++i) grid.items.push_back(i);
    layout->setMinimumInteritemSpacing(kSpacing);
    layout->setMinimumLineSpacing(kSpacing);
    cv = std::make_shared<CollectionView>(makeRect(0, 0, kWidth, kHeight), layout);
    cv->registerCell("cell", [] { return std::make_shared<CollectionViewCell>(); });
    cv->setDataSource(&grid);
    cv->setCollectionDelegate(&grid);
    cv->layoutIfNeeded();
    for (int i = 0; i < count; ++i) frames.push_back(layout->flowAttributesForItem({0, i})->frame);
  }
  plat::image::Rect visible() {
    step = (step + 1) % 300;  // a tenth of a row per step, round again
    return makeRect(0, double(step) * (kItemHeight + kSpacing) / 10, kWidth, kHeight);
  }
};

size_t floorQuery(const std::vector<plat::image::Rect>& frames, const plat::image::Rect& r) {
  // The rows are known to be uniform past the expanded one: the first is found by division.
  const double bottom = r.origin.y + r.size.height;
  size_t first = size_t(std::max(0.0, r.origin.y - 3 * kItemHeight) / (kItemHeight + kSpacing)) * 3;
  static std::vector<const plat::image::Rect*> out;
  out.clear();
  for (size_t i = first; i < frames.size() && frames[i].origin.y < bottom; ++i)
    if (frames[i].origin.y + frames[i].size.height > r.origin.y) out.push_back(&frames[i]);
  benchmark::DoNotOptimize(out.data());
  return out.size();
}

void BM_FlowLayoutScrollStepQuery(benchmark::State& state) {
  Scene small(1000), large(10000);
  std::vector<double> largeOverSmall, smallOverFloor;
  bool smallFirst = true;
  for (auto _ : state) {
    Scene& first = smallFirst ? small : large;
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
    largeOverSmall.push_back(largeTime / std::max(1e-9, smallTime));
    smallOverFloor.push_back(smallTime / std::max(1e-9, t3 - t2));
  }
  state.counters["large_over_small"] = plat::testing::medianOf(largeOverSmall);
  state.counters["query_over_floor"] = plat::testing::medianOf(smallOverFloor);
}
BENCHMARK(BM_FlowLayoutScrollStepQuery)->MinTime(1.0);

void BM_CollectionBatchBesideReload(benchmark::State& state) {
  UIClock::setInstant(true);
  Scene batched(1000), reloaded(1000);
  int next = 100000;
  std::vector<double> batchOverReload;
  double batchSeconds = 0, reloadSeconds = 0;
  for (auto _ : state) {
    // 100 changes: 40 reloads, 30 deletes and 30 inserts, spread out.
    std::vector<IndexPath> reloads, deletes, inserts;
    auto& items = batched.grid.items;
    for (int k = 0; k < 40; ++k) reloads.push_back({0, 5 + k * 24});
    for (int k = 0; k < 30; ++k) deletes.push_back({0, 3 + k * 33});
    std::vector<int> after;
    for (size_t i = 0; i < items.size(); ++i)
      if ((i < 3 || (i - 3) % 33 != 0 || (i - 3) / 33 >= 30)) after.push_back(items[i]);
    for (int k = 0; k < 30; ++k) {
      after.insert(after.begin() + 1 + k * 31, next++);
      inserts.push_back({0, 1 + k * 31});
    }
    const double t0 = plat::testing::threadCpuSeconds();
    batched.cv->performBatchUpdates([&] {
      items = after;
      batched.cv->deleteItems(deletes);
      batched.cv->insertItems(inserts);
      batched.cv->reloadItems(reloads);
    });
    batched.cv->layoutIfNeeded();
    const double t1 = plat::testing::threadCpuSeconds();
    reloaded.grid.items = after;
    reloaded.cv->reloadData();
    reloaded.cv->layoutIfNeeded();
    const double t2 = plat::testing::threadCpuSeconds();
    batchSeconds += t1 - t0;
    reloadSeconds += t2 - t1;
    batchOverReload.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  const double n = double(state.iterations());
  state.counters["batch_us"] = batchSeconds / n * 1e6;
  state.counters["reload_us"] = reloadSeconds / n * 1e6;
  state.counters["batch_over_reload"] = plat::testing::medianOf(batchOverReload);
  UIClock::setInstant(false);
}
BENCHMARK(BM_CollectionBatchBesideReload)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
