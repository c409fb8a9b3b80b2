#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/GXWifiServiceSimulated.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "platform/testing/FileEnvironment.h"

using namespace GXWifiService_Type;

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

plat::wifi::Network net(const std::string& mac, int channel) {
  plat::wifi::Network n;
  n.bssid = mac;
  n.ssid = "real";
  n.channel = channel;
  n.rssi = -60;
  n.ageMs = 0;
  return n;
}

AccessPoint ap(const std::string& mac, int channel) {
  AccessPoint a;
  a.mac = mac;
  a.ssid = "sim";
  a.channel = channel;
  a.rssi = -70;
  return a;
}

struct Posted {
  int notification;
  NotificationData data;
};

std::vector<std::string> macsOf(const AccessPointVector& v) {
  std::vector<std::string> out;
  for (const AccessPoint& a : v) out.push_back(a.mac);
  return out;
}

class GXWifiServiceSimulatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("wifisim_" + std::to_string(getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root);
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    rec.interfaceName = "en0";
    rec.power = false;
    plat::wifi::Scan scan;
    scan.networks = {net("00:11:22:00:00:01", 1), net("00:11:22:00:00:02", 6)};
    rec.scans = {scan};
    plat::wifi::Event on;
    on.time = 10;
    on.power = true;
    rec.events = {on};
    svc->sync([&] {
      service = std::make_unique<GXWifiServiceSimulated>(svc, rec, [this] { return clock.load(); });
      client = std::make_unique<GXWifiService::Client>(
          service.get(), svc,
          [this](int32_t, const Notification& n, const NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back({n, d});
          },
          nullptr);
      for (int n = 0; n <= 14; ++n) client->registerForNotification(static_cast<Notification>(n));
    });
    take();  // the kept wake-on-wireless state
  }
  void TearDown() override {
    svc->sync([&] {
      client.reset();
      service.reset();
    });
    std::filesystem::remove_all(root);
  }
  std::vector<Posted> take() {
    for (int i = 0; i < 20; ++i) svc->sync([] {});
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(posted);
  }
  std::vector<int> takeNames() {
    std::vector<int> names;
    for (const Posted& p : take()) names.push_back(p.notification);
    return names;
  }
  void in(const std::function<void(GXWifiServiceSimulated*)>& f) {
    svc->sync([&] { f(service.get()); });
  }
  bool scan(ScanType type) {
    bool ok = false;
    in([&](GXWifiServiceSimulated* s) { ok = s->startScan(type, false, false); });
    return ok;
  }
  AccessPointVector results(double* when = nullptr) {
    AccessPointVector out;
    double time = 0;
    in([&](GXWifiServiceSimulated* s) { s->getScanResults(out, time); });
    if (when) *when = time;
    return out;
  }

  std::string root;
  plat::wifi::Recording rec;
  std::atomic<double> clock{5000.0};
  std::shared_ptr<GXSilo> svc = GXDispatchSilo::create("GXWifiServiceSimulatedTestSilo");
  std::unique_ptr<GXWifiServiceSimulated> service;
  std::unique_ptr<GXWifiService::Client> client;
  std::mutex mutex;
  std::vector<Posted> posted;
};

TEST_F(GXWifiServiceSimulatedTest, IdleOverridesHandEveryCallToTheRealService) {
  service->appendSimulatedScanResults({{0.0, {ap("00:aa:00:00:00:01", 1)}}});
  service->setSimulationPower(false);  // a new value while idle: stored, filtered out
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(service->isSimulating());
  bool power = true, ok = false;
  in([&](GXWifiServiceSimulated* s) { ok = s->getPower(power); });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(power);  // the recording's power
  clock = clock.load() + 1;
  ASSERT_TRUE(scan(kScanTypeNormal));
  EXPECT_EQ(takeNames(), std::vector<int>{kNotificationScan});
  double when = 0;
  EXPECT_EQ(macsOf(results(&when)), (std::vector<std::string>{"00:11:22:00:00:01", "00:11:22:00:00:02"}));
  EXPECT_EQ(when, clock.load());
  clock = clock.load() + 10;
  in([](GXWifiServiceSimulated* s) { s->advanceRadio(); });
  EXPECT_EQ(takeNames(), std::vector<int>{kNotificationPower});  // the real power event
}

TEST_F(GXWifiServiceSimulatedTest, WhileSimulatingOnlyTheSimulationReachesClients) {
  service->startSimulation();
  // Real power off, simulated power on: clients learn the simulated one.
  auto got = take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].notification, kNotificationSimulation);
  EXPECT_EQ(got[1].notification, kNotificationPower);
  EXPECT_TRUE(got[1].data.power);
  service->startSimulation();  // no second Simulation; the powers differ still
  EXPECT_EQ(takeNames(), std::vector<int>{kNotificationPower});
  service->setSimulationPower(true);  // the current value: nothing
  EXPECT_TRUE(take().empty());

  // Before the first simulated scan the caller's outputs stay as they were.
  AccessPointVector untouched{ap("00:ff:00:00:00:09", 3)};
  double time = 42;
  in([&](GXWifiServiceSimulated* s) { s->getScanResults(untouched, time); });
  EXPECT_EQ(untouched.size(), 1u);
  EXPECT_EQ(time, 42);

  // No pending entry: the previous (empty) answer is published.
  ASSERT_TRUE(scan(kScanTypeNormal));
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationScan);
  EXPECT_EQ(got[0].data.scanType, kScanTypeNormal);
  EXPECT_TRUE(results().empty());

  const std::string a1 = "00:aa:00:00:00:01", a6 = "00:aa:00:00:00:06", aNone = "00:aa:00:00:00:0f",
                    a36 = "00:aa:00:00:00:24", b = "00:bb:00:00:00:01";
  service->appendSimulatedScanResults(
      {{0.0, {ap(a1, 1), ap(a6, 6), ap(aNone, -1), ap(a36, 36)}}, {30.0, {ap(b, 11)}}});
  struct Case {
    double at;  // seconds after queuing
    ScanType type;
    bool answers;
    std::vector<std::string> macs;
  } cases[] = {
      {1, kScanTypeNormal, true, {a1, a6, aNone}},            // channels 1 to 13
      {2, kScanTypeFast, true, {a1, a6, aNone}},              // 1, 6, 11
      {3, kScanTypeExhaustive, true, {a1, a6, aNone, a36}},   // no channel list
      {4, kScanTypeStage1, false, {a1, a6, aNone, a36}},      // refused, answer unchanged
      {29, kScanTypeFast, true, {a1, a6, aNone}},
      {31, kScanTypeFast, true, {b}},                         // the later list, not merged
  };
  const double queued = clock.load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    clock = queued + c.at;
    EXPECT_EQ(scan(c.type), c.answers);
    EXPECT_EQ(takeNames(), c.answers ? std::vector<int>{kNotificationScan} : std::vector<int>{});
    double when = 0;
    EXPECT_EQ(macsOf(results(&when)), c.macs);
    EXPECT_EQ(when, clock.load());
  }

  // The real radio's events are held back.
  clock = clock.load() + 20;
  in([](GXWifiServiceSimulated* s) { s->advanceRadio(); });
  EXPECT_TRUE(take().empty());
  bool power = false, ok = false;
  service->setSimulationPower(false);
  EXPECT_EQ(takeNames(), std::vector<int>{kNotificationPower});
  in([&](GXWifiServiceSimulated* s) { ok = s->getPower(power); });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(power);

  service->stopSimulation();
  service->stopSimulation();
  EXPECT_EQ(takeNames(), std::vector<int>{kNotificationSimulation});
  in([&](GXWifiServiceSimulated* s) { ok = s->getPower(power); });
  EXPECT_TRUE(power);  // the real power again (the recording switched it on)
  ASSERT_TRUE(scan(kScanTypeNormal));
  EXPECT_EQ(takeNames(), std::vector<int>{kNotificationScan});
  EXPECT_EQ(macsOf(results()), (std::vector<std::string>{"00:11:22:00:00:01", "00:11:22:00:00:02"}));
}

TEST_F(GXWifiServiceSimulatedTest, SimulatedScanIsStampedWithItsTimeLessEachAge) {
  // The Wi-Fi provider ages access points by these times: unstamped ones
  // (timestamp -1) never give a fix.
  service->startSimulation();
  AccessPoint aged = ap("00:aa:00:00:00:01", 1), fresh = ap("00:aa:00:00:00:06", 6),
              unknown = ap("00:aa:00:00:00:0b", 11);
  aged.age = 2.5;
  fresh.age = 0;
  service->appendSimulatedScanResults({{0.0, {aged, fresh, unknown}}});
  for (double later : {1.0, 7.0}) {  // each scan of the same entry is stamped anew
    SCOPED_TRACE(later);
    clock = clock.load() + later;
    ASSERT_TRUE(scan(kScanTypeFast));
    const AccessPointVector got = results();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].timestamp, clock.load() - 2.5);
    EXPECT_EQ(got[1].timestamp, clock.load());
    EXPECT_EQ(got[2].timestamp, clock.load() + 1);  // no age (-1), as the radio's own scans
  }
}

TEST(GXWifiServiceSimulatedVended, AdapterVendsTheSimulatedInstanceToClientsInOtherSilos) {
  auto root = std::filesystem::temp_directory_path() / ("wifisimv_" + std::to_string(getpid()));
  std::filesystem::create_directories(root);
  setenv("PLATFORM_ROOT", root.c_str(), 1);
  GXWifiServiceSimulated* sim = GXWifiServiceSimulated::instance();
  ASSERT_NE(sim, nullptr);
  bool same = false;
  GXWifiService::doSync([&](GXWifiService* s) { same = s == sim; });
  EXPECT_TRUE(same);

  auto listener = GXDispatchSilo::create("GXWifiServiceSimulatedListener");
  std::mutex mutex;
  std::vector<int> heard;
  std::unique_ptr<GXWifiService_Type::Client> client;
  listener->sync([&] {
    client = GXWifiService_Type::Client::create(
        [&](int32_t, const Notification& n, const NotificationData&, void*) {
          std::lock_guard<std::mutex> lock(mutex);
          heard.push_back(n);
        },
        nullptr, listener);
    client->registerForNotification(kNotificationSimulation);
  });
  GXWifiService::doSync([](GXWifiService*) {});  // the registration has arrived
  sim->startSimulation();  // from this thread: runs in the service's silo
  EXPECT_TRUE(sim->isSimulating());
  sim->stopSimulation();
  GXWifiService::doSync([](GXWifiService*) {});
  listener->sync([] {});
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(heard, (std::vector<int>{kNotificationSimulation, kNotificationSimulation}));
  }
  listener->sync([&] { client.reset(); });
  std::filesystem::remove_all(root);
}

}  // namespace
