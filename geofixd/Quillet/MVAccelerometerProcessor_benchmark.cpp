// One 2.56 s window (256 samples at 100 per second) through the accelerometer
// processor with every spectrum consumer of the library (peak finder, the
// three feature sets, the on-body detector and its decision), beside the bare
// Kiss FFT transforms that window needs: twelve 256-point complex transforms
// (the x, y and z axes at 25, at 50 windowed and plain, and at 100), on the
// same values, in the same iterations, each side on the thread's CPU clock.
// Counters: µs per window of each side, their ratio and the median ratio.
#include <benchmark/benchmark.h>
#include <kiss_fft.h>

#include <cmath>
#include <vector>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVMotionFeatures.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/MVMotionFeaturesCycling.h"
#include "geofixd/Quillet/MVOnBodyDetector.h"
#include "geofixd/Quillet/MVPeakFinder.h"
#include "geofixd/Quillet/testing/MVWalkSignalTestSupport.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

void BM_WindowThroughTheLibraryBesideKissFft(benchmark::State& state) {
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVPeakFinder peaks;
  MVMotionFeatures features;
  MVMotionFeaturesCycling cycling;
  MVMotionFeaturesCompanion companion;
  MVOnBodyDetector detector;
  for (MVFFTProcessor* c : std::initializer_list<MVFFTProcessor*>{&peaks, &features, &cycling, &companion, &detector})
    processor.addConsumer(c);
  features.setMagnitudeBuffer(&processor.magnitudeBuffer());
  detector.setParameters(GXOnBodyNotifier_Type::Params::forParameterSet(1));

  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  kiss_fft_cpx in[256], out[256];
  std::vector<float> floorInput(256 * 12);

  // The samples are made ahead; the timed side only pushes them.
  constexpr int kPeriod = 100 * 256;
  std::vector<float> xs(kPeriod), ys(kPeriod), zs(kPeriod);
  for (int i = 0; i < kPeriod; ++i) walkSample(i, xs[size_t(i)], ys[size_t(i)], zs[size_t(i)]);
  int next = 0;
  auto push = [&](int count) {
    for (int n = 0; n < count; ++n, ++next) {
      const size_t at = size_t(next % kPeriod);
      window.x.push(xs[at]);
      window.y.push(ys[at]);
      window.z.push(zs[at]);
      window.timestamp = uint64_t(next) * 10000;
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
    sink += features.getFeatures()[5] + float(detector.processSample().status);
    const double p = plat::testing::threadCpuSeconds() - start;

    // The floor: the same axes' values as plain arrays, transformed.
    for (int a = 0; a < 3; ++a)
      for (size_t i = 0; i < 256; ++i) {
        floorInput[size_t(a) * 256 + i] = processor.axisBuffer25(a)[i];
        floorInput[size_t(3 + a) * 256 + i] = processor.axisBuffer50(a)[i];
        floorInput[size_t(6 + a) * 256 + i] = processor.axisBuffer50(a)[i];
        floorInput[size_t(9 + a) * 256 + i] = (a == 0 ? window.x : a == 1 ? window.y : window.z)[i];
      }
    start = plat::testing::threadCpuSeconds();
    for (int k = 0; k < 12; ++k) {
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
BENCHMARK(BM_WindowThroughTheLibraryBesideKissFft);

}  // namespace
