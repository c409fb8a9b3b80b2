// Accuracy reduction of a fix whose step is cached (within 500 m and 7 days
// of the last computed one), beside its floor: the one distance computation
// the cache check makes. Run with --benchmark_filter='Reduce|Distance'.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Core/GXAccuracyReduction.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// A count of 25 falls in the band of key 10, so the step is 0.02.
class FixedCount : public GXWifiAccessPointLocationService {
 public:
  FixedCount() : GXWifiAccessPointLocationService(nullptr, nullptr, nullptr) {}
  int countAccessPointsInWifiTileForCoordinate(const GXClientLocationCoordinate&) override { return 25; }
};

void BM_ReduceAccuracyCached(benchmark::State& state) {
  // Must exist before mapFilePath() is used, so that the table is written under the temporary
  // root.
  plat::testing::ScopedPlatformRoot root;
  plat::ValueRef map = plat::Value::dictionary({{"0", plat::Value::float64(0.05)}, {"10", plat::Value::float64(0.02)},
                                                {"50", plat::Value::float64(0.01)}});
  std::vector<uint8_t> bytes;
  plat::plist::encode(*map, plat::plist::Format::Binary, bytes);
  std::filesystem::create_directories(std::filesystem::path(GXAccuracyReduction::mapFilePath()).parent_path());
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // reduction reads the file.
  std::ofstream(GXAccuracyReduction::mapFilePath(), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  GXAccuracyReduction reduction;
  reduction.setAccessPointLocationService(std::make_unique<FixedCount>());
  GXTypeLocation fix;
  fix.coordinate = {37.3318, -122.0312};
  fix.horizontalAccuracy = 10;
  fix.timestamp = 1000;
  GXTypeLocation first = fix;
  reduction.reduceAccuracy(first);  // computes and caches the step
  // 0.001 degrees of latitude is about 111 m, and the timestamp is unchanged, so the loop stays
  // within the cache limits.
  fix.coordinate.latitude += 0.001;
  for (auto _ : state) {
    // reduceAccuracy() changes its argument in place. Without a fresh copy the accuracy would
    // widen further on each pass and the coordinate would already be snapped.
    GXTypeLocation location = fix;
    reduction.reduceAccuracy(location);
    benchmark::DoNotOptimize(location);
  }
}
BENCHMARK(BM_ReduceAccuracyCached);

void BM_DistanceBetween(benchmark::State& state) {
  double lat = 37.3318, lon = -122.0312, lat2 = 37.3328;
  for (auto _ : state) {
    // Keeps the compiler from treating the inputs as constants and computing the distance ahead of
    // the loop.
    benchmark::DoNotOptimize(lat);
    benchmark::DoNotOptimize(lat2);
    benchmark::DoNotOptimize(GXDistanceCalc::distanceBetween(lat, lon, lat2, lon));
  }
}
BENCHMARK(BM_DistanceBetween);

}  // namespace
