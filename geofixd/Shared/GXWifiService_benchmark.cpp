// Two hot paths of the Wi-Fi service beside their floors, in one run:
// - a 160-record scan-buffer batch from the manager's callback to the
//   "ScanCache" post, against the regular scan path's conversion of the same
//   records into access points (GXWifiService::getAccessPoint, one list);
// - the fence scanner's decision (processScan) on a 300-access-point scan
//   with 100 monitored entry and 100 monitored exit networks, against
//   building that access-point list alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/testing/TempPattern.h"

namespace {

using GXWifiService_Type::AccessPoint;
using GXWifiService_Type::AccessPointVector;

void root() {
  static const bool made = [] {
    std::string pattern = plat::testing::tempPattern("gx_wifi_bench_XXXXXX");
    if (mkdtemp(pattern.data())) setenv("PLATFORM_ROOT", pattern.c_str(), 1);
    GXDaemonSettings::instance()->set("FenceWifiScannerEnabled", true);
    GXDaemonSettings::instance()->set("FenceEnableWifiTracking", true);
    return true;
  }();
  benchmark::DoNotOptimize(made);
}

std::string mac(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "00:22:33:%02x:%02x:%02x", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
  return text;
}

std::vector<plat::wifi::BufferRecord> bufferRecords(int n) {
  std::vector<plat::wifi::BufferRecord> out;
  for (int i = 0; i < n; ++i) out.push_back({mac(i), -40 - i % 50, 1 + i % 11, 1.0 + i % 30, 2});
  return out;
}

std::vector<plat::wifi::Network> networks(const std::vector<plat::wifi::BufferRecord>& records) {
  std::vector<plat::wifi::Network> out;
  for (const auto& r : records) {
    plat::wifi::Network n;
    n.bssid = r.bssid;
    n.ssid = "bench";
    n.channel = r.channel;
    n.mode = r.mode;
    n.rssi = r.rssi;
    n.ageMs = static_cast<int64_t>(r.age * 1000);
    out.push_back(n);
  }
  return out;
}

// The regular scan path's conversion: one access point per new MAC.
AccessPointVector convert(const std::vector<plat::wifi::Network>& nets, double now) {
  AccessPointVector out;
  std::set<std::string> seen;
  for (const plat::wifi::Network& n : nets) {
    AccessPoint ap;
    if (!GXWifiService::getAccessPoint(n, ap, now) || !seen.insert(ap.mac).second) continue;
    out.push_back(ap);
  }
  return out;
}

struct Service {
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXWifiServiceBenchSilo");
  std::unique_ptr<GXWifiService> service;
  double clock = 1000;
  Service() {
    root();
    plat::wifi::Recording rec;
    rec.interfaceName = "en0";
    rec.power = true;
    silo->sync([&] { service = std::make_unique<GXWifiService>(silo, rec, [this] { return clock; }); });
  }
  ~Service() {
    silo->sync([&] {
      service->shutdown();
      service.reset();
    });
  }
};

void BM_ScanBufferBatch(benchmark::State& state) {
  Service s;
  const auto records = bufferRecords(160);
  s.silo->sync([&] {
    for (auto _ : state) {
      s.clock += 100;  // never a duplicate
      s.service->onScanBufferResults(&records);
    }
  });
}

void BM_ScanBufferBatchFloor(benchmark::State& state) {
  const auto nets = networks(bufferRecords(160));
  double now = 1000;
  for (auto _ : state) {
    AccessPointVector out = convert(nets, now += 100);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_ProcessScan(benchmark::State& state) {
  Service s;
  const auto nets = networks(bufferRecords(300));
  AccessPointVector entry, exit;
  for (int i = 0; i < 100; ++i) {
    AccessPoint ap;
    ap.mac = mac(i * 3);
    ap.channel = 6;
    entry.push_back(ap);
    ap.mac = mac(i * 3 + 1);
    exit.push_back(ap);
  }
  const AccessPointVector list = convert(nets, s.clock);
  s.silo->sync([&] {
    s.service->setBackgroundScanNetworks(entry, exit);
    for (auto _ : state) {
      s.clock += 45;  // every scan processed
      s.service->processScan(list);
    }
  });
}

void BM_ProcessScanFloor(benchmark::State& state) {
  const auto nets = networks(bufferRecords(300));
  double now = 1000;
  for (auto _ : state) {
    AccessPointVector list = convert(nets, now += 45);
    benchmark::DoNotOptimize(list.data());
  }
}

BENCHMARK(BM_ScanBufferBatch);
BENCHMARK(BM_ScanBufferBatchFloor);
BENCHMARK(BM_ProcessScan);
BENCHMARK(BM_ProcessScanFloor);

}  // namespace
