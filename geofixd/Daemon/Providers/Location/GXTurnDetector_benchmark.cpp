// Cost of one compass sample in the turn detector (its owner calls it 40
// times a second) beside its floor: the three median-filter insertions that
// the detector makes for the same sample.
#include <benchmark/benchmark.h>

#include <cmath>

#include "geofixd/Daemon/Providers/Location/GXTurnDetector.h"
#include "geofixd/Shared/GXMedianFilter.h"

namespace {

constexpr int kWindow = 40;

float field(int i, float phase) { return 40.f * std::sin(static_cast<float>(i % 628) * 0.01f + phase); }

void BM_TurnDetectorAddSample(benchmark::State& state) {
  GXTurnDetector detector;
  detector.configure(kWindow);
  int i = 0;
  for (; i < 4 * kWindow; ++i) detector.addSample(field(i, 0), field(i, 1), field(i, 2));
  for (auto _ : state) {
    detector.addSample(field(i, 0), field(i, 1), field(i, 2));
    ++i;
    benchmark::DoNotOptimize(detector.fTurnState);
  }
}
BENCHMARK(BM_TurnDetectorAddSample);

void BM_ThreeMedianFilterAddSamples(benchmark::State& state) {
  GXMedianFilter<float> median[3] = {GXMedianFilter<float>(4 * kWindow), GXMedianFilter<float>(4 * kWindow),
                                     GXMedianFilter<float>(4 * kWindow)};
  int i = 0;
  for (; i < 4 * kWindow; ++i) {
    for (int a = 0; a < 3; ++a) median[a].addSample(field(i, static_cast<float>(a)));
  }
  for (auto _ : state) {
    for (int a = 0; a < 3; ++a) median[a].addSample(field(i, static_cast<float>(a)));
    ++i;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ThreeMedianFilterAddSamples);

}  // namespace
