// One step report through the step-count service (calibration, the
// aggregator, the history's store, the stored row posted back, published to a
// listener and logged) against the history's store of the same
// report alone, on the same file in the same run. Compare the two times: the
// service should cost at most twice the store.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerNotifier_Type.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountNotifier.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountRecorderDb.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/keybag/Keybag.h"
#include "platform/testing/TempPattern.h"

namespace {

void freshRoot() {
  static const bool done = [] {
    std::string pattern = plat::testing::tempPattern("gx_step_notifier_bench_XXXXXX");
    std::string root = mkdtemp(pattern.data());
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    plat::Keybag::setLockState(plat::Keybag::kUnlocked);
    // The odometer service is known but not offered: the fusion keeps the
    // pedometer's distance.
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

void BM_ServiceReportToPublishedRecord(benchmark::State& state) {
  freshRoot();
  auto silo = GXDispatchSilo::create("GXStepCountNotifierBenchSilo");
  // A client bound to the notifier itself listens in its silo.
  auto listener = silo;
  std::unique_ptr<GXStepCountNotifier> notifier;
  std::unique_ptr<GXStepCountNotifier_Type::Client> client;
  std::atomic<int> published{0};
  silo->sync([&] {
    notifier = std::make_unique<GXStepCountNotifier>(silo, nullptr);
    notifier->recorderDb()->deleteAllRecords();
  });
  listener->sync([&] {
    client = std::make_unique<GXStepCountNotifier_Type::Client>(
        notifier.get(), listener,
        [](int32_t, const GXStepCountNotifier_Type::Notification&, const GXStepCountNotifier_Type::NotificationData&,
           void* context) { static_cast<std::atomic<int>*>(context)->fetch_add(1); },
        &published);
    client->registerForNotification(GXStepCountNotifier_Type::kNotificationStepCountUpdate);
  });
  uint32_t count = 0;
  double start = GXCommonGetCurrentReferenceTime();
  for (auto _ : state) {
    auto batch = std::make_shared<const std::vector<GXStepCountEntry>>(1, report(count += 3, start += 2.56));
    silo->async([&, batch] { notifier->update(batch); });
    // The report stored, its row posted back and published: a walking report
    // waits for the GPS, so a later one lets it go (one out per one in).
    silo->sync([] {});
    silo->sync([] {});
  }
  state.counters["published"] = published.load();
  listener->sync([&] { client.reset(); });
  silo->sync([&] { notifier.reset(); });
}
BENCHMARK(BM_ServiceReportToPublishedRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HistoryStoreAlone(benchmark::State& state) {
  freshRoot();
  auto db = std::make_shared<GXStepCountRecorderDb>(false);
  db->deleteAllRecords();
  uint32_t count = 0;
  double start = GXCommonGetCurrentReferenceTime();
  for (auto _ : state) db->storeRecord(report(count += 3, start += 2.56));
}
BENCHMARK(BM_HistoryStoreAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
