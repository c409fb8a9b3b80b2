// One step report through the step-count service (calibration, the fusion
// with the GPS odometer, the aggregator, the history's store, the stored row
// posted back, published to a listener and logged) against the history's
// store of the same report alone, on the same file in the same run. Both
// start from 80 minutes of walking: the fusion's step buffer and its odometer
// source are full (a report every 2.56 s, a fix every second, as long as
// the sources keep them) and both histories hold the same rows. Compare the
// two times: the service should cost at most twice the store.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelSourceFromNotifier.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier_Type.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/TempPattern.h"

namespace {

constexpr double kBuffered = 4800;         // s: what the sources keep
constexpr double kReportInterval = 2.56;  // s between coprocessor reports
constexpr double kWalkingSpeed = 1.4;     // m/s

void freshRoot() {
  static const bool done = [] {
    std::string pattern = plat::testing::tempPattern("gx_step_notifier_bench_XXXXXX");
    std::string root = mkdtemp(pattern.data());
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    plat::Keybag::setLockState(plat::Keybag::kUnlocked);
    // The odometer service is known but not offered: its fixes are handed to
    // the fusion's source directly, as its notifications would hand them.
    static GXIntersiloServiceClass cls;  // the registry keeps its address
    cls.name = GXOdometerNotifier_Type::kServiceName;
    GXIntersiloServiceClass::registerClass(cls);
    // Timing the path, not the log.
    GXMotionCore::getSettings()->set("StepCountingDetailedLogging", false);
    return true;
  }();
  (void)done;
}

GXStepCountEntry report(uint32_t count, double start) {
  GXStepCountEntry r;
  r.startTime = start;
  r.timestamp = start - 1000;
  r.count = count;
  r.rawDistance = 0.75;
  r.currentPace = 0.5 + (count % 7) * 0.01;
  r.activeTime = count * 0.5;
  return r;
}

// A fix a second while walking, with step accuracies the quality classifier
// grades best, up to a time.
struct Satellites {
  double next = 0;
  double odometer = 0;
  unsigned n = 0;

  void fill(GXKestrelInput<GXOdometerEntry>& source, double until) {
    for (; next <= until; next += 1, ++n) {
      GXOdometerEntry e;
      e.startTime = next;
      e.deltaDistance = kWalkingSpeed;
      e.deltaDistanceAccuracy = 0.2 + 0.003 * ((n * 37) % 100);
      e.gpsSpeed = e.rawSpeed = kWalkingSpeed + 0.01 * (n % 5);
      e.gpsSpeedAccuracy = 0.5;
      e.odometer = odometer += kWalkingSpeed;
      e.timestampGps = 1.4e9 + next;
      source.add(e);
    }
  }
};

void BM_ServiceReportToPublishedRecord(benchmark::State& state) {
  freshRoot();
  auto silo = GXDispatchSilo::create("GXStepCountNotifierBenchSilo");
  // A client bound to the notifier itself listens in its silo.
  auto listener = silo;
  std::unique_ptr<GXStepCountNotifier> notifier;
  std::unique_ptr<GXStepCountNotifier_Type::Client> client;
  struct Counts {
    std::atomic<int> published{0};
    std::atomic<int> fromGps{0};
  } counts;
  silo->sync([&] {
    notifier = std::make_unique<GXStepCountNotifier>(silo, nullptr);
    notifier->recorderDb()->deleteAllRecords();
  });
  listener->sync([&] {
    client = std::make_unique<GXStepCountNotifier_Type::Client>(
        notifier.get(), listener,
        [](int32_t, const GXStepCountNotifier_Type::Notification&, const GXStepCountNotifier_Type::NotificationData& d,
           void* context) {
          auto* c = static_cast<Counts*>(context);
          c->published.fetch_add(1);
          if (d.entry.isOdometerDistance) c->fromGps.fetch_add(1);
        },
        &counts);
    client->registerForNotification(GXStepCountNotifier_Type::kNotificationStepCountUpdate);
  });
  uint32_t count = 0;
  double start = GXCommonGetCurrentReferenceTime() - kBuffered;
  Satellites gps{start, 0, 0};
  auto step = [&] {
    start += kReportInterval;
    auto batch = std::make_shared<const std::vector<GXStepCountEntry>>(1, report(count += 3, start));
    silo->async([&, batch] {
      // The fixes of the last seconds arrive before the report that needs them.
      gps.fill(notifier->odometerSource(), start + 2);
      notifier->update(batch);
    });
    // The report fused, stored, its row posted back and published.
    silo->sync([] {});
    silo->sync([] {});
  };
  // 80 minutes of walking fill the buffers (and the history).
  while (start < GXCommonGetCurrentReferenceTime()) step();
  size_t odometerSamples = 0;
  silo->sync([&] { odometerSamples = notifier->odometerSource().samples.size(); });
  const int warmPublished = counts.published.load();
  const int warmFromGps = counts.fromGps.load();
  for (auto _ : state) step();
  state.counters["odometerSamples"] = static_cast<double>(odometerSamples);
  state.counters["published"] = counts.published.load() - warmPublished;
  state.counters["fromGps"] = counts.fromGps.load() - warmFromGps;
  listener->sync([&] { client.reset(); });
  silo->sync([&] { notifier.reset(); });
}
BENCHMARK(BM_ServiceReportToPublishedRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HistoryStoreAlone(benchmark::State& state) {
  freshRoot();
  auto db = std::make_shared<GXStepCountRecorderDb>(false);
  db->deleteAllRecords();
  uint32_t count = 0;
  double start = GXCommonGetCurrentReferenceTime() - kBuffered;
  // The same 80 minutes of rows first.
  while (start < GXCommonGetCurrentReferenceTime()) db->storeRecord(report(count += 3, start += kReportInterval));
  for (auto _ : state) db->storeRecord(report(count += 3, start += kReportInterval));
}
BENCHMARK(BM_HistoryStoreAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
