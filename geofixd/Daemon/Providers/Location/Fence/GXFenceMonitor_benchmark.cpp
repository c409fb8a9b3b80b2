// One satellite fix through the fence monitor's dispatch over 20, 200 and
// 2000 started fences whose statuses it does not change (it lies within
// 25 m and 10 s of the last handled fix, so no fence is handed a decision),
// beside its floor: a plain loop over the same fences computing the same
// distance to each centre and the decision for it. Both sides run in the
// monitor's silo, each timed on the thread's CPU clock in every iteration;
// the counters give ns per fence of each side, their ratio over all
// iterations, the median of the iterations' ratios and the allocations of
// one dispatch.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
}  // namespace

// The counting allocator: the replaceable functions sit on malloc and free,
// which GCC's pairing check cannot see through.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace GXFenceManager_Type;

// The daemon's service classes, which the monitor's clients look up by name.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

constexpr double kLatitude = 37.3318;
constexpr double kLongitude = -122.0312;

// Fences of 100 m to 10 km within some 20 km of the fix, in a fixed order.
std::vector<Fence> makeFences(int n) {
  std::mt19937 random(125);
  std::uniform_real_distribution<double> spread(-0.2, 0.2);
  const double radii[] = {100, 150, 200, 400, 1000, 10000};
  std::vector<Fence> fences;
  for (int i = 0; i < n; ++i) {
    Fence f("com.example.app" + std::to_string(i % 7), "region-" + std::to_string(i), kLatitude + spread(random),
            kLongitude + spread(random), radii[i % 6], 0);
    f.monitorFlags = kMonitorFlagNotifyOnEntry | kMonitorFlagNotifyOnExit;
    fences.push_back(std::move(f));
  }
  return fences;
}

GXTypeLocation satelliteFix(double latitude) {
  GXTypeLocation fix;
  fix.coordinate = {latitude, kLongitude};
  fix.rawCoordinate = fix.coordinate;
  fix.horizontalAccuracy = 10;
  fix.type = kGXLocationTypeGPS;
  fix.timestamp = plat::Clock::referenceNow();
  return fix;
}

void BM_DispatchBesideDecisions(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  plat::testing::ScopedPlatformRoot root;
  // Time stands still, so the measured fix stays within 10 s of the last.
  plat::ManualClock clock;
  plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
  GXCommonSetRunLoop(&plat::RunLoop::main());
  auto silo = GXDispatchSilo::create("GXFenceMonitorBenchmarkSilo");
  std::unique_ptr<GXFenceMonitor> monitor;
  silo->sync([&] { monitor = std::make_unique<GXFenceMonitor>(silo); });
  const std::vector<Fence> fences = makeFences(n);
  silo->sync([&] { monitor->startMonitoringFences(fences); });
  auto all = [&](auto&& pred) {
    bool ok = true;
    silo->sync([&] {
      ok = static_cast<int>(monitor->monitoredFences().size()) == n;
      for (const auto& entry : monitor->monitoredFences()) ok = ok && pred(entry.second);
    });
    return ok;
  };
  while (!all([](const GXFenceMonitorLogic::FenceMonitoringStatus& s) { return s.started; })) {
  }
  // The first fix decides every fence; the measured one changes none.
  silo->sync([&] { monitor->handleLocation(satelliteFix(kLatitude)); });
  while (!all([](const GXFenceMonitorLogic::FenceMonitoringStatus& s) { return s.lastStatus >= 0; })) {
  }
  const GXTypeLocation fix = satelliteFix(kLatitude + 1 / 111000.0);
  GXFenceMonitorLogic::MonitoredFences table;
  silo->sync([&] { table = monitor->monitoredFences(); });
  const GXFenceMonitorLogic logic;
  GXDistanceCalc calc;

  double pathSeconds = 0, floorSeconds = 0;
  long allocations = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    silo->sync([&] {
      gAllocations = 0;
      gCounting = true;
      double start = plat::testing::threadCpuSeconds();
      monitor->handleLocation(fix);
      const double path = plat::testing::threadCpuSeconds() - start;
      gCounting = false;
      allocations += gAllocations.load();

      start = plat::testing::threadCpuSeconds();
      int inside = 0;
      for (auto it = table.begin(); it != table.end(); ++it) {
        const double d = calc.calculateHorizontalDistance(it->first.latitude, it->first.longitude,
                                                          fix.coordinate.latitude, fix.coordinate.longitude, 0);
        inside += logic.getStatusFromLocation(fix, it, d, false) == kFenceStatusInside;
      }
      benchmark::DoNotOptimize(inside);
      const double floor = plat::testing::threadCpuSeconds() - start;
      pathSeconds += path;
      floorSeconds += floor;
      if (floor > 0) ratios.push_back(path / floor);
    });
  }
  const double perFence = static_cast<double>(state.iterations()) * n;
  state.counters["dispatch_ns_per_fence"] = pathSeconds * 1e9 / perFence;
  state.counters["decision_ns_per_fence"] = floorSeconds * 1e9 / perFence;
  state.counters["ratio"] = floorSeconds > 0 ? pathSeconds / floorSeconds : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
  state.counters["allocations_per_fix"] =
      state.iterations() > 0 ? static_cast<double>(allocations) / static_cast<double>(state.iterations()) : 0;
  silo->sync([&] {
    monitor->shutdown();
    monitor.reset();
  });
}
BENCHMARK(BM_DispatchBesideDecisions)->Arg(20)->Arg(200)->Arg(2000);

}  // namespace
