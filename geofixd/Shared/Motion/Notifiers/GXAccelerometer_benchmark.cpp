// A sample through the accelerometer notifier (its sensor callback, the
// logging check and the delivery) to 1 and 10 callback dispatchers, beside
// its floor: the same callbacks called in a plain loop. Both sides run on the
// motion thread, timed on its CPU clock in every iteration; the counters give
// ns per sample of each side, their ratio over all iterations and the median
// of the iterations' ratios.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/GXSensorInterface.h"
#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

constexpr int kSamples = 1000;

void onSample(const GXAccelerometer::Sample& s, void* info) {
  auto* sum = static_cast<double*>(info);
  *sum += s.acceleration.x + s.acceleration.y + s.acceleration.z;
  benchmark::DoNotOptimize(*sum);
}

void BM_AccelerometerSampleToCallbackDispatchersBesidePlainCalls(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  // The base interface: no sensor behind it, so only the notifier's path is timed.
  GXSensorInterface sensors;
  GXAccelerometer accel(&sensors);
  double sum = 0;
  std::vector<std::unique_ptr<GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample>>> dispatchers;
  for (int i = 0; i < clients; ++i) {
    dispatchers.push_back(
        std::make_unique<GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample>>(&onSample, &sum));
    accel.addDispatcher(0, dispatchers.back().get(), 0.01);
  }
  void (*volatile callback)(const GXAccelerometer::Sample&, void*) = &onSample;
  GXSensorInterface::AccelerometerCallback volatile data = &GXAccelerometer::onAccelerometerData;
  double path = 0, floor = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    GXMotionCore::runSync([&] {
      GXMotionTypeAcceleration a;
      a.x = 0.1f;
      a.y = 0.2f;
      a.z = -1.0f;
      GXMotionTypeTimestamp t = 0;
      double start = plat::testing::threadCpuSeconds();
      for (int i = 0; i < kSamples; ++i) {
        t = i * 0.01;
        data(&accel, a, &t);
      }
      const double p = plat::testing::threadCpuSeconds() - start;
      start = plat::testing::threadCpuSeconds();
      for (int i = 0; i < kSamples; ++i) {
        const GXAccelerometer::Sample s{i * 0.01, a};
        for (int c = 0; c < clients; ++c) callback(s, &sum);
      }
      const double f = plat::testing::threadCpuSeconds() - start;
      path += p;
      floor += f;
      if (f > 0) ratios.push_back(p / f);
    });
  }
  for (auto& d : dispatchers) accel.removeDispatcher(0, d.get());
  const double samples = static_cast<double>(state.iterations()) * kSamples;
  state.counters["notifier_ns"] = path * 1e9 / samples;
  state.counters["plain_ns"] = floor * 1e9 / samples;
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
}
BENCHMARK(BM_AccelerometerSampleToCallbackDispatchersBesidePlainCalls)->Arg(1)->Arg(10);

}  // namespace
