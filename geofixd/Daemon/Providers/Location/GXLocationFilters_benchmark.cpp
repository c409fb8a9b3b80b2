// Cost of the per-fix filter work: one dual-mode Kalman update and one
// integrity judgement against a full motion history.
#include <benchmark/benchmark.h>

#include "geofixd/Daemon/Providers/Location/GXDualModeKalmanFilter.h"
#include "geofixd/Daemon/Providers/Location/GXIntegrityMonitor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

namespace {

constexpr double kT0 = 700000000.0;

GXClientLocation makeFix(int32_t type, double latitude, double hacc, double timestamp) {
  GXClientLocation fix;
  fix.type = type;
  fix.coordinate = {latitude, 8.5};
  fix.horizontalAccuracy = hacc;
  fix.timestamp = timestamp;
  fix.confidence = 70;
  return fix;
}

void BM_DualModeKalmanUpdate(benchmark::State& state) {
  GXDualModeKalmanFilter kf;
  double t = kT0;
  GXClientLocation out;
  kf.update(makeFix(kGXLocationTypeWiFi, 47.0, 50, t), out);
  kf.updateMotion(t + 0.5, GXMotionActivity::kTypeWalking, GXMotionActivity::kConfidenceHigh);
  int i = 0;
  for (auto _ : state) {
    t += 1;
    const double wobble = (i++ % 5) * 1e-5;
    benchmark::DoNotOptimize(kf.update(makeFix(kGXLocationTypeWiFi, 47.0 + wobble, 50, t), out));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DualModeKalmanUpdate);

void BM_IntegrityUpdateFullMotionHistory(benchmark::State& state) {
  GXIntegrityMonitor im;
  const int32_t types[] = {GXMotionActivity::kTypeWalking, GXMotionActivity::kTypeStatic,
                           GXMotionActivity::kTypeDriving, GXMotionActivity::kTypeRunning};
  for (int i = 0; i < 300; ++i) im.updateMotion(kT0 - 3000 + i * 10, types[i % 4], 2);
  GXClientLocation gps = makeFix(kGXLocationTypeGPS, 47.0, 10, kT0 - 600);
  im.updateIM(gps);
  GXClientLocation cell = makeFix(kGXLocationTypeCell, 47.001, 1000, kT0 - 300);
  im.updateIM(cell);
  double t = kT0;
  for (auto _ : state) {
    t += 0.001;
    GXClientLocation wifi = makeFix(kGXLocationTypeWiFi, 47.0005, 40, t);
    benchmark::DoNotOptimize(im.updateIM(wifi));
    benchmark::DoNotOptimize(wifi);
  }
}
BENCHMARK(BM_IntegrityUpdateFullMotionHistory);

}  // namespace
