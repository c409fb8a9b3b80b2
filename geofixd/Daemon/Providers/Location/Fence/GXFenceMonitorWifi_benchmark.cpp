// One recalculation of the Wi-Fi fence monitor (recalculateNow) over 20 and
// 100 entry fences, each with 400 access points of the Wi-Fi location cache
// around it, beside its floor: the bare access point queries it issues, one
// per fence over the same cache. Both sides run in the monitor's silo, each
// timed on the thread's CPU clock in every iteration; the counters give the
// milliseconds of each side, their ratio over all iterations, the median of
// the iterations' ratios, and how long the power assertion
// "GXFenceMonitorWifi" is held from the request to the end of the
// recalculation (beyond the 5 s during which requests gather).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi.h"
#include "geofixd/Daemon/Providers/Location/Fence/testing/GXWifiFenceTestSupport.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiAccessPointLocationService.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/BenchmarkTiming.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using namespace gx_wifi_fence_testing;
using GXFenceManager_Type::Fence;

constexpr int kMostFences = 100;
constexpr int kApsPerFence = 400;
constexpr double kLatitude = 37.3318;
constexpr double kLongitude = -122.0312;

// Fence i lies 1 km east of fence i - 1, so that no two share access points.
Fence fenceOf(int i) {
  double lat = 0, lon = 0;
  offsetBy(kLatitude, kLongitude, 0, 1000.0 * i, lat, lon);
  return Fence("com.example.app", "region-" + std::to_string(i), lat, lon, 100, 10);
}

// One platform root and cache for the program: the cache is process-wide.
struct World {
  plat::testing::ScopedPlatformRoot root;
  World() {
    GXDaemonServices::registerClasses();
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
    GXDaemonSettings::instance()->set("FenceEnableWifiTracking", true);
    GXDaemonSettings::instance()->set("ZarvoLocationServer", std::string());
    GXCommonSetRunLoop(&plat::RunLoop::main());
    auto& repository = GXWifiAccessPointLocationRepository::instance();
    GXMutexGuard guard(GXWifiAccessPointLocationRepository::databaseMutex());
    repository.beginTransaction();
    for (int i = 0; i < kMostFences; ++i) {
      const Fence f = fenceOf(i);
      for (int k = 0; k < kApsPerFence; ++k) {
        const double north = (k % 20 - 9.5) * 6.0, east = (k / 20 - 9.5) * 6.0;  // a 114 m square
        storeAp(f.latitude, f.longitude,
                {0x001b00000000ull + static_cast<uint64_t>(i) * 1000 + static_cast<uint64_t>(k), north, east,
                 1 + k % 11, 10.0 + k % 50, 50 + k % 40});
      }
    }
    repository.endTransaction();
  }
};

void BM_RecalculationBesideQueries(benchmark::State& state) {
  static World world;
  const int n = static_cast<int>(state.range(0));
  plat::ManualClock clock;
  GXServiceVendor::ensureServiceIsRunning("GXWifiService");
  auto silo = GXDispatchSilo::create("GXFenceMonitorWifiBenchmarkSilo");
  std::unique_ptr<GXFenceMonitorWifi> monitor;
  silo->sync([&] {
    monitor = std::make_unique<GXFenceMonitorWifi>(silo);
    for (int i = 0; i < n; ++i) monitor->startMonitoring(fenceOf(i), true);
  });
  GXWifiAccessPointLocationService service(GXWifiAccessPointLocationRepository::instance(),
                                           GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance());
  const double working = 100 - 25;  // an entry fence of 100 m is watched within 75 m

  double pathSeconds = 0, floorSeconds = 0, heldSeconds = 0;
  size_t found = 0;
  std::vector<double> ratios;
  for (auto _ : state) {
    silo->sync([&] {
      const auto requested = std::chrono::steady_clock::now();
      monitor->handleMonitoringDataChanged(fenceOf(0));  // takes the assertion
      double start = plat::testing::threadCpuSeconds();
      monitor->recalculateNow();  // releases it
      const double path = plat::testing::threadCpuSeconds() - start;
      heldSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - requested).count();
      if (monitor->isPowerAssertionHeld()) state.SkipWithError("the assertion outlived the recalculation");

      start = plat::testing::threadCpuSeconds();
      found = 0;
      for (int i = 0; i < n; ++i) {
        const Fence f = fenceOf(i);
        found += service.getNearbyWifisCoarse(f.latitude, f.longitude, working, -1, false, -1.0).size();
      }
      const double floor = plat::testing::threadCpuSeconds() - start;
      pathSeconds += path;
      floorSeconds += floor;
      if (floor > 0) ratios.push_back(path / floor);
    });
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["recalculation_ms"] = pathSeconds * 1e3 / iterations;
  state.counters["queries_ms"] = floorSeconds * 1e3 / iterations;
  state.counters["ratio"] = floorSeconds > 0 ? pathSeconds / floorSeconds : 0;
  state.counters["median_ratio"] = plat::testing::medianOf(ratios);
  state.counters["assertion_held_ms_beyond_5s"] = heldSeconds * 1e3 / iterations;
  state.counters["aps_per_fence"] = static_cast<double>(found) / n;
  silo->sync([&] { monitor.reset(); });
}
BENCHMARK(BM_RecalculationBesideQueries)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
