// A sample through the motion notifier to 1 and 10 callback dispatchers,
// beside its floor: the same callbacks called in a plain loop. Both sides run
// on the motion thread, timed on its CPU clock in every iteration; the
// counters give ns per sample of each side, their ratio over all iterations
// and the median of the iterations' ratios.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXMotionNotifier.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

constexpr int kSamples = 1000;

struct Sample {
  double timestamp;
  float x, y, z;
};

class BenchSensor : public GXMotionNotifier {
 public:
  BenchSensor() : GXMotionNotifier("BenchSensor", 1, false) {}
  double minimumUpdateIntervalChanged(int, double& interval) override { return interval; }
  void push(const Sample& s) { notifyClients(0, &s, sizeof s); }
};

void onSample(const Sample& s, void* info) {
  auto* sum = static_cast<double*>(info);
  *sum += s.x + s.y + s.z;
  benchmark::DoNotOptimize(*sum);
}

void BM_SampleToCallbackDispatchersBesidePlainCalls(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  BenchSensor sensor;
  double sum = 0;
  std::vector<std::unique_ptr<GXMotionNotifier::CallbackDispatcher<Sample>>> dispatchers;
  for (int i = 0; i < clients; ++i) {
    dispatchers.push_back(std::make_unique<GXMotionNotifier::CallbackDispatcher<Sample>>(&onSample, &sum));
    sensor.addDispatcher(0, dispatchers.back().get(), 0.01);
  }
  void (*volatile callback)(const Sample&, void*) = &onSample;
  double path = 0, floor = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    GXMotionCore::runSync([&] {
      Sample s{0, 0.1f, 0.2f, -1.0f};
      double start = plat::testing::threadCpuSeconds();
      for (int i = 0; i < kSamples; ++i) {
        s.timestamp = i * 0.01;
        sensor.push(s);
      }
      const double p = plat::testing::threadCpuSeconds() - start;
      start = plat::testing::threadCpuSeconds();
      for (int i = 0; i < kSamples; ++i) {
        s.timestamp = i * 0.01;
        for (int c = 0; c < clients; ++c) callback(s, &sum);
      }
      const double f = plat::testing::threadCpuSeconds() - start;
      path += p;
      floor += f;
      if (f > 0) ratios.push_back(p / f);
    });
  }
  for (auto& d : dispatchers) sensor.removeDispatcher(0, d.get());
  const double samples = static_cast<double>(state.iterations()) * kSamples;
  state.counters["notifier_ns"] = path * 1e9 / samples;
  state.counters["plain_ns"] = floor * 1e9 / samples;
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
}
BENCHMARK(BM_SampleToCallbackDispatchersBesidePlainCalls)->Arg(1)->Arg(10);

}  // namespace
