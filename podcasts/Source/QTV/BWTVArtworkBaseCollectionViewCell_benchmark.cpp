// A tile's artwork from the memory cache: a reused tile asks the shared
// image store for a key whose artwork is held in memory and shows it once
// the answer is back on the main thread, beside the store's memory lookup
// alone in the same iterations. Both sides are wall-clock time, since the
// tile's lookup runs on the store's queue. Counter: the tile's time over the
// lookup's (median of the iterations).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/Bitmap.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/QTV/BWTVStationCollectionViewCell.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_TVTileArtworkFromMemoryCache(benchmark::State& state) {
  plat::testing::ScopedPlatformRoot root;
  bw_testing::LibraryRoot library;
  auto store = BWImageStore::defaultStore();
  const std::vector<std::string> keys{"podcast-a", "podcast-b"};
  for (const auto& key : keys) store->addImage(plat::image::Image::make(*plat::image::Bitmap::make(600, 600)), key);
  const auto size = BWTVArtworkBaseCollectionViewCell::artworkSize();
  // Held in memory at the tile's size from here on.
  for (const auto& key : keys)
    if (!store->imageForKeySize(key, size) || !store->imageInMemoryForKeySize(key, size)) std::abort();
  auto tile = std::make_shared<BWTVStationCollectionViewCell>(plat::image::makeRect(0, 0, 308, 400));
  std::vector<double> overLookup;
  size_t i = 0;
  for (auto _ : state) {
    const std::string& key = keys[i++ % keys.size()];
    const double t0 = now();
    tile->prepareForReuse();
    tile->loadImageForKey(key);
    while (tile->artworkView()->imageName() != key) plat::RunLoop::main().runFor(std::chrono::microseconds(50));
    const double t1 = now();
    benchmark::DoNotOptimize(store->imageInMemoryForKeySize(key, size));
    const double t2 = now();
    overLookup.push_back((t1 - t0) / std::max(1e-9, t2 - t1));
  }
  state.counters["tile_over_lookup"] = plat::testing::medianOf(overLookup);
}
BENCHMARK(BM_TVTileArtworkFromMemoryCache)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
