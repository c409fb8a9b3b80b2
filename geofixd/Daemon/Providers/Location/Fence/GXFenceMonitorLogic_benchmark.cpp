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
#include "geofixd/Daemon/Providers/Location/Fence/testing/GXFenceBenchmarkFences.h"
#include "platform/testing/BenchmarkTiming.h"

using namespace GXFenceManager_Type;

namespace {

using namespace gx_fence_benchmark;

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
