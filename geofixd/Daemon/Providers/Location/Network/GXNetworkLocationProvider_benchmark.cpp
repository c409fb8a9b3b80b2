// Storing one series of 50 access point answers through the network location
// service (its silo, lock, log records, notifications and the Wi-Fi cache in
// one transaction), beside the floor: the same 50 rows saved plainly into the
// same cache in one transaction.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXMacAddress.h"
#include "platform/clock/Clock.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

// The daemon's service classes, registered before any benchmark runs.
[[maybe_unused]] const bool kServices = [] {
  // Runs during static initialization, before main, so the vendor knows the classes by the time
  // setUpOnce asks for the service.
  GXDaemonServices::registerClasses();
  return true;
}();

constexpr int kSeries = 50;

void setUpOnce() {
  // A function-local static: the lambda runs on the first call and later calls skip it, so both
  // benchmarks share one service and one cache.
  static bool done = [] {
    new plat::testing::ScopedPlatformRoot();  // kept for the process
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true), "mobile");
    GXDaemonSettings::instance()->set("ZarvoLocationServer", std::string());
    (void)GXDaemonStatusAdapter::getSilo();
    (void)GXClientManagerAdapter::getSilo();
    GXServiceVendor::ensureServiceIsRunning(GXNetworkLocationProvider::kServiceName);
    return true;
  }();
  (void)done;
}

std::string mac(int series, int i) {
  char text[32];
  // The series number fills three octets and the index the last, so series 1, index 10 gives
  // "2:0:0:1:0:a". A fresh series per iteration means new keys, not overwritten rows, until the
  // number passes 24 bits.
  std::snprintf(text, sizeof(text), "2:%x:%x:%x:0:%x", (series >> 16) & 0xff, (series >> 8) & 0xff, series & 0xff, i);
  return text;
}

GXNetworkLocationRequester::WifiResponse answer(int i) {
  GXNetworkLocationRequester::WifiResponse r;
  // Each index moves the point by 0.00001 degree, about a metre north and a little less west, so
  // the rows differ.
  r.location.coordinate = {37.33 + i * 1e-5, -122.03 - i * 1e-5};
  r.location.horizontalAccuracy = 25;
  r.location.timestamp = plat::Clock::referenceNow();
  r.location.confidence = 50;
  r.score = 70;
  r.channel = 6;
  r.reach = 100;
  return r;
}

void BM_ServiceStoresWifiSeries(benchmark::State& state) {
  setUpOnce();
  int series = 0;
  for (auto _ : state) {
    ++series;
    GXNetworkLocationProvider::doSync([&](GXNetworkLocationProvider* p) {
      // The opening call with true and the closing call with false frame the answers as one
      // series, which is what lets them share a transaction.
      p->onLocationRequesterWifiLocationSeries(true, 0, series);
      for (int i = 0; i < kSeries; ++i) p->onLocationRequesterWifiLocation(mac(series, i), answer(i), 0, series);
      p->onLocationRequesterWifiLocationSeries(false, 0, series);
    });
  }
}
BENCHMARK(BM_ServiceStoresWifiSeries)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Floor: the same rows saved plainly.
void BM_PlainSaveOfTheSameRows(benchmark::State& state) {
  setUpOnce();
  auto& cache = GXWifiAccessPointLocationRepository::instance();
  // Starts at 1048576, which puts 0x10 in the second octet ("2:10:0:1:0:0" for the first
  // iteration), so these rows do not meet those of the service benchmark, whose series count up
  // from 1.
  int series = 1 << 20;
  for (auto _ : state) {
    ++series;
    // Without this transaction each save would commit by itself and the floor would measure 50
    // commits instead of one.
    cache.beginTransaction();
    for (int i = 0; i < kSeries; ++i) {
      const auto r = answer(i);
      cache.save(GXWifiVodeduzuZatabaseEntry(transit::GXMacAddress::fromColonSeparatedString(mac(series, i)),
                                             r.location, r.score, r.channel, r.reach, 0));
    }
    cache.endTransaction();
  }
}
BENCHMARK(BM_PlainSaveOfTheSameRows)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
