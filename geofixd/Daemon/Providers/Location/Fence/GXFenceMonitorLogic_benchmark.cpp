// The fence decision for one fix over 2000 monitored fences beside its
// floor, the distance to each fence centre that the monitor computes first.
// Each side is timed on the thread's CPU clock in every iteration; the
// counters give ns per fence of each side, their ratio over all iterations
// and the median of the iterations' ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorLogic.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "platform/testing/BenchmarkTiming.h"

using namespace GXFenceManager_Type;

namespace {

constexpr int kFences = 2000;
constexpr double kLatitude = 37.3318;
constexpr double kLongitude = -122.0312;

// Fences of 100 m to 10 km within some 20 km of the fix, in clusters of five
// whose members lie within 20 m of each other, in a fixed shuffled order.
std::vector<Fence> makeFences() {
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

void BM_StatusFromLocationBesideDistances(benchmark::State& state) {
  const GXFenceMonitorLogic logic;
  GXFenceMonitorLogic::MonitoredFences table;
  for (const Fence& f : makeFences()) table.emplace(f, GXFenceMonitorLogic::FenceMonitoringStatus{});
  std::vector<GXFenceMonitorLogic::MonitoredFencesIter> fences;
  for (auto it = table.begin(); it != table.end(); ++it) fences.push_back(it);
  GXTypeLocation fix;
  fix.coordinate = {kLatitude, kLongitude};
  // The device has no satellite receiver: its fixes come from Wi-Fi.
  fix.horizontalAccuracy = 65;
  fix.type = kGXLocationTypeWiFi;
  // The records hold what a fix 150 m away decided, as the monitor keeps them.
  GXTypeLocation before = fix;
  before.coordinate.latitude += 150 / 111000.0;
  for (auto it : fences) {
    const double d = GXDistanceCalc::distanceBetween(before.coordinate.latitude, before.coordinate.longitude,
                                                     it->first.latitude, it->first.longitude);
    it->second.lastStatus = logic.getStatusFromLocation(before, it, d, true);
  }

  Sides sides;
  for (auto _ : state) {
    double start = plat::testing::threadCpuSeconds();
    int inside = 0;
    for (auto it : fences) {
      const double d = GXDistanceCalc::distanceBetween(fix.coordinate.latitude, fix.coordinate.longitude,
                                                       it->first.latitude, it->first.longitude);
      inside += logic.getStatusFromLocation(fix, it, d, true) == kFenceStatusInside;
    }
    benchmark::DoNotOptimize(inside);
    const double path = plat::testing::threadCpuSeconds() - start;

    start = plat::testing::threadCpuSeconds();
    double sum = 0;
    for (auto it : fences) {
      sum += GXDistanceCalc::distanceBetween(fix.coordinate.latitude, fix.coordinate.longitude, it->first.latitude,
                                             it->first.longitude);
    }
    benchmark::DoNotOptimize(sum);
    sides.add(path, plat::testing::threadCpuSeconds() - start);
  }
  sides.report(state, "decision_ns_per_fence", "distance_ns_per_fence");
}
BENCHMARK(BM_StatusFromLocationBesideDistances);

}  // namespace
