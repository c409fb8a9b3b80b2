// A batch of 180 fixes (three minutes at a fix a second) handed to the
// companion odometer as one OdometerBuffered notification, through to the
// Odometer entries it publishes to one registered client, beside the floor:
// a plain loop building the same 180 entries with the same 10-s speed window
// into a vector. Both sides run in the notifier's silo and are timed on the
// thread's CPU clock in every iteration (the client's deliveries run after
// the timed part, in the silo, and are not counted); "ratio" is the
// notifier's time over the floor's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifierCompanion.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

namespace LP = GXLocationProvider_Type;
namespace Type = GXOdometerNotifier_Type;
constexpr int32_t kFixes = 180;

std::shared_ptr<GXBatchedLocations> walk(double start) {
  auto batch = std::make_shared<GXBatchedLocations>(kFixes);
  for (int32_t i = 0; i < kFixes; ++i) {
    GXClientLocation& l = batch->locations()[i];
    l.timestamp = start + i;
    l.speed = 1.3 + 0.2 * std::sin(i * 0.1);
    l.speedAccuracy = 0.3;
    l.altitude = 30;
    l.type = 1;
    GXClientLocationPrivate& p = batch->privateLocations()[i];
    p.odometer = 1.4 * i;
    p.deltaDistance = 1.4;
    p.deltaDistanceAccuracy = 0.5;
    p.timestampGps = 1.3e9 + i;
  }
  return batch;
}

// The floor: the entries built plainly, with the same window rule.
void buildPlainly(const GXBatchedLocations& batch, std::deque<GXOdometerEntry>& window,
                  std::vector<GXOdometerEntry>& out) {
  out.clear();
  for (int32_t i = 0; i < batch.count(); ++i) {
    const GXClientLocation& l = batch.locations()[i];
    const GXClientLocationPrivate& p = batch.privateLocations()[i];
    GXOdometerEntry e;
    e.startTime = l.timestamp;
    e.deltaDistance = p.deltaDistance;
    e.deltaDistanceAccuracy = p.deltaDistanceAccuracy;
    e.odometer = p.odometer;
    e.timestampGps = p.timestampGps;
    e.gpsAltitude = l.altitude;
    e.rawSpeed = l.speed;
    e.gpsSpeed = l.speed;
    e.gpsSpeedAccuracy = l.speedAccuracy;
    window.push_back(e);
    while (std::fabs(window.front().startTime - e.startTime) > 10.0) window.pop_front();
    double sum = 0;
    int n = 0;
    for (const GXOdometerEntry& w : window) {
      if (w.gpsSpeed < 0) continue;
      sum += w.gpsSpeed;
      ++n;
    }
    const double mean = n ? sum / n : 0;
    e.gpsSpeed = mean < 0.45 ? 0 : mean;
    out.push_back(e);
  }
}

void BM_BatchToPublishedEntriesBesidePlainLoop(benchmark::State& state) {
  plat::testing::ScopedPlatformRoot root;
  GXDaemonServices::registerClasses();
  auto silo = GXDispatchSilo::create("GXOdometerNotifierBenchmarkSilo");
  std::unique_ptr<GXOdometerNotifierCompanion> notifier;
  std::unique_ptr<Type::Client> client;
  size_t delivered = 0;
  silo->sync([&] {
    notifier = std::make_unique<GXOdometerNotifierCompanion>(silo, nullptr);
    client = std::make_unique<Type::Client>(
        notifier.get(), silo, [&](int32_t, const Type::Notification&, const Type::NotificationData&, void*) { ++delivered; },
        nullptr);
    client->registerForNotification(Type::kNotificationOdometer);
  });
  silo->sync([] {});
  double start = 1e8;
  std::deque<GXOdometerEntry> window;
  std::vector<GXOdometerEntry> plain;
  plain.reserve(kFixes);
  double notifierSeconds = 0, floorSeconds = 0;
  std::vector<double> ratios;
  uint64_t turn = 0;
  for (auto _ : state) {
    LP::NotificationData data;
    data.batchedLocations = walk(start);
    start += kFixes;
    silo->sync([&] {
      // Whichever goes first meets the fresh batch outside the cache: they
      // take turns.
      const bool floorFirst = (++turn % 2) == 0;
      double notifierTime = 0, floorTime = 0;
      const auto timeNotifier = [&] {
        const double a = plat::testing::threadCpuSeconds();
        notifier->onLocationNotification(LP::kNotificationOdometerBuffered, data);
        notifierTime = plat::testing::threadCpuSeconds() - a;
      };
      const auto timeFloor = [&] {
        const double a = plat::testing::threadCpuSeconds();
        buildPlainly(*data.batchedLocations, window, plain);
        floorTime = plat::testing::threadCpuSeconds() - a;
        benchmark::DoNotOptimize(plain.data());
      };
      if (floorFirst) {
        timeFloor();
        timeNotifier();
      } else {
        timeNotifier();
        timeFloor();
      }
      notifierSeconds += notifierTime;
      floorSeconds += floorTime;
      ratios.push_back(notifierTime / std::max(floorTime, 1e-9));
    });
  }
  silo->sync([] {});
  const double n = static_cast<double>(state.iterations());
  state.counters["notifier_us"] = notifierSeconds / n * 1e6;
  state.counters["floor_us"] = floorSeconds / n * 1e6;
  state.counters["ratio"] = floorSeconds > 0 ? notifierSeconds / floorSeconds : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
  state.counters["delivered_per_batch"] = static_cast<double>(delivered) / n;
  silo->sync([&] {
    client.reset();
    notifier.reset();
  });
}

BENCHMARK(BM_BatchToPublishedEntriesBesidePlainLoop)->Iterations(2000);

}  // namespace
