#include "geofixd/Shared/GXWifiService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"

using namespace GXWifiService_Type;

namespace {

plat::wifi::Network net(const std::string& mac, int channel, int rssi, int64_t ageMs, const std::string& ssid = "n") {
  plat::wifi::Network n;
  n.bssid = mac;
  n.ssid = ssid;
  n.channel = channel;
  n.mode = 2;
  n.rssi = rssi;
  n.ageMs = ageMs;
  return n;
}

const std::string kX = "00:11:22:00:00:01", kY = "00:11:22:00:00:02", kZ = "00:11:22:00:00:03",
                  kW = "00:11:22:00:00:04", kB = "00:11:22:00:00:05";

struct Posted {
  int notification;
  NotificationData data;
};

class GXWifiServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("wifisvc_" + std::to_string(getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root);
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    rec.interfaceName = "en0";
    rec.power = true;
    rec.associated = net(kX, 6, -50, 0, "home");
  }
  void TearDown() override {
    if (client) listener->sync([&] { client.reset(); });
    if (service) svc->sync([&] { service->shutdown(); });
    settle();
    svc->sync([&] { service.reset(); });
    std::filesystem::remove_all(root);
  }

  void start() {
    svc->sync([&] { service = std::make_unique<GXWifiService>(svc, rec, [this] { return clock.load(); }); });
    listener->sync([&] {
      client = std::make_unique<GXWifiService::Client>(
          service.get(), listener,
          [this](int32_t, const GXWifiService_Type::Notification& n, const NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(mutex);
            posted.push_back({n, d});
          },
          nullptr);
      for (int n = 0; n <= 14; ++n) client->registerForNotification(static_cast<Notification>(n));
    });
    settle();
  }
  void settle() {
    for (int i = 0; i < 6; ++i) {
      svc->sync([] {});
      listener->sync([] {});
    }
  }
  std::vector<Posted> take() {
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(posted);
  }
  void in(const std::function<void(GXWifiService*)>& f) {
    svc->sync([&] { f(service.get()); });
  }
  void advance(double seconds) {
    clock = clock.load() + seconds;
    in([](GXWifiService* s) { s->advanceRadio(); });
  }

  std::string root;
  plat::wifi::Recording rec;
  std::atomic<double> clock{1000.0};
  std::shared_ptr<GXSilo> svc = GXDispatchSilo::create("GXWifiServiceTestSilo");
  // The client lives in the service's silo: deliveries still arrive as later tasks.
  std::shared_ptr<GXSilo> listener = svc;
  std::unique_ptr<GXWifiService> service;
  std::unique_ptr<GXWifiService::Client> client;
  std::mutex mutex;
  std::vector<Posted> posted;
};

TEST_F(GXWifiServiceTest, EveryScanTypePostsScanWithFilteredResults) {
  plat::wifi::Scan scan;
  scan.networks = {net(kY, 1, -60, 100),  net(kX, 6, -40, 0),   net(kY, 1, -61, 200),
                   net(kZ, 11, -70, 5000), net(kW, 11, -70, 5100), net(kB, 6, -30, 0),
                   net("", 6, -30, 0, "hidden"), net(kZ, 0, -30, 0)};
  rec.scans = {scan};
  start();
  in([](GXWifiService*) { blackListedAccessPoints() = kB; });
  for (int type = 0; type < kScanTypeCount; ++type) {
    SCOPED_TRACE(type);
    bool ok = false;
    in([&](GXWifiService* s) { ok = s->startScan(static_cast<ScanType>(type), false, false); });
    ASSERT_TRUE(ok);
    auto got = take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].notification, kNotificationScan);
    EXPECT_EQ(got[0].data.scanType, type);
    AccessPointVector results;
    double when = 0;
    in([&](GXWifiService* s) { s->getScanResults(results, when); });
    EXPECT_EQ(when, clock.load());
    std::vector<std::string> macs;
    for (auto& ap : results) macs.push_back(ap.mac);
    // The associated access point first with its stored rssi, one entry per
    // MAC, the stale and blocked ones dropped; the empty MAC survives since
    // the blocked MAC is set.
    EXPECT_EQ(macs, (std::vector<std::string>{kX, kY, kZ, ""}));
    EXPECT_EQ(results[1].rssi, -60);
    EXPECT_DOUBLE_EQ(results[2].age, 5.0);
    if (type == 0) EXPECT_EQ(results[0].rssi, -50);
    else EXPECT_EQ(results[0].rssi, -40);  // the association took the scanned rssi
    clock = clock.load() + 4.0;
  }
  in([](GXWifiService*) { blackListedAccessPoints().clear(); });
  ScanStats stats;
  in([&](GXWifiService* s) { s->getScanStats(stats, true); });
  EXPECT_EQ(stats.numOfReceivedScans, 16u);
  for (int type = 0; type < kScanTypeCount; ++type) EXPECT_EQ(stats.numOfScan[type], 1u);
}

TEST_F(GXWifiServiceTest, EmptyBlockedMacDropsEntriesWithoutMac) {
  plat::wifi::Scan scan;
  scan.networks = {net("", 6, -30, 0, "hidden"), net(kY, 1, -60, 0)};
  rec.scans = {scan};
  rec.associated.reset();
  start();
  in([](GXWifiService* s) { s->startScan(kScanTypeNormal, false, false); });
  ASSERT_EQ(take().size(), 1u);
  AccessPointVector results;
  double when = 0;
  in([&](GXWifiService* s) { s->getScanResults(results, when); });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].mac, kY);
}

TEST_F(GXWifiServiceTest, SeventhQueuedRequestIsDroppedYetAnswersTrue) {
  rec.scans = {plat::wifi::Scan{0, 0, {net(kY, 1, -60, 0)}}};
  start();
  std::vector<bool> answers;
  size_t pending = 0;
  in([&](GXWifiService* s) {
    for (int i = 0; i < 7; ++i) answers.push_back(s->startScan(kScanTypeFast, false, false));
    pending = s->pendingScanCount();
  });
  EXPECT_EQ(answers, std::vector<bool>(7, true));
  EXPECT_EQ(pending, 6u);
  auto got = take();
  EXPECT_EQ(got.size(), 6u);
  for (auto& p : got) EXPECT_EQ(p.notification, kNotificationScan);
}

TEST_F(GXWifiServiceTest, ErrorSixCoolsOffTenSecondsBusyDoesNot) {
  rec.scans = {plat::wifi::Scan{0, 6, {}}, plat::wifi::Scan{100, 16, {}}, plat::wifi::Scan{200, 0, {net(kY, 1, -60, 0)}}};
  start();
  bool ok = false;
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  ASSERT_TRUE(ok);
  auto got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationScanError);
  clock = clock.load() + 9.0;
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  EXPECT_FALSE(ok);
  clock = clock.load() + 1.0;
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  EXPECT_TRUE(ok);
  take();

  clock = clock.load() + 100.0;  // the busy scan
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationScanErrorBusy);
  in([&](GXWifiService* s) { ok = s->startScan(kScanTypeNormal, false, false); });
  EXPECT_TRUE(ok);
  take();
  ScanStats stats;
  in([&](GXWifiService* s) { s->getScanStats(stats, false); });
  EXPECT_EQ(stats.numOfScanErrors, 2u);
  EXPECT_EQ(stats.numOfScanBusies, 2u);
}

TEST_F(GXWifiServiceTest, NoInterfaceRefusesScansAndPower) {
  rec.interfaceName.reset();
  start();
  bool ok = true, power = false, hasIf = true;
  in([&](GXWifiService* s) {
    ok = s->startScan(kScanTypeNormal, false, false);
    hasIf = s->hasWifiInterface();
  });
  EXPECT_FALSE(ok);
  EXPECT_FALSE(hasIf);
  in([&](GXWifiService* s) { ok = s->getPower(power); });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(take().empty());
}

TEST_F(GXWifiServiceTest, LinkRoamAndPowerEventsArePosted) {
  plat::wifi::Event roam;
  roam.time = 10;
  roam.associated = net(kY, 11, -55, 0);
  plat::wifi::Event down;
  down.time = 20;
  down.disassociated = true;
  down.involuntary = true;
  plat::wifi::Event up;
  up.time = 25;
  up.associated = net(kX, 6, -50, 0);
  plat::wifi::Event off;
  off.time = 30;
  off.power = false;
  rec.events = {roam, down, up, off};
  start();
  bool power = false, ok = false;
  in([&](GXWifiService* s) { ok = s->getPower(power); });
  EXPECT_TRUE(ok && power);

  advance(10);
  auto got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationRoam);
  EXPECT_EQ(got[0].data.associationState.accessPoint.mac, kY);
  EXPECT_TRUE(got[0].data.associationState.associated);

  advance(10);
  got = take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].notification, kNotificationLinkStatus);
  EXPECT_FALSE(got[0].data.associationState.associated);
  EXPECT_TRUE(got[0].data.isInvoluntaryLinkDown);

  advance(10);  // link up and power off in one step, in order
  got = take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].notification, kNotificationLinkStatus);
  EXPECT_TRUE(got[0].data.associationState.associated);
  EXPECT_EQ(got[0].data.associationState.accessPoint.mac, kX);
  EXPECT_EQ(got[1].notification, kNotificationPower);
  EXPECT_FALSE(got[1].data.power);
  in([&](GXWifiService* s) {
    ok = s->getPower(power);
    EXPECT_FALSE(s->isAssociated());  // a power event forgets the association
  });
  EXPECT_TRUE(ok);
  EXPECT_FALSE(power);
}

TEST(GXWifiServiceMac, IsValidMac) {
  EXPECT_TRUE(GXWifiService::isValidMac("00:11:22:33:44:55"));
  EXPECT_FALSE(GXWifiService::isValidMac("02:00:00:00:00:01"));
  EXPECT_FALSE(GXWifiService::isValidMac("01:00:5e:00:00:01"));
  EXPECT_FALSE(GXWifiService::isValidMac("00:11:22:33:44"));
}

}  // namespace
