// One classification window (256 samples at 100 per second, 2.56 s) through
// the motion classifier as the emulation drives it (eight processing steps,
// each with the detection step, then the window's statistics, features and
// classification), beside its floor: the same samples through a second
// processor and feature set alone, in the same iterations, each side on the
// thread's CPU clock. Counters: µs per window of each side, their ratio and
// the median ratio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/MVMotionClassifier.h"
#include "geofixd/Quillet/MVMotionFeaturesCompanion.h"
#include "geofixd/Quillet/testing/MVWalkSignalTestSupport.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

struct Side {
  MVAccelWindow window;
  MVAccelerometerProcessor processor{&window};
  MVMotionFeaturesCompanion features;
  Side() { processor.addConsumer(&features); }
};

void BM_WindowThroughTheMotionClassifierBesideItsFeatures(benchmark::State& state) {
  Side path, floorSide;
  MVMotionClassifier classifier(&path.processor);
  classifier.setFeatures(&path.features);
  constexpr int kPeriod = 100 * 256;
  std::vector<float> xs(kPeriod), ys(kPeriod), zs(kPeriod);
  for (int i = 0; i < kPeriod; ++i) walkSample(i, xs[size_t(i)], ys[size_t(i)], zs[size_t(i)]);
  int next = 0;
  // Pushes one window into a side, with a processing step every 32 samples
  // (and the classifier's detection step on the path), then the window.
  auto window = [&](Side& s, MVMotionClassifier* c, int first) {
    bool moving = false;
    for (int n = 0; n < 256; ++n) {
      const size_t at = size_t((first + n) % kPeriod);
      s.window.x.push(xs[at]);
      s.window.y.push(ys[at]);
      s.window.z.push(zs[at]);
      s.window.timestamp = uint64_t(first + n) * 10000;
      if ((n + 1) % 32 == 0) {
        s.processor.computeAccelerationStatistics();
        if (c != nullptr) moving = c->detectMovingOrStatic();
      }
    }
    s.processor.computeRotationStatistics();
    s.processor.computeFrequencyFeatures();
    s.processor.clearSampleCounter();
    if (c != nullptr && moving && s.features.hasFeatures()) c->classify();
  };
  for (int w = 0; w < 4; ++w, next += 256) {  // every buffer full
    window(path, &classifier, next);
    window(floorSide, nullptr, next);
  }
  double pathTime = 0, floorTime = 0;
  std::vector<double> ratios;
  float sink = 0;
  for (auto _ : state) {
    double start = plat::testing::threadCpuSeconds();
    window(path, &classifier, next);
    sink += float(classifier.motionState().type);
    const double p = plat::testing::threadCpuSeconds() - start;
    start = plat::testing::threadCpuSeconds();
    window(floorSide, nullptr, next);
    sink += floorSide.features.getFeatures()[3];
    const double f = plat::testing::threadCpuSeconds() - start;
    next += 256;
    pathTime += p;
    floorTime += f;
    if (f > 0) ratios.push_back(p / f);
  }
  benchmark::DoNotOptimize(sink);
  const double windows = static_cast<double>(state.iterations());
  state.counters["classifier_us"] = pathTime * 1e6 / windows;
  state.counters["features_us"] = floorTime * 1e6 / windows;
  state.counters["ratio"] = floorTime > 0 ? pathTime / floorTime : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
}
BENCHMARK(BM_WindowThroughTheMotionClassifierBesideItsFeatures);

}  // namespace
