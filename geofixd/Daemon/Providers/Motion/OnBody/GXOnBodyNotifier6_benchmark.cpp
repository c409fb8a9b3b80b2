// One hour of a generated walk (100 accelerometer samples a second, as the
// notifier subscribes them) through the on-body notifier's full-rate batches
// in its silo, beside the bare library calls the same hour needs: the window
// filled with the same samples, the accelerometer processor's spectra and the
// detector's decision per 2.56 s window. Each side on the thread's CPU clock;
// counters: seconds per hour of each side, their ratio and the windows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier6.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

void BM_AnHourThroughTheOnBodyNotifierBesideTheBareDetector(benchmark::State& state) {
  const std::vector<mvtest::AccelSample> walk = mvtest::generatedAccelerometer("walking", 3600, 7);
  std::vector<GXAccelerometer::Sample> accel(walk.size());
  for (size_t i = 0; i < accel.size(); ++i) {
    accel[i].timestamp = walk[i].t + 1.0;
    accel[i].acceleration.x = walk[i].x;
    accel[i].acceleration.y = walk[i].y;
    accel[i].acceleration.z = walk[i].z;
  }
  const size_t batch = GXOnBodyNotifier6::kBatchSize;
  const size_t windows = accel.size() / batch;

  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXOnBodyNotifierBenchmarkSilo");
  std::unique_ptr<GXOnBodyNotifier6> notifier;
  // No accelerometer: the batches are handed in directly, as the dispatcher does.
  silo->sync([&] { notifier = std::make_unique<GXOnBodyNotifier6>(silo, nullptr); });

  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVOnBodyDetector detector;
  processor.addConsumer(&detector);
  detector.setParameters(GXOnBodyNotifier_Type::Params());

  double path = 0, floor = 0;
  long hours = 0;
  int32_t sink = 0;
  for (auto _ : state) {
    silo->sync([&] {
      const double start = plat::testing::threadCpuSeconds();
      for (size_t w = 0; w < windows; ++w) notifier->onAccelerometerData(&accel[w * batch], batch);
      path += plat::testing::threadCpuSeconds() - start;
    });
    const double start = plat::testing::threadCpuSeconds();
    detector.reset();
    for (size_t w = 0; w < windows; ++w) {
      for (size_t i = w * batch; i < (w + 1) * batch; ++i) {
        window.x.push(accel[i].acceleration.x);
        window.y.push(accel[i].acceleration.y);
        window.z.push(accel[i].acceleration.z);
      }
      window.timestamp = static_cast<uint64_t>(accel[(w + 1) * batch - 1].timestamp * 1e6);
      processor.computeFrequencyFeatures();
      sink += detector.processSample().status;
    }
    floor += plat::testing::threadCpuSeconds() - start;
    ++hours;
    for (auto& s : accel) s.timestamp += 3600;
  }
  benchmark::DoNotOptimize(sink);
  silo->sync([&] { notifier.reset(); });
  const double h = static_cast<double>(hours);
  state.counters["notifier_s_per_hour"] = path / h;
  state.counters["detector_s_per_hour"] = floor / h;
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.counters["windows_per_hour"] = static_cast<double>(windows);
}
BENCHMARK(BM_AnHourThroughTheOnBodyNotifierBesideTheBareDetector)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
