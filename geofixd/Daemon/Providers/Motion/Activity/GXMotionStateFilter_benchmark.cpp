// One insert into the motion-state filter holding 50, 300 and 1000 edges,
// beside the floor: inserting the same state into a plain vector kept sorted
// by start time, of the same size. The edges alternate mounted and other
// driving, spaced so that each insert releases one and the size holds; no
// rule removes them (what the walk costs, not what a removal saves). Each
// side is timed on the thread's CPU clock in every iteration; "ratio" is the
// filter's time over the floor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateFilter.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

using MotionState = GXMotionStateFilter::MotionState;

MotionState edge(size_t i, double spacing) {
  MotionState s{};
  s.type = i % 2 ? 12288 : 16384;
  s.confidence = 1;
  s.startTime = static_cast<double>(i) * spacing;
  return s;
}

void BM_FilterInsertBesideSortedVector(benchmark::State& state) {
  const size_t held = static_cast<size_t>(state.range(0));
  // Just under 75 s across the held edges: one is released per insert.
  const double spacing = 74.9 / static_cast<double>(held);
  GXMotionStateFilter filter(true);
  std::vector<MotionState> sorted;
  size_t next = 0;
  for (; next < held; ++next) {
    filter.insert(edge(next, spacing));
    sorted.push_back(edge(next, spacing));
  }
  double filterSeconds = 0, floorSeconds = 0;
  size_t released = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const MotionState s = edge(next++, spacing);
    const double a = plat::testing::threadCpuSeconds();
    released += filter.insert(s).size();
    const double b = plat::testing::threadCpuSeconds();
    auto at = std::upper_bound(sorted.begin(), sorted.end(), s.startTime,
                               [](double t, const MotionState& m) { return t < m.startTime; });
    sorted.insert(at, s);
    sorted.erase(sorted.begin());
    const double c = plat::testing::threadCpuSeconds();
    filterSeconds += b - a;
    floorSeconds += c - b;
    ratios.push_back((b - a) / std::max(c - b, 1e-9));
    benchmark::DoNotOptimize(sorted.data());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["held"] = static_cast<double>(filter.edges().size());
  state.counters["filter_ns"] = filterSeconds / n * 1e9;
  state.counters["floor_ns"] = floorSeconds / n * 1e9;
  state.counters["ratio"] = floorSeconds > 0 ? filterSeconds / floorSeconds : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
  state.counters["released_per_insert"] = static_cast<double>(released) / n;
}

BENCHMARK(BM_FilterInsertBesideSortedVector)->Arg(50)->Arg(300)->Arg(1000)->Iterations(20000);

}  // namespace
