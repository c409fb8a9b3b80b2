// The Wi-Fi fence monitor on the recorded Wi-Fi radio, the real Wi-Fi cache,
// the daemon status and the manual clock: what the background scanner was
// given (exit networks, the exit scan count), the 5-second recalculation,
// the exit sequence, and which Wi-Fi and reachability events become
// triggers.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifi_Type.h"
#include "geofixd/Daemon/Providers/Location/Fence/testing/GXWifiFenceTestSupport.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiProviderTestServices.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/netlink/NetworkReachability.h"
#include "platform/prefs/Preferences.h"
#include "platform/sleep/SystemPower.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/wifi/Recording.h"

namespace {

using namespace gx_wifi_fence_testing;
using plat::testing::eventually;
using ::testing::HasSubstr;
namespace FT = GXFenceManager_Type;
namespace MT = GXFenceMonitor_Type;
using V = plat::Value;

constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;
constexpr const char* kRecording = "/var/mobile/Library/geofixd/fence-monitor-wifi.plist";
// One exit at 13 s and a roam at 15 s.
constexpr const char* kRoamRecording = "/var/mobile/Library/geofixd/fence-monitor-wifi-roam.plist";
// The access points around the fence, all on channel 6; the recorded scan
// sees them, and the background observations see them come and go.
constexpr int kAps = 5;
std::string apMac(int k) { return "0:1b:63:0:0:" + std::to_string(k + 1); }

plat::ValueRef observation(double time, bool seen) {
  std::vector<plat::ValueRef> networks;
  if (seen)
    for (int k = 0; k < kAps; ++k) networks.push_back(recordedNetwork(apMac(k).c_str(), 6, -60));
  return V::dictionary({{"Time", V::float64(time)}, {"Networks", V::array(networks)}});
}

// Five exits: seen at 10 + 4k, unseen at the three observations after, so
// the manager (three lost observations, the count of a calculation with
// visible access points) reports each at 13 + 4k.
std::vector<plat::ValueRef> exitObservations() {
  std::vector<plat::ValueRef> all;
  for (int k = 0; k < 5; ++k) {
    all.push_back(observation(10 + 4 * k, true));
    for (int j = 1; j <= 3; ++j) all.push_back(observation(10 + 4 * k + j, false));
  }
  return all;
}

class Box : public plat::testing::PlatformRootEnvironment {
 public:
  Box() : PlatformRootEnvironment(true) {}
  void prepare() override {
    std::vector<plat::ValueRef> scan;
    for (int k = 0; k < kAps; ++k) scan.push_back(recordedNetwork(apMac(k).c_str(), 6, -55));
    plat::ValueRef joined = recordedNetwork("0:1b:63:0:0:99", 6, -40);
    plat::ValueRef roamed = recordedNetwork("0:1b:63:0:0:98", 6, -45);
    auto recording = [&](std::vector<plat::ValueRef> events, std::vector<plat::ValueRef> observations) {
      return V::dictionary({{"Interface", V::string("en0")},
                            {"Power", V::boolean(true)},
                            {"Associated", joined},
                            {"Events", V::array(std::move(events))},
                            {"Scans", V::array({V::dictionary({{"Time", V::int32(0)}, {"Networks", V::array(scan)}})})},
                            {"BackgroundObservations", V::array(std::move(observations))}});
    };
    GXTestWritePlist(kRecording, recording({}, exitObservations()));
    GXTestWritePlist(kRoamRecording,
                     recording({V::dictionary({{"Time", V::int32(15)}, {"Associated", roamed}})},
                               {observation(10, true), observation(11, false), observation(12, false),
                                observation(13, false)}));
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string(kRecording));
    settings->set("ZarvoLocationServer", std::string());
    GXCommonSetRunLoop(&plat::RunLoop::main());
  }
};
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerWifiProviderServiceClasses));
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new Box);

FT::Fence theFence() { return FT::Fence("com.example.app", "office", kLat, kLon, 100, 10); }

class GXFenceMonitorWifiTest : public ::testing::Test {
 protected:
  // Tracking availability is read once when the Wi-Fi service starts.
  void begin(bool tracking = true, const char* recording = kRecording) {
    GXDaemonSettings::instance()->set("FenceEnableWifiTracking", tracking);
    GXDaemonSettings::instance()->set("WifiRecording", std::string(recording));
    GXWifiService::resetWifiTrackingCapabilityForTesting();
    for (int k = 0; k < kAps; ++k)
      ASSERT_TRUE(storeAp(kLat, kLon, {0x001b63000001ull + static_cast<uint64_t>(k), 10.0 * k, 5, 6, 20, 90}));
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXWifiService"));
    silo_->sync([&] {
      monitor_ = std::make_unique<GXFenceMonitorWifi>(silo_);
      client_ = GXFenceMonitorWifi_Type::Client::create(
          monitor_.get(),
          [this](int32_t, const MT::Notification& n, const MT::NotificationData& d, void*) {
            std::lock_guard<std::mutex> g(lock_);
            heard_.push_back({n, d});
          },
          nullptr, silo_);
      for (auto n : {MT::kNotificationTriggerReceived, MT::kNotificationDelayTriggerReceived,
                     MT::kNotificationMonitoringAvailable, MT::kNotificationReCheckContinuousEngagement,
                     MT::kNotificationFenceDownloadRequest})
        client_->registerForNotification(n);
    });
  }
  void TearDown() override {
    silo_->sync([&] {
      client_.reset();
      monitor_.reset();
    });
  }

  template <typename F>
  auto inSilo(F f) {
    decltype(f(static_cast<GXFenceMonitorWifi*>(nullptr))) result{};
    silo_->sync([&] { result = f(monitor_.get()); });
    return result;
  }
  void run(const std::function<void(GXFenceMonitorWifi*)>& f) {
    silo_->sync([&] { f(monitor_.get()); });
  }
  size_t count(MT::Notification n) {
    silo_->sync([] {});
    std::lock_guard<std::mutex> g(lock_);
    size_t c = 0;
    for (auto& [what, data] : heard_) c += what == n;
    return c;
  }
  bool heardTriggerCancelling() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto& [what, data] : heard_)
      if (what == MT::kNotificationTriggerReceived && data.cancelDelayedDeAssociationTrigger) return true;
    return false;
  }
  // Runs a scan on the service, so that a calculation sees the recorded
  // access points.
  void scan() {
    GXWifiService::doSync([](GXWifiService* s) { s->startScan(GXWifiService_Type::kScanTypeNormal, false, false); });
    // The recorded manager answers at once; no time passes.
    ASSERT_TRUE(eventually([&] {
      GXWifiService_Type::AccessPointVector v;
      double t = 0;
      GXWifiService::doSync([&](GXWifiService* s) { s->getScanResults(v, t); });
      return !v.empty();
    }));
  }
  // What the background scanner holds: its exit networks and exit scan count.
  struct Programmed {
    size_t entry = 0, exit = 0;
    int count = -1;
  };
  Programmed programmed() {
    silo_->sync([] {});
    Programmed p;
    GXWifiService::doSync([&](GXWifiService* s) {
      for (const auto& n : s->radio().backgroundScanNetworks()) (n.entry ? p.entry : p.exit) += 1;
      if (auto params = s->radio().deviceProperty(plat::wifi::kBackgroundScanParams))
        if (auto v = params->entry(plat::wifi::kLostNetworkTimeout)) v->numberAs(p.count);
    });
    return p;
  }
  void recalculateIn5s() {
    const size_t before = count(MT::kNotificationReCheckContinuousEngagement);
    clock_.advance(5.0);
    ASSERT_TRUE(eventually([&] { return count(MT::kNotificationReCheckContinuousEngagement) == before + 1; }));
  }
  double radioTime() { return plat::Clock::referenceNow() - start_; }
  void advanceTo(double radioSeconds) { clock_.advance(radioSeconds - radioTime()); }

  plat::ManualClock clock_;
  double start_ = plat::Clock::referenceNow();
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXFenceMonitorWifiTestSilo");
  std::unique_ptr<GXFenceMonitorWifi> monitor_;
  std::unique_ptr<GXFenceMonitorWifi_Type::Client> client_;
  std::mutex lock_;
  std::vector<std::pair<MT::Notification, MT::NotificationData>> heard_;
};

TEST_F(GXFenceMonitorWifiTest, OneRecalculationFiveSecondsAfterChangesAndTheExitScanCount) {
  begin();
  run([](GXFenceMonitorWifi* m) {
    m->startMonitoring(theFence(), true);
    m->startMonitoring(theFence(), false);
  });
  EXPECT_EQ(inSilo([](GXFenceMonitorWifi* m) { return m->monitoredFences().size(); }), 1u);
  EXPECT_FALSE(inSilo([](GXFenceMonitorWifi* m) { return m->monitoredFences().begin()->second; }));
  EXPECT_TRUE(inSilo([](GXFenceMonitorWifi* m) { return m->isPowerAssertionHeld(); }));
  clock_.advance(4.9);
  EXPECT_EQ(count(MT::kNotificationReCheckContinuousEngagement), 0u);
  recalculateIn5s();
  EXPECT_EQ(count(MT::kNotificationReCheckContinuousEngagement), 1u);
  EXPECT_FALSE(inSilo([](GXFenceMonitorWifi* m) { return m->isPowerAssertionHeld(); }));
  // Nothing visible yet: exit networks with a count of 6, and Wi-Fi alone
  // cannot watch the fence.
  Programmed p = programmed();
  EXPECT_GT(p.exit, 0u);
  EXPECT_EQ(p.entry, 0u);
  EXPECT_EQ(p.count, 6);
  EXPECT_TRUE(inSilo([](GXFenceMonitorWifi* m) { return m->needsTracking(); }));

  scan();
  run([](GXFenceMonitorWifi* m) { m->handleMonitoringDataChanged(theFence()); });
  recalculateIn5s();
  p = programmed();
  EXPECT_EQ(p.count, 3);
  EXPECT_EQ(p.exit, static_cast<size_t>(kAps) + 1);  // and the associated access point
  EXPECT_FALSE(inSilo([](GXFenceMonitorWifi* m) { return m->needsTracking(); }));

  run([](GXFenceMonitorWifi* m) { m->setAirplaneMode(true); });
  recalculateIn5s();
  EXPECT_EQ(programmed().count, 0);
}

// Exits counted from the recorded background observations, then one
// recalculation `after` seconds past the first exit (at 13 s).
struct SequenceCase {
  int exits;
  double after;
  int count;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
  *os << c.exits << " exits, recalculation " << c.after << " s after the first, count " << c.count;
}

class GXFenceMonitorWifiSequenceTest : public GXFenceMonitorWifiTest,
                                       public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(GXFenceMonitorWifiSequenceTest, TheExitScanCountFollowsTheExitSequence) {
  const SequenceCase c = GetParam();
  begin();
  scan();
  run([](GXFenceMonitorWifi* m) { m->startMonitoring(theFence(), false); });
  recalculateIn5s();
  ASSERT_EQ(programmed().count, 3);
  GXLogCapture log;
  advanceTo(13 + 4 * (c.exits - 1) + 0.5);
  ASSERT_TRUE(eventually([&] { return count(MT::kNotificationTriggerReceived) >= static_cast<size_t>(c.exits); }));
  EXPECT_EQ(count(MT::kNotificationTriggerReceived), static_cast<size_t>(c.exits));
  EXPECT_EQ(inSilo([](GXFenceMonitorWifi* m) { return m->getRecentEvents(plat::Clock::referenceNow(), 10); }), 128u);
  // The fence monitor asks once it handled the trigger.
  advanceTo(13 + c.after - 5);
  EXPECT_TRUE(inSilo([](GXFenceMonitorWifi* m) { return m->recalculateIfNeeded(); }));
  recalculateIn5s();
  EXPECT_EQ(programmed().count, c.count);
  if (c.after >= 3600) {
    EXPECT_THAT(log.text(), HasSubstr("Fence: exit sequence is too long, reset"));
  }
}

// 60 s: d = 6, 215 s not reached, the base 3 (the scan is still fresh).
// 220 s: the scan is stale, so the base is 6: d = 9, 350 s not reached: 6.
// 460 s after five exits: d = 11 past 440 s, held to 10.
// 3700 s: the sequence is reset, the base (stale: 6) is used.
INSTANTIATE_TEST_SUITE_P(Exits, GXFenceMonitorWifiSequenceTest,
                         ::testing::Values(SequenceCase{3, 60, 3}, SequenceCase{3, 220, 6}, SequenceCase{5, 460, 10},
                                           SequenceCase{3, 3700, 6}),
                         [](const ::testing::TestParamInfo<SequenceCase>& info) {
                           return std::to_string(info.param.exits) + "ExitsThenRecalculationAt" +
                                  std::to_string(static_cast<int>(info.param.after)) + "s";
                         });

TEST_F(GXFenceMonitorWifiTest, ReachabilityChangesBecomeTriggers) {
  begin(false);
  run([](GXFenceMonitorWifi* m) { m->startMonitoring(theFence(), true); });
  recalculateIn5s();
  // Tracking unavailable: nothing programmed, continuous monitoring needed.
  EXPECT_TRUE(inSilo([](GXFenceMonitorWifi* m) { return m->needsTracking(); }));
  EXPECT_EQ(programmed().count, -1);

  auto reach = [&](uint32_t flags) {
    GXDaemonStatus::doSync([&](GXDaemonStatus* s) { s->onNetworkReachabilityNotification(nullptr, flags); });
    GXDaemonStatus::doSync([](GXDaemonStatus*) {});
  };
  const uint32_t wifi = plat::NetworkReachability::kReachable;
  // Whatever the host's own state: off Wi-Fi, then on it.
  reach(0);
  reach(wifi);
  ASSERT_TRUE(eventually([&] { return heardTriggerCancelling(); }));  // joined
  clock_.advance(1000);
  const size_t triggers = count(MT::kNotificationTriggerReceived);
  const size_t delayed = count(MT::kNotificationDelayTriggerReceived);

  // Lost while awake: a trigger and, tracking being unavailable, the delayed
  // one, at most once per 900 s.
  reach(0);
  ASSERT_TRUE(eventually([&] { return count(MT::kNotificationDelayTriggerReceived) == delayed + 1; }));
  EXPECT_EQ(count(MT::kNotificationTriggerReceived), triggers + 1);
  EXPECT_EQ(inSilo([](GXFenceMonitorWifi* m) { return m->getRecentEvents(plat::Clock::referenceNow(), 1); }), 4u);
  reach(wifi);
  reach(0);
  ASSERT_TRUE(eventually([&] { return count(MT::kNotificationTriggerReceived) == triggers + 3; }));
  EXPECT_EQ(count(MT::kNotificationDelayTriggerReceived), delayed + 1);

  // About to sleep: joining still triggers, losing Wi-Fi does not.
  reach(wifi);
  ASSERT_TRUE(eventually([&] { return count(MT::kNotificationTriggerReceived) == triggers + 4; }));
  plat::SystemPower::shared().deliver(plat::SystemPower::kWillSleep, 7);
  GXDaemonStatus::doSync([](GXDaemonStatus*) {});
  GXLogCapture log;
  reach(0);
  EXPECT_EQ(count(MT::kNotificationTriggerReceived), triggers + 4);
  EXPECT_THAT(log.text(), HasSubstr("Fence: about to sleep or recently woke without WoW, ignoring"));
}

TEST_F(GXFenceMonitorWifiTest, WifiEventsInAirplaneModeAreIgnored) {
  begin(true, kRoamRecording);
  run([](GXFenceMonitorWifi* m) {
    m->startMonitoring(theFence(), false);
    m->setAirplaneMode(true);
  });
  recalculateIn5s();
  const size_t before = count(MT::kNotificationTriggerReceived);
  // The recorded roam at 15 s reaches a monitor in airplane mode.
  auto log = std::make_unique<GXLogCapture>();
  advanceTo(15.5);
  std::string seen;
  // Captures are swapped in the monitor's silo, where none of its records
  // falls between them.
  ASSERT_TRUE(eventually([&] {
    silo_->sync([&] {
      seen += log->text();
      log = std::make_unique<GXLogCapture>();
    });
    return seen.find("Fence: location services are disabled, ignore notification, airplane, 1") != std::string::npos;
  }));
  EXPECT_EQ(count(MT::kNotificationTriggerReceived), before);
  EXPECT_EQ(inSilo([](GXFenceMonitorWifi* m) { return m->getRecentEvents(plat::Clock::referenceNow(), 10); }), 0u);
}

TEST_F(GXFenceMonitorWifiTest, ARoamRightAfterAnExitIsRecent) {
  begin(true, kRoamRecording);
  scan();
  run([](GXFenceMonitorWifi* m) { m->startMonitoring(theFence(), false); });
  recalculateIn5s();
  ASSERT_LT(radioTime(), 10.0);
  advanceTo(15.5);
  ASSERT_TRUE(eventually([&] {
    return inSilo([](GXFenceMonitorWifi* m) { return m->getRecentEvents(plat::Clock::referenceNow(), 10); }) == 136u;
  }));
}

}  // namespace
