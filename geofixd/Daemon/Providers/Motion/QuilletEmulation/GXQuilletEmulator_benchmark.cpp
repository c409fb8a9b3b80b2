// One hour of a generated walk (100 accelerometer and 25 pressure samples a
// second) through the coprocessor emulator on the motion thread, without
// sleeping, beside the bare Kiss FFT transforms that hour needs: twelve
// 256-point complex transforms per 2.56 s window (the x, y and z axes at 25,
// at 50 windowed and plain, and at 100), on the same values, each side on
// the thread's CPU clock. Counters: seconds per hour of each side, their
// ratio, the windows, and the allocations per processing pass once the
// first hour has run (the emulator's own, on the motion thread).
#include <benchmark/benchmark.h>
#include <kiss_fft.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ThreadAllocations.h"

PLAT_TESTING_COUNT_THREAD_ALLOCATIONS()

namespace {

void BM_AnHourThroughTheEmulatorBesideKissFft(benchmark::State& state) {
  const mvtest::Recording walk = mvtest::generatedRecording("walking", 3600, 7, "accelerometer,pressure", 25.0);
  std::vector<GXAccelerometer::Sample> accel(walk.accel.size());
  for (size_t i = 0; i < accel.size(); ++i) {
    accel[i].timestamp = walk.accel[i].t + 1.0;
    accel[i].acceleration.x = walk.accel[i].x;
    accel[i].acceleration.y = walk.accel[i].y;
    accel[i].acceleration.z = walk.accel[i].z;
  }
  std::vector<GXPressure::Sample> pressure(walk.pressure.size());
  for (size_t i = 0; i < pressure.size(); ++i) pressure[i] = {walk.pressure[i].t + 1.0, walk.pressure[i].kPa, 20.f};

  GXQuilletEmulator emulator(nullptr, nullptr);
  long windows = 0;
  GXMotionNotifier::CallbackDispatcher<GXMotionCoprocessorInterface::OnBodyUpdate> counter(
      [](const GXMotionCoprocessorInterface::OnBodyUpdate&, void* info) { ++*static_cast<long*>(info); }, &windows);
  emulator.addDispatcher(GXMotionCoprocessorInterface::kNotificationOnBody, &counter, -1);

  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  kiss_fft_cpx in[256], out[256];
  std::vector<float> values(256);
  for (size_t i = 0; i < values.size(); ++i) values[i] = accel[i].acceleration.z;

  double path = 0, floor = 0;
  long hours = 0, passes = 0, allocations = 0;
  float sink = 0;
  for (auto _ : state) {
    long hourWindows = 0;
    long hourAllocations = 0;
    const uint64_t passesBefore = emulator.passes();
    GXMotionCore::runSync([&] {
      const long windowsBefore = windows;
      const long allocationsBefore = plat::testing::threadAllocations();
      const double start = plat::testing::threadCpuSeconds();
      size_t p = 0;
      for (size_t i = 0; i < accel.size(); ++i) {
        // Pressure in time order between the accelerometer samples.
        while (p < pressure.size() && pressure[p].timestamp <= accel[i].timestamp) emulator.onPressureData(pressure[p++]);
        emulator.onAccelerometerData(accel[i]);
      }
      path += plat::testing::threadCpuSeconds() - start;
      hourWindows = windows - windowsBefore;
      hourAllocations = plat::testing::threadAllocations() - allocationsBefore;
    });
    // The floor: twelve transforms per window of that hour.
    const double start = plat::testing::threadCpuSeconds();
    for (long w = 0; w < hourWindows; ++w)
      for (int k = 0; k < 12; ++k) {
        for (int i = 0; i < 256; ++i) in[i] = kiss_fft_cpx{values[size_t(i)] + float(k), 0.f};
        kiss_fft(cfg, in, out);
        sink += out[7].r;
      }
    floor += plat::testing::threadCpuSeconds() - start;
    // Time restarts each hour; the first hour's allocations (logs of the
    // first records, the classifier's first window) are not a pass's.
    if (hours > 0) {
      allocations += hourAllocations;
      passes += static_cast<long>(emulator.passes() - passesBefore);
    }
    ++hours;
    for (auto& s : accel) s.timestamp += 3600;
    for (auto& s : pressure) s.timestamp += 3600;
  }
  benchmark::DoNotOptimize(sink);
  kiss_fft_free(cfg);
  emulator.removeDispatcher(GXMotionCoprocessorInterface::kNotificationOnBody, &counter);
  const double h = static_cast<double>(hours);
  state.counters["emulator_s_per_hour"] = path / h;
  state.counters["kissfft_s_per_hour"] = floor / h;
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.counters["windows_per_hour"] = static_cast<double>(windows) / h;
  state.counters["allocations_per_pass"] = passes > 0 ? static_cast<double>(allocations) / static_cast<double>(passes) : 0;
}
BENCHMARK(BM_AnHourThroughTheEmulatorBesideKissFft)->Unit(benchmark::kSecond)->Iterations(3);

}  // namespace
