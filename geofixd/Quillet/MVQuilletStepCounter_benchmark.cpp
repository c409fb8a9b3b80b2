// One 2.56 s window (256 samples at 100 per second) through the accelerometer
// processor with the peak finder, the stride classifier and the step
// frequency estimator, then the step counter's epoch, both step frequency
// estimates and the flights counter's 64 pressure samples and processing
// step, beside the bare Kiss FFT transforms that window needs: nine
// 256-point complex transforms (the x, y and z axes at 25, 50 and 100, all
// unwindowed), on the same values, in the same iterations, each side on the
// thread's CPU clock. Counters: µs per window of each side, their ratio and
// the median ratio.
#include <benchmark/benchmark.h>
#include <kiss_fft.h>

#include <cmath>
#include <vector>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVFlightsCounter.h"
#include "geofixd/Quillet/MVKestrelStepFrequencyEstimator.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/MVQuilletStepCounter.h"
#include "geofixd/Quillet/MVStrideFeatures.h"
#include "geofixd/Quillet/testing/MVWalkSignalTestSupport.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

void BM_StepWindowBesideKissFft(benchmark::State& state) {
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVPeakFinder peaks;
  MVStrideFeatures stride;
  MVKestrelStepFrequencyEstimator cadence;
  for (MVFFTProcessor* c : std::initializer_list<MVFFTProcessor*>{&peaks, &stride, &cadence}) processor.addConsumer(c);
  MVQuilletStepCounter counter(&processor);
  counter.fPeakFinder = &peaks;
  counter.fStrideFeatures = &stride;
  MVFlightsCounter flights;
  flights.requestReset(true);
  flights.reset();

  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  kiss_fft_cpx in[256], out[256];
  std::vector<float> floorInput(256 * 9);

  constexpr int kPeriod = 100 * 256;
  std::vector<float> xs(kPeriod), ys(kPeriod), zs(kPeriod), pressures(kPeriod);
  for (int i = 0; i < kPeriod; ++i) {
    walkSample(i, xs[size_t(i)], ys[size_t(i)], zs[size_t(i)]);
    pressures[size_t(i)] = float(101325.0 - 36.0 * std::sin(i / 100.0 * 2 * M_PI / 60.0));
  }
  int next = 0;
  auto push = [&](int count) {
    for (int n = 0; n < count; ++n, ++next) {
      const size_t at = size_t(next % kPeriod);
      window.x.push(xs[at]);
      window.y.push(ys[at]);
      window.z.push(zs[at]);
      window.timestamp = uint64_t(next) * 10000;
      if (next % 4 == 0) flights.addPressureSample(pressures[at]);
      if ((n + 1) % 32 == 0) processor.computeAccelerationStatistics();
    }
  };
  push(1024);  // every window full
  double path = 0, floor = 0;
  std::vector<double> ratios;
  float sink = 0;
  for (auto _ : state) {
    double start = plat::testing::threadCpuSeconds();
    push(256);
    processor.computeRotationStatistics();
    processor.computeFrequencyFeatures();
    processor.clearSampleCounter();
    counter.onSensorRateChange(10000);
    counter.update();
    float hz = 0, range = 0;
    cadence.estimateFromZeroCrossings(processor.axisBuffer25(0), hz, range, 1.3f, 0.f);
    sink += hz + range + cadence.estimateFromPeaks(peaks.peaks(25, 3), kMVPeakCount);
    flights.processSample(int32_t(counter.fStepCount), 0, pressures[size_t(next % kPeriod)]);
    sink += counter.fNewDistance + float(flights.getFloorsAscended());
    const double p = plat::testing::threadCpuSeconds() - start;

    for (int a = 0; a < 3; ++a)
      for (size_t i = 0; i < 256; ++i) {
        floorInput[size_t(a) * 256 + i] = processor.axisBuffer25(a)[i];
        floorInput[size_t(3 + a) * 256 + i] = processor.axisBuffer50(a)[i];
        floorInput[size_t(6 + a) * 256 + i] = (a == 0 ? window.x : a == 1 ? window.y : window.z)[i];
      }
    start = plat::testing::threadCpuSeconds();
    for (int k = 0; k < 9; ++k) {
      for (int i = 0; i < 256; ++i) in[i] = kiss_fft_cpx{floorInput[size_t(k) * 256 + size_t(i)], 0.f};
      kiss_fft(cfg, in, out);
      sink += out[7].r;
    }
    const double f = plat::testing::threadCpuSeconds() - start;
    path += p;
    floor += f;
    if (f > 0) ratios.push_back(p / f);
  }
  benchmark::DoNotOptimize(sink);
  kiss_fft_free(cfg);
  const double windows = static_cast<double>(state.iterations());
  state.counters["library_us"] = path * 1e6 / windows;
  state.counters["kissfft_us"] = floor * 1e6 / windows;
  state.counters["ratio"] = floor > 0 ? path / floor : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
}
BENCHMARK(BM_StepWindowBesideKissFft);

}  // namespace
