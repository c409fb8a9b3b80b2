// A download check over 100 fence groups that need a refresh, with the large
// download job available (six queries start, the rest wait), beside its
// floor: the same walk over the groups deciding age and freshness plainly,
// without queries. Both sides run in the manager's silo on the thread's CPU
// clock in every iteration; the counters give each side's microseconds, their
// ratio and the median of the iterations' ratios. Then a rebalance of the
// cell fence monitor over 1000 fences of two cells each (2000 requested
// cells): its time and its allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDataDownloadManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorCell.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/value/Value.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

// The program's own operator new counts allocations; it takes its memory from
// malloc, so freeing with free matches (GCC cannot see that through inlining).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace FT = GXFenceManager_Type;
constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;

struct World {
  plat::testing::ScopedPlatformRoot root;
  World() {
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
  }
};

// Group i lies 1 km north of group i - 1.
FT::Fence fenceOf(int i) {
  return FT::Fence("com.example.app", "region-" + std::to_string(i), kLat + i * 0.009, kLon, 150, 10);
}

void BM_DownloadCheckBesideGroupWalk(benchmark::State& state) {
  static World world;
  plat::ManualClock clock;
  auto silo = GXDispatchSilo::create("GXFenceDataDownloadBenchmarkSilo");
  int32_t tag = 0;
  GXFenceDataDownloadManager::Environment env;
  env.reachability = [] { return 2; };
  env.dataAvailability = [] { return 1; };
  env.queryNearbys = [&](const GXTypeLocation&) { return tag++; };
  env.requestTile = [](double, double, const GXTileFileDownloadDetails&) {};
  env.watchJobs = [](bool) {};
  env.copyToLockedCache = [](const GXTypeLocation&) {};
  FT::FenceDownloadMap fences;
  for (int i = 0; i < 100; ++i) fences.emplace(fenceOf(i), -1);

  double pathSeconds = 0, floorSeconds = 0;
  std::vector<double> ratios;
  size_t due = 0;
  for (auto _ : state) {
    silo->sync([&] {
      // A fresh manager each time: every group never downloaded.
      GXFenceDataDownloadManager manager(silo, env);
      manager.addFencesForDataDownload(fences);
      GXBTA_Type::NotificationData jobs;
      jobs.largeCurrent = true;
      double start = plat::testing::threadCpuSeconds();
      manager.onBTANotification(GXBTA_Type::kNotificationConnectionState, jobs);
      const double path = plat::testing::threadCpuSeconds() - start;

      start = plat::testing::threadCpuSeconds();
      const double now = GXCommonGetCurrentReferenceTime();
      due = 0;
      for (const FT::CombinedFence& g : manager.combinedFences()) {
        if (g.queryTag >= 0) continue;
        const double age = std::fabs(now - g.lastDownloadTime);
        const bool large = g.effectiveDistance > 400 || g.referenceFrame == 2;
        due += !large && age >= 172800;
      }
      benchmark::DoNotOptimize(due);
      const double floor = plat::testing::threadCpuSeconds() - start;
      pathSeconds += path;
      floorSeconds += floor;
      if (floor > 0) ratios.push_back(path / floor);
    });
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["check_us"] = pathSeconds * 1e6 / iterations;
  state.counters["walk_us"] = floorSeconds * 1e6 / iterations;
  state.counters["ratio"] = floorSeconds > 0 ? pathSeconds / floorSeconds : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
  state.counters["groups_due_after"] = static_cast<double>(due);
}
BENCHMARK(BM_DownloadCheckBesideGroupWalk)->Iterations(50);

// The monitor with its notifier's mutex in reach.
class LockableCell : public GXFenceMonitorCell {
 public:
  using GXFenceMonitorCell::GXFenceMonitorCell;
  BasicMutex& mutex() { return fMutex; }
};

void BM_RebalanceOf2000RequestedCells(benchmark::State& state) {
  auto silo = GXDispatchSilo::create("GXFenceMonitorCellBenchmarkSilo");
  double seconds = 0;
  uint64_t allocations = 0;
  uint32_t after = 0;
  for (auto _ : state) {
    silo->sync([&] {
      LockableCell cell(silo);
      cell.setTelephonyRunner([](const auto& block) { block(nullptr); });
      GXMutexGuard guard(cell.mutex());
      int ci = 1;
      for (int i = 0; i < 1000; ++i) {
        auto it = cell.addFenceToTable(fenceOf(i), true);
        GXFenceMonitorCell::CellLocationMap cells;
        for (int k = 0; k < 2; ++k) {
          GXTelephonyService_Type::Cell c;
          c.MCC = 310, c.MNC = 410, c.LAC = 7, c.CI = ci++;
          GXTypeLocation l;
          l.coordinate.latitude = kLat + i * 0.009 + k * 0.001;
          l.coordinate.longitude = kLon;
          l.horizontalAccuracy = 500;
          cells.emplace(GXCell(c, GXTelephonyService_Type::kRatGSM), l);
        }
        cell.incrementCellRefCounts(cells);
        cell.addCellsForFence(cells, it);
      }
      const uint64_t allocated = gAllocations.load();
      const double start = plat::testing::threadCpuSeconds();
      cell.rebalance();
      seconds += plat::testing::threadCpuSeconds() - start;
      allocations += gAllocations.load() - allocated;
      after = cell.requestCount();
    });
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["rebalance_ms"] = seconds * 1e3 / iterations;
  state.counters["allocations"] = static_cast<double>(allocations) / iterations;
  state.counters["requested_after"] = after;
}
BENCHMARK(BM_RebalanceOf2000RequestedCells)->Iterations(5);

}  // namespace
