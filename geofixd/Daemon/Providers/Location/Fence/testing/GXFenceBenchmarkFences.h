// What the fence benchmarks share: 2000 client fences around one point, and
// the side-by-side totals of a path and its floor.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"
#include "platform/testing/BenchmarkTiming.h"

namespace gx_fence_benchmark {

using GXFenceManager_Type::Fence;
using GXFenceManager_Type::kMonitorFlagNotifyOnEntry;
using GXFenceManager_Type::kMonitorFlagNotifyOnExit;

constexpr int kFences = 2000;
constexpr double kLatitude = 37.3318;
constexpr double kLongitude = -122.0312;

// Fences of 100 m to 10 km within some 20 km of the point, in clusters of five
// whose members lie within 20 m of each other, in a fixed shuffled order.
inline std::vector<Fence> makeFences() {
  std::mt19937 random(124);
  std::uniform_real_distribution<double> spread(-0.2, 0.2);
  std::uniform_real_distribution<double> jitter(-0.0001, 0.0001);
  const double radii[] = {100, 150, 200, 400, 1000, 10000};
  std::vector<Fence> fences;
  double lat = 0, lon = 0;
  for (int i = 0; i < kFences; ++i) {
    if (i % 5 == 0) {
      lat = kLatitude + spread(random);
      lon = kLongitude + spread(random);
    }
    Fence f("com.example.app" + std::to_string(i % 7), "region-" + std::to_string(i), lat + jitter(random),
            lon + jitter(random), radii[(i / 5) % 6], 0);
    f.monitorFlags = kMonitorFlagNotifyOnEntry | kMonitorFlagNotifyOnExit;
    fences.push_back(std::move(f));
  }
  std::shuffle(fences.begin(), fences.end(), random);
  return fences;
}

// The two sides timed in every iteration; the counters give ns per fence of
// each side, their ratio over all iterations and the median of the
// iterations' ratios.
struct Sides {
  double path = 0;
  double floor = 0;
  std::vector<double> ratios;
  void add(double pathSeconds, double floorSeconds) {
    path += pathSeconds;
    floor += floorSeconds;
    if (floorSeconds > 0) ratios.push_back(pathSeconds / floorSeconds);
  }
  void report(benchmark::State& state, const char* pathName, const char* floorName) const {
    const double fences = static_cast<double>(state.iterations()) * kFences;
    state.counters[pathName] = path * 1e9 / fences;
    state.counters[floorName] = floor * 1e9 / fences;
    state.counters["ratio"] = floor > 0 ? path / floor : 0;
    state.counters["median_ratio"] = plat::testing::medianOf(ratios);
  }
};

}  // namespace gx_fence_benchmark
