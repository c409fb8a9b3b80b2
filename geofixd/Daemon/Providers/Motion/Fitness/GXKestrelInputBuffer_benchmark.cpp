// The nearest-sample search over a full 80-minute buffer (4800 odometer
// entries, one a second) against a plain loop over the same entries in a
// vector, same queries, same run. The ratio of the two is the figure to watch.
#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelInputBuffer.h"

namespace {

constexpr int kSamples = 4800;

std::vector<GXOdometerEntry> entries() {
  std::vector<GXOdometerEntry> out(kSamples);
  for (int i = 0; i < kSamples; ++i) out[i].startTime = 6.0e8 + i;
  return out;
}

// Queries spread over the buffer, none exactly on a sample.
double query(int i) { return 6.0e8 + (i * 977) % kSamples + 0.25; }

void BM_findNearest(benchmark::State& state) {
  GXKestrelInputBuffer<GXOdometerEntry> buffer("GPS", 10.0);
  for (const auto& e : entries()) buffer.add(e);
  int i = 0;
  size_t index = 0;
  for (auto _ : state) {
    bool found = buffer.findNearest(query(i++), index);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_findNearest);

void BM_plainLoop(benchmark::State& state) {
  const std::vector<GXOdometerEntry> samples = entries();
  int i = 0;
  for (auto _ : state) {
    const double t = query(i++);
    double best = std::numeric_limits<double>::max();
    size_t index = 0;
    bool found = false;
    for (size_t k = samples.size(); k-- > 0;) {
      double d = std::fabs(samples[k].startTime - t);
      if (d < best && d < 10.0) {
        best = d;
        index = k;
        found = true;
        if (d == 0) break;
      }
    }
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_plainLoop);

}  // namespace

