// The accelerometer motion classifier over a steady carried-device stream,
// beside two floors in the same run: the bare Kiss FFT transforms its windows
// need (two 256-point forward transforms per 256 samples), once on one
// configuration kept for the run ("kept") and once with a configuration built
// and released per transform as the classifier does ("per_call"). Each
// iteration feeds one window's worth of samples (5.12 s) and runs both floors;
// every side is reported per second of samples, so each ratio is the
// classifier's time over that floor's. The second benchmark sets the
// classifier's transform beside the same transform on a kept configuration.
// Each side is timed on the thread's CPU clock.
#include <benchmark/benchmark.h>
#include <kiss_fft.h>
#include <stdlib.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionCalc.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/testing/BenchmarkTiming.h"

namespace {

// Tier files that read the features through a full transform row and score
// walking: the whole classification path runs on every window.
void writeTier(const std::string& path, const char* names, const char* factors) {
  std::ofstream out(path);
  out << "4,1,30\n" << names << "\n0\n0\n0\n0\n1\n1\n1\n1\n" << factors << "\n";
  for (int i = 0; i < 30; ++i) out << "1e-12" << (i < 29 ? "," : "\n");
}

struct Stream {
  std::vector<float> x, y, z;
  explicit Stream(int n) {
    for (int j = 0; j < n; ++j) {
      const double t = j / 50.0;
      const double tilt = (30 + 12 * std::sin(2 * M_PI * 0.7 * t)) * M_PI / 180;
      const double g = 1 + 0.25 * std::sin(2 * M_PI * 1.9 * t);
      x.push_back(static_cast<float>(g * std::sin(tilt) * 0.8));
      y.push_back(static_cast<float>(g * std::sin(tilt) * 0.6));
      z.push_back(static_cast<float>(-g * std::cos(tilt)));
    }
  }
};

void BM_MotionCalcBesideKissFft(benchmark::State& state) {
  char pattern[] = "/tmp/gx-motion-calc-bench.XXXXXX";
  const std::string dir = mkdtemp(pattern);
  writeTier(dir + "/FilterTier1.csv", "Running,Walking,DrivingMounted,Lower", "0,1,0,0");
  writeTier(dir + "/FilterTier2.csv", "WalkingSlow,VehicularInHand,DrivingOther,SemiStationary", "0,0,0,1");
  GXMotionCalc calc(dir);
  calc.reset();
  const Stream stream(256 * 64);
  double t = 10;
  size_t next = 0;
  auto window = [&] {
    for (int j = 0; j < 256; ++j, ++next, t += 0.02) {
      const size_t i = next % stream.x.size();
      calc.accelerometerInput(stream.x[i], stream.y[i], stream.z[i], t, 7e8 + t);
    }
  };
  for (int w = 0; w < 8; ++w) window();  // into steady walking

  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  std::vector<kiss_fft_cpx> mag(256), tilt(256), out(256);
  for (int j = 0; j < 256; ++j) {
    mag[static_cast<size_t>(j)] = {std::sqrt(stream.x[static_cast<size_t>(j)] * stream.x[static_cast<size_t>(j)] +
                                             stream.z[static_cast<size_t>(j)] * stream.z[static_cast<size_t>(j)]),
                                   0.f};
    tilt[static_cast<size_t>(j)] = {static_cast<float>(30 + j % 7), 0.f};
  }
  double calcSeconds = 0, keptSeconds = 0, perCallSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double a = plat::testing::threadCpuSeconds();
    window();
    const double b = plat::testing::threadCpuSeconds();
    kiss_fft(cfg, mag.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    kiss_fft(cfg, tilt.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    const double c = plat::testing::threadCpuSeconds();
    for (kiss_fft_cpx* in : {mag.data(), tilt.data()}) {
      kiss_fft_cfg once = kiss_fft_alloc(256, 0, nullptr, nullptr);
      kiss_fft(once, in, out.data());
      benchmark::DoNotOptimize(out.data());
      kiss_fft_free(once);
    }
    const double d = plat::testing::threadCpuSeconds();
    calcSeconds += b - a;
    keptSeconds += c - b;
    perCallSeconds += d - c;
    ratios.push_back((b - a) / std::max(c - b, 1e-9));
  }
  kiss_fft_free(cfg);
  std::filesystem::remove_all(dir);
  const double seconds = static_cast<double>(state.iterations()) * 5.12;
  state.counters["calc_ns_per_s"] = calcSeconds / seconds * 1e9;
  state.counters["kept_ns_per_s"] = keptSeconds / seconds * 1e9;
  state.counters["per_call_ns_per_s"] = perCallSeconds / seconds * 1e9;
  state.counters["ratio_kept"] = keptSeconds > 0 ? calcSeconds / keptSeconds : 0;
  state.counters["median_ratio_kept"] = plat::testing::medianOf(ratios);
  state.counters["ratio_per_call"] = perCallSeconds > 0 ? calcSeconds / perCallSeconds : 0;
  state.counters["walking"] = calc.getMotionState().type == 4 ? 1 : 0;
}
BENCHMARK(BM_MotionCalcBesideKissFft)->Iterations(2000);

void BM_PerCallConfigurationBesideKeptConfiguration(benchmark::State& state) {
  std::vector<std::complex<float>> data(256), kept(256);
  std::vector<kiss_fft_cpx> out(256);
  for (int j = 0; j < 256; ++j) data[static_cast<size_t>(j)] = {static_cast<float>(std::cos(j * 0.3)), 0.f};
  kiss_fft_cfg cfg = kiss_fft_alloc(256, 0, nullptr, nullptr);
  double perCallSeconds = 0, keptSeconds = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    kept = data;
    std::vector<std::complex<float>> work = data;
    const double a = plat::testing::threadCpuSeconds();
    GXMotionCalc::_static_fft_inplace_common(work.data(), 256, false);
    benchmark::DoNotOptimize(work.data());
    const double b = plat::testing::threadCpuSeconds();
    // The same transform in place on a configuration kept for the run.
    kiss_fft(cfg, reinterpret_cast<kiss_fft_cpx*>(kept.data()), out.data());
    std::copy(out.begin(), out.end(), reinterpret_cast<kiss_fft_cpx*>(kept.data()));
    benchmark::DoNotOptimize(kept.data());
    const double c = plat::testing::threadCpuSeconds();
    perCallSeconds += b - a;
    keptSeconds += c - b;
    ratios.push_back((b - a) / std::max(c - b, 1e-9));
  }
  kiss_fft_free(cfg);
  const double n = static_cast<double>(state.iterations());
  state.counters["per_call_ns"] = perCallSeconds / n * 1e9;
  state.counters["kept_ns"] = keptSeconds / n * 1e9;
  state.counters["ratio"] = keptSeconds > 0 ? perCallSeconds / keptSeconds : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
}
BENCHMARK(BM_PerCallConfigurationBesideKeptConfiguration)->Iterations(20000);

}  // namespace
