// The Wi-Fi provider's road for one scan: the Wi-Fi service's Scan
// notification, the fetch of the kept scan from the service, the in-memory
// access point table, scan-result processing, the published Location (to one
// client) and the timer re-armed; beside its floor in the same run: the
// processing of the same scan alone (the same call with the same state), and
// one empty synchronous call from the provider's silo into the Wi-Fi
// service's (the road makes two: the scan fetch and the simulated flag).
// With log records off and at STATUS (the log file then takes every
// "WIFI_LOCATION" and text record of the road).
//
// A recorded radio with 20 access points seen at age 0 whose rows are in the
// access point cache; each run starts with a fresh scan (access points count
// only within 5 s of their sighting), every notification is computed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileHeaderDatabase.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiTileRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/Clock.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  GXDaemonServices::registerClasses();
  return true;
}();

using Provider = GXWifiLocationProvider;
using V = plat::Value;
namespace LP = GXLocationProvider_Type;
namespace Wifi = GXWifiService_Type;

constexpr double kLat = 37.7793, kLon = -122.4193;
constexpr int kAps = 20;
constexpr const char* kRecording = "/var/mobile/Library/geofixd/wifi-bench.plist";

std::string macText(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "00:1b:63:00:%02x:%02x", i / 256, i % 256);
  return text;
}

template <typename Done>
bool waitFor(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Bench {
  plat::testing::ScopedPlatformRoot root;
  std::shared_ptr<GXSilo> clientSilo = GXDispatchSilo::create("wifi provider benchmark client");
  std::unique_ptr<GXWifiLocationProvider_Type::Client> client;
  std::atomic<int> fixes{0};
  std::string logPath;

  Bench() {
    std::vector<plat::ValueRef> networks;
    for (int i = 0; i < kAps; ++i)
      networks.push_back(V::dictionary({{"BSSID", V::string(macText(i))}, {"SSID_STR", V::string("bench")},
                                        {"CHANNEL", V::int32(1 + i % 11)}, {"RSSI", V::int32(-50 - i)},
                                        {"AGE", V::int32(0)}}));
    GXTestWritePlist(kRecording, V::dictionary({{"Interface", V::string("en0")},
                                                {"Power", V::boolean(true)},
                                                {"Scans", V::array({V::dictionary({{"Time", V::int32(0)},
                                                                                   {"Networks", V::array(networks)}})})}}));
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string(kRecording));
    settings->set("ZarvoLocationServer", std::string());
    settings->set("IsUseTileManager", true);
    // Every Scan notification is computed.
    settings->set("fMinIntervalBetweenScanCalculations", -1.0);
    GXCommonSetRunLoop(&plat::RunLoop::main());
    for (int i = 0; i < kAps; ++i) {
      GXTypeLocation l;
      l.coordinate = {kLat + 0.0001 * (i % 5 - 2), kLon + 0.0001 * (i % 7 - 3)};
      l.horizontalAccuracy = 30;
      l.timestamp = plat::Clock::referenceNow() - 100;
      GXWifiAccessPointLocationRepository::instance().save(GXWifiVodeduzuZatabaseEntry(
          transit::GXMacAddress(GXWifiServiceUtilities::convertMacAddress(macText(i))), l, 77, 1 + i % 11, 120, 0));
    }
    logPath = root.root() + "/bench.log";
    setLogLevel(-1);
    GXDaemonStatusAdapter::getSilo();
    GXClientManagerAdapter::getSilo();
    GXServiceVendor::ensureServiceIsRunning("GXWifiService");
    GXServiceVendor::ensureServiceIsRunning(Provider::kServiceName);
    clientSilo->sync([&] {
      client = GXWifiLocationProvider_Type::Client::create(
          [this](int32_t, const LP::Notification& n, const LP::NotificationData&, void*) {
            if (n == LP::kNotificationLocation) fixes.fetch_add(1);
          },
          nullptr, clientSilo);
      client->registerForNotification(LP::kNotificationLocation);
    });
    if (!waitFor([&] { return fixes.load() > 0; })) std::fprintf(stderr, "no first Wi-Fi fix\n");
  }

  void setLogLevel(int level) {
    GXLog::instance()->resetForTesting();
    auto s = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    s->defaults().set("LogFileLevel", level);
    s->defaults().set("LogBufferLevel", -1);
    s->defaults().set("LogConsoleLevel", -1);
    if (level >= 0) s->defaults().set("LogFile", logPath);
    GXLog::instance()->setSettings(s);
  }

  // A fresh scan kept by the Wi-Fi service: its access points are stamped now.
  void freshScan() {
    double before = 0;
    Wifi::AccessPointVector aps;
    GXWifiService::doSync([&](GXWifiService* s) {
      s->getScanResults(aps, before);
      s->startScan(Wifi::kScanTypeNormal, false, true);
    });
    waitFor([&] {
      double t = before;
      GXWifiService::doSync([&](GXWifiService* s) { s->getScanResults(aps, t); });
      return t > before;
    });
  }
};

Bench& bench() {
  static Bench* b = new Bench;  // silo threads outlive statics
  return *b;
}

void BM_ScanNotificationToPublishedLocation(benchmark::State& state) {
  Bench& b = bench();
  b.setLogLevel(static_cast<int>(state.range(0)));
  b.freshScan();
  const int before = b.fixes.load();
  Wifi::NotificationData data;
  data.scanType = Wifi::kScanTypeNormal;
  Provider::doSync([&](Provider* p) {
    for (auto _ : state) p->onWifiNotification(Wifi::kNotificationScan, data);
  });
  b.setLogLevel(-1);
  waitFor([&] { return b.fixes.load() - before >= static_cast<int>(state.iterations()); });
  state.counters["published"] = static_cast<double>(b.fixes.load() - before) / static_cast<double>(state.iterations());
}

void BM_ProcessingOfTheSameScan(benchmark::State& state) {
  Bench& b = bench();
  b.setLogLevel(static_cast<int>(state.range(0)));
  b.freshScan();
  GXWifiAccessPointLocationService service(GXWifiAccessPointLocationRepository::instance(),
                                           GXWifiTileHeaderDatabase::instance(), GXWifiTileRepository::instance());
  GXProcessWifiScanResultsExternal external;
  GXProcessWifiScanResults processing(external, service);
  int solved = 0;
  Provider::doSync([&](Provider* p) {
    Wifi::AccessPointVector scan;
    double scanTime = 0;
    GXWifiService::doSync([&](GXWifiService* s) { s->getScanResults(scan, scanTime); });
    const GXWifiLocationProvider::WifiLocationState stateCopy = p->state();
    for (auto _ : state) {
      const GXProcessWifiScanResults::time_point now{
          GXProcessWifiScanResults::time_point::duration(plat::Clock::referenceNow())};
      auto result = processing.processScanResults(scan, stateCopy, now, true, false, false, 1, false, false, true,
                                                  false, 8, 10000.0f);
      solved += std::get<0>(result) ? 1 : 0;
      benchmark::DoNotOptimize(result);
    }
  });
  b.setLogLevel(-1);
  state.counters["solved"] = static_cast<double>(solved) / static_cast<double>(state.iterations());
}

void BM_WifiServiceRoundTrip(benchmark::State& state) {
  bench();
  Provider::doSync([&](Provider*) {
    for (auto _ : state) GXWifiService::doSync([](GXWifiService* s) { benchmark::DoNotOptimize(s); });
  });
}

}  // namespace

BENCHMARK(BM_WifiServiceRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Records off (-1), then at STATUS (2); the road and its floor alternate.
BENCHMARK(BM_ProcessingOfTheSameScan)->Arg(-1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanNotificationToPublishedLocation)->Arg(-1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessingOfTheSameScan)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanNotificationToPublishedLocation)->Arg(2)->UseRealTime()->Unit(benchmark::kMicrosecond);
