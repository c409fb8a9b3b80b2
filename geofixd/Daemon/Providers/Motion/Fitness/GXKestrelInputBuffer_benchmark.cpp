// The nearest-sample search over a full 80-minute buffer (4800 odometer
// entries, one a second) against a plain loop over the same samples (the
// buffer's own double-ended queue), same queries, same run: their ratio is the
// figure to watch (at most 1.2). A plain loop over a vector copy shows what
// the queue itself costs.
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

template <typename Container>
void plainLoop(benchmark::State& state, const Container& samples) {
  int i = 0;
  for (auto _ : state) {
    const double t = query(i++);
    double best = std::numeric_limits<double>::max();
    const GXOdometerEntry* match = nullptr;
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) {
      double d = std::fabs(it->startTime - t);
      if (d < best && d < 10.0) {
        best = d;
        match = &*it;
        if (d == 0) break;
      }
    }
    benchmark::DoNotOptimize(match);
  }
}

void BM_plainLoop(benchmark::State& state) {
  GXKestrelInputBuffer<GXOdometerEntry> buffer("GPS", 10.0);
  for (const auto& e : entries()) buffer.add(e);
  plainLoop(state, buffer.samples);
}
BENCHMARK(BM_plainLoop);

void BM_plainVectorLoop(benchmark::State& state) {
  const std::vector<GXOdometerEntry> samples = entries();
  plainLoop(state, samples);
}
BENCHMARK(BM_plainVectorLoop);

}  // namespace

