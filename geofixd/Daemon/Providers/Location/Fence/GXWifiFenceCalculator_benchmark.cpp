// One pass of combining 2000 client fences into groups, with finishing the
// list, beside sorting the same fences by their key. Each side is timed on
// the thread's CPU clock in every iteration; the counters give ns per fence
// of each side, their ratio over all iterations and the median of the
// iterations' ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Location/Fence/GXWifiFenceCalculator.h"
#include "geofixd/Daemon/Providers/Location/Fence/testing/GXFenceBenchmarkFences.h"
#include "platform/testing/BenchmarkTiming.h"

using namespace GXFenceManager_Type;

namespace {

using namespace gx_fence_benchmark;

void BM_CombinedFencesBesideSorting(benchmark::State& state) {
  const std::vector<Fence> fences = makeFences();
  Sides sides;
  size_t groups = 0;
  for (auto _ : state) {
    double start = plat::testing::threadCpuSeconds();
    CombinedFencesList list;
    for (const Fence& f : fences) GXWifiFenceCalculator::addFenceToCombinedList(list, f, false);
    GXWifiFenceCalculator::finalizeCombinedFencesList(list);
    groups = list.size();
    benchmark::DoNotOptimize(list);
    const double path = plat::testing::threadCpuSeconds() - start;

    state.PauseTiming();
    std::vector<Fence> copy = fences;
    state.ResumeTiming();
    start = plat::testing::threadCpuSeconds();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy);
    sides.add(path, plat::testing::threadCpuSeconds() - start);
  }
  sides.report(state, "combine_ns_per_fence", "sort_ns_per_fence");
  state.counters["groups"] = static_cast<double>(groups);
}
BENCHMARK(BM_CombinedFencesBesideSorting)->Unit(benchmark::kMillisecond);

}  // namespace
