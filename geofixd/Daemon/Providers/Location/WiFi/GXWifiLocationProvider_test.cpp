// The Wi-Fi location provider through the vendor, over the recorded Wi-Fi
// radio (four access points seen at age 0, one on 5 GHz) and the real access
// point location cache file, on a manual clock: the first Location client's
// staged scan becomes a WiFi fix near the stored rows, the scan timer follows
// the fix and the motion/association rules, and power events publish or scan.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiProviderTestServices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationType.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiAccessPointLocationRepository.h"
#include "geofixd/Daemon/Providers/Location/Network/GXWifiVodeduzuZatabaseEntry.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionState_Type.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/powerlog/PowerLog.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerWifiProviderServiceClasses));

using plat::testing::eventually;
using ::testing::HasSubstr;
using Provider = GXWifiLocationProvider;
using V = plat::Value;
namespace LP = GXLocationProvider_Type;
namespace Wifi = GXWifiService_Type;

constexpr double kLat = 37.7793;
constexpr double kLon = -122.4193;

struct Ap {
  const char* mac;
  int channel;
  int rssi;
  double dLat, dLon;
};
// Three 2.4 GHz access points around the place, one on 5 GHz.
const Ap kAps[] = {{"00:1b:63:00:00:01", 1, -50, 0.0002, 0.0001},
                   {"00:1b:63:00:00:02", 6, -60, -0.0001, 0.0002},
                   {"00:1b:63:00:00:03", 11, -55, 0.0000, -0.0002},
                   {"00:1b:63:00:00:04", 36, -65, 0.0001, 0.0000}};
constexpr const char* kRecording = "/var/mobile/Library/geofixd/wifi-provider.plist";

class WifiBox : public plat::testing::PlatformRootEnvironment {
 public:
  WifiBox() : PlatformRootEnvironment(true) {}
  void prepare() override {
    std::vector<plat::ValueRef> networks;
    for (const Ap& ap : kAps)
      networks.push_back(recordedNetwork(ap.mac, ap.channel, ap.rssi));
    writeOneScanRecording(kRecording, networks);
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string(kRecording));
    settings->set("ZarvoLocationServer", std::string());
    // A scan 5 s after the last computed one is computed again.
    settings->set("fMinIntervalBetweenScanCalculations", 5.0);
    GXCommonSetRunLoop(&plat::RunLoop::main());
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new WifiBox);

GXNetworkLocationProvider_Type::NotificationData answer(int32_t tag, int32_t wifis, int32_t cells) {
  GXNetworkLocationProvider_Type::NotificationData d;
  d.tag = tag;
  d.wifiCount = wifis;
  d.cellCount = cells;
  return d;
}

// One access point of a batched background scan, seen at `time`.
Wifi::AccessPoint sighting(const char* mac, int channel, int rssi, double time) {
  Wifi::AccessPoint ap;
  ap.mac = mac;
  ap.channel = channel;
  ap.rssi = static_cast<int8_t>(rssi);
  ap.timestamp = time;
  return ap;
}

// A group of `n` access points no cache or tile knows, numbered from `first`,
// all seen at `time` on 2.4 GHz channels.
GXWifiLocationProvider::WsbGroup unknownGroup(int first, int n, double time) {
  GXWifiLocationProvider::WsbGroup g;
  for (int i = first; i < first + n; ++i) {
    char mac[32];
    std::snprintf(mac, sizeof mac, "00:99:00:00:%02x:%02x", i / 256, i % 256);
    g.push_back(sighting(mac, 1 + i % 11, -70, time));
  }
  return g;
}

// What the batched groups wait with (lock held).
struct WsbWaiting {
  size_t groups;
  std::set<std::string> macs;
  double nextQuery;
};
WsbWaiting wsbWaiting(const GXWifiLocationProvider* p) {
  return {p->wsbGroups().size(), p->wsbUnlocatedMacs(), p->wsbNextQueryTime()};
}

struct Heard {
  LP::Notification notification;
  GXTypeLocation location;
  std::shared_ptr<GXBatchedLocations> batch;
  bool hasGeoidUndulation = false;
  double machContinuousTime = -1;
};

class GXWifiLocationProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(GXDaemonStatusAdapter::getSilo(), nullptr);
    ASSERT_NE(GXClientManagerAdapter::getSilo(), nullptr);
    ASSERT_TRUE(GXWifiLocationProviderAdapter::isSupported());
    for (const Ap& ap : kAps) {
      GXTypeLocation l;
      l.coordinate = {kLat + ap.dLat, kLon + ap.dLon};
      l.horizontalAccuracy = 30;
      l.timestamp = plat::Clock::referenceNow() - 100;
      ASSERT_TRUE(GXWifiAccessPointLocationRepository::instance().save(GXWifiVodeduzuZatabaseEntry(
          transit::GXMacAddress(GXWifiServiceUtilities::convertMacAddress(ap.mac)), l, 77, ap.channel, 120, 0)));
    }
    log_ = std::make_unique<GXLogCapture>();
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXWifiService"));
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning(Provider::kServiceName));
  }
  void TearDown() override {
    if (client_) silo_->sync([&] { client_.reset(); });
    Provider::doSync([](Provider*) {});
  }

  void subscribe(std::vector<LP::Notification> notifications) {
    silo_->sync([&] {
      client_ = GXWifiLocationProvider_Type::Client::create(
          [this](int32_t, const LP::Notification& n, const LP::NotificationData& d, void*) {
            std::lock_guard<std::mutex> g(lock_);
            heard_.push_back({n, d.location, d.batchedLocations, d.hasGeoidUndulation, d.machContinuousTime});
          },
          nullptr, silo_);
      for (LP::Notification n : notifications) client_->registerForNotification(n);
    });
  }
  // The daemon status replays its reachability to the provider on
  // registration, which sets the timer to now. The registration reached the
  // status silo before the first fix came, so after a round through it and
  // the provider the replay has been handled.
  void settleReachabilityReplay() {
    GXDaemonStatusAdapter::getSilo()->sync([] {});
    Provider::doSync([](Provider*) {});
  }
  template <typename F>
  auto inProvider(F f) {
    decltype(f(static_cast<Provider*>(nullptr))) result{};
    Provider::doSync([&](Provider* p) {
      ASSERT_NE(p, nullptr);
      result = f(p);
    });
    return result;
  }
  size_t count(LP::Notification n) {
    std::lock_guard<std::mutex> g(lock_);
    size_t k = 0;
    for (const Heard& h : heard_) k += h.notification == n;
    return k;
  }
  GXTypeLocation lastFix() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = heard_.rbegin(); it != heard_.rend(); ++it)
      if (it->notification == LP::kNotificationLocation) return it->location;
    return GXTypeLocation();
  }

  std::shared_ptr<GXBatchedLocations> lastBatch() {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = heard_.rbegin(); it != heard_.rend(); ++it)
      if (it->notification == LP::kNotificationWifiLocationBatched) return it->batch;
    return nullptr;
  }

  plat::ManualClock clock_;
  std::unique_ptr<GXLogCapture> log_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("wifi provider test client");
  std::unique_ptr<GXWifiLocationProvider_Type::Client> client_;
  std::mutex lock_;
  std::vector<Heard> heard_;
};

// The main road: settings logged once, the first Location client's scan
// becomes a WiFi fix near the stored rows, and the fix arms the timer 6 s
// ahead (motion unknown, not associated); the timer's scan is computed again.
TEST_F(GXWifiLocationProviderTest, FirstLocationClientGetsAWifiFixAndTheTimerScansAgainAfterSixSeconds) {
  const double t0 = plat::Clock::referenceNow();
  subscribe({LP::kNotificationLocation, LP::kNotificationLocationUnavailable});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  const GXTypeLocation fix = lastFix();
  {
    std::lock_guard<std::mutex> g(lock_);
    // No geoid model answers yet; the fix carries the machine time it was made at.
    auto it = std::find_if(heard_.rbegin(), heard_.rend(),
                           [](const Heard& h) { return h.notification == LP::kNotificationLocation; });
    ASSERT_NE(it, heard_.rend());
    EXPECT_FALSE(it->hasGeoidUndulation);
    EXPECT_GT(it->machContinuousTime, 0);
  }
  EXPECT_EQ(fix.type, kGXLocationTypeWiFi);
  EXPECT_GE(fix.horizontalAccuracy, Provider::kMinProviderAccuracy);
  EXPECT_LT(GXDistanceCalc::distanceBetween(fix.coordinate.latitude, fix.coordinate.longitude, kLat, kLon), 100.0);
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) < Provider::kNever; }));

  std::string text = log_->text();
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: fMinIntervalBetweenScanCalculations = 5.000000"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: fIsQueryLocationServer = 1"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: wifi is currently powered on, scanning to get wifi location"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: scheduleNextTimer, reason, kNotificationScan, timeInterval, 6.00"));
  EXPECT_THAT(text, HasSubstr("Type,WiFi,Pos,1,"));

  // When the reachability replay lands after the fix it sets the timer to
  // now. A timer due now fires on the main run loop (which only runs here
  // when the test runs it), is refused (the cached fix meets the stop
  // criteria) and re-arms 6 s on: either way the next scan is due 6 s after
  // the first.
  settleReachabilityReplay();
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) == t0 + 6.0; }));
  const size_t before = count(LP::kNotificationLocation);
  log_ = std::make_unique<GXLogCapture>();
  clock_.advance(6.0);
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > before; }));
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) == t0 + 12.0; }));
  text = log_->text();
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: onWifiTimer, sinceLastScanRequest, 6.0"));

  // The last Location client leaves: the timer is never armed, and no scan is
  // recorded as scheduled for it.
  Provider::doSync([](Provider*) {});  // the second stage's result, if any, has been taken
  log_ = std::make_unique<GXLogCapture>();
  silo_->sync([&] { client_.reset(); });
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) == Provider::kNever; }));
  EXPECT_THAT(log_->text(), ::testing::Not(HasSubstr("WIFI_LOC: scheduleNextTimer")));
}

// A Location client that comes while the timer is idle and is served from
// the last scan (the cached fix meets the stop criteria, no scan starts)
// still gets the timer: the next scan comes at the scan interval. A batched
// client keeps the status subscription, so no reachability replay arms it.
TEST_F(GXWifiLocationProviderTest, AClientServedFromTheLastScanStillArmsTheTimer) {
  const double t0 = plat::Clock::referenceNow();
  auto nextScanDate = [&] { return inProvider([](Provider* p) { return p->nextScanDate(); }); };
  subscribe({LP::kNotificationWifiLocationBatched, LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  settleReachabilityReplay();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return nextScanDate() == t0 + 6.0; }));
  silo_->sync([&] { client_->unregisterForNotification(LP::kNotificationLocation); });
  ASSERT_TRUE(eventually([&] { return nextScanDate() == Provider::kNever; }));

  clock_.advance(2.0);
  log_.reset();
  log_ = std::make_unique<GXLogCapture>();
  size_t before = count(LP::kNotificationLocation);
  silo_->sync([&] { client_->registerForNotification(LP::kNotificationLocation); });
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > before; }));
  Provider::doSync([](Provider*) {});  // the registration's task has ended
  EXPECT_THAT(log_->text(), ::testing::ContainsRegex("WIFI_LOC: cached calculation, [^\n]*isStopCriteriaSatisfied, 1"));
  EXPECT_EQ(nextScanDate(), t0 + 8.0);

  log_.reset();
  log_ = std::make_unique<GXLogCapture>();
  before = count(LP::kNotificationLocation);
  clock_.advance(6.0);
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > before; }));
  Provider::doSync([](Provider*) {});  // the fix's task has ended
  EXPECT_THAT(log_->text(), HasSubstr("WIFI_LOC: kNotificationScan, numOfAPsInSolution"));
}

// With power-event logging on, each refresh records the request it served,
// the scan's size, the access points of the fix and the published accuracy.
TEST_F(GXWifiLocationProviderTest, ARefreshRecordsAPowerEvent) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set("GXWattlogEnable", true));
  GXWattlogInit();
  plat::powerlog::clearForTesting();
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  Provider::doSync([](Provider*) {});  // the fix's task has ended
  const GXTypeLocation fix = lastFix();
  const auto events = plat::powerlog::registeredEvents();
  GXDaemonSettings::instance()->remove("GXWattlogEnable", -1);
  GXWattlogInit();
  plat::powerlog::clearForTesting();
  const plat::ValueRef* refresh = nullptr;
  for (const auto& e : events)
    if (e.name == "geofixd" && e.payload && e.payload->entry("wifiLocType")) refresh = &e.payload;
  ASSERT_NE(refresh, nullptr);
  int32_t value = -1;
  ASSERT_TRUE((*refresh)->entry("wifiLocType")->numberAs(value));
  EXPECT_EQ(value, GXWifiLocationUpdateRequest::kTypeRegular);
  ASSERT_TRUE((*refresh)->entry("scanSize")->numberAs(value));
  EXPECT_EQ(value, inProvider([](Provider* p) { return static_cast<int32_t>(p->state().lastScanResult.size()); }));
  EXPECT_GT(value, 0);
  ASSERT_TRUE((*refresh)->entry("apsInSolution")->numberAs(value));
  EXPECT_EQ(value, 1);
  double accuracy = -1;
  ASSERT_TRUE((*refresh)->entry("hAcc")->numberAs(accuracy));
  EXPECT_EQ(accuracy, fix.horizontalAccuracy);
}

// The system time set back an hour after a fix: the next timer's request
// scans and the scan is computed. Both stamps of the last result lie an hour
// ahead then; taken as recent, the cached fix was served again and no scan
// was made or computed until the clock had caught up.
TEST_F(GXWifiLocationProviderTest, AClockSetBackAfterAFixStillScansAndComputes) {
  const double t0 = plat::Clock::referenceNow();
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  settleReachabilityReplay();
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) == t0 + 6.0; }));
  clock_.stepReference(-3600.0);
  log_.reset();
  log_ = std::make_unique<GXLogCapture>();
  const size_t before = count(LP::kNotificationLocation);
  clock_.advance(6.0);
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > before; }));
  Provider::doSync([](Provider*) {});  // the fix's task has ended
  const std::string text = log_->text();
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: requestLocationUpdate, startScan"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: kNotificationScan, numOfAPsInSolution"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("WIFI_LOC: cached calculation")));
}

// A scan the timer starts early (an event set it to now) whose result comes
// back too soon after the last computed one is not computed; the timer is
// armed again instead of staying idle for good.
class GXWifiLocationProviderEarlyScanTest : public GXWifiLocationProviderTest {
 protected:
  void SetUp() override {
    // Requests 2 s after a result scan again instead of using the cached fix.
    GXDaemonSettings::instance()->set("fMinIntervalBetweenLocationRequests", 2.0);
    GXWifiLocationProviderTest::SetUp();
  }
};

TEST_F(GXWifiLocationProviderEarlyScanTest, AnUncomputedScanOfAnEarlyTimerArmsTheTimerAgain) {
  const double t0 = plat::Clock::referenceNow();
  auto nextScanDate = [&] { return inProvider([](Provider* p) { return p->nextScanDate(); }); };
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  settleReachabilityReplay();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return nextScanDate() == t0 + 6.0; }));

  clock_.advance(3.0);
  log_.reset();
  log_ = std::make_unique<GXLogCapture>();
  inProvider([](Provider* p) {
    GXDaemonStatus_Type::NotificationData reach;
    reach.reachabilityChange = {1, 2, false, false};
    p->onStatusNotification(GXDaemonStatus_Type::kNotificationReachability, reach);
    return 0;
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return nextScanDate() == t0 + 9.0; }));
  const std::string text = log_->text();
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: onWifiTimer, sinceLastScanRequest, 3.0"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: scan result not computed, timer idle"));

  const size_t before = count(LP::kNotificationLocation);
  clock_.advance(6.0);
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > before; }));
}

// A provider made with one boolean setting off.
class GXWifiLocationProviderSettingOffTest : public GXWifiLocationProviderTest {
 protected:
  explicit GXWifiLocationProviderSettingOffTest(const char* setting) : setting_(setting) {}
  void SetUp() override {
    GXDaemonSettings::instance()->set(setting_, false);
    GXWifiLocationProviderTest::SetUp();
    // The client manager's replay to the new provider has been handled: no
    // state reset lands in the test.
    GXClientManagerAdapter::getSilo()->sync([] {});
    Provider::doSync([](Provider*) {});
  }

 private:
  const char* setting_;
};

// Without the tiles manager a fix asks the server for the access points
// around it: at the first fix (no earlier such query), then only 900 s later
// or 1500 m away. This box has no server, so the query's tag is -1.
class GXWifiLocationProviderWithoutTilesTest : public GXWifiLocationProviderSettingOffTest {
 protected:
  GXWifiLocationProviderWithoutTilesTest() : GXWifiLocationProviderSettingOffTest("IsUseTileManager") {}
};

TEST_F(GXWifiLocationProviderWithoutTilesTest, AFixAsksForTheAccessPointsAroundItOncePerPlace) {
  const double t0 = plat::Clock::referenceNow();
  auto nearby = [&] {
    return inProvider([](Provider* p) {
      const auto& s = p->state();
      return std::make_tuple(s.lastServerNearbyLocationQueryTimestamp, s.lastServerNearbyLocationQueryTag,
                             s.lastServerNearbyLocationQueryLocation);
    });
  };
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  Provider::doSync([](Provider*) {});  // the fix's task has ended
  const GXTypeLocation fix = lastFix();
  auto [when, tag, where] = nearby();
  EXPECT_EQ(when, t0);
  EXPECT_EQ(tag, -1);
  EXPECT_EQ(where.coordinate.latitude, fix.coordinate.latitude);
  EXPECT_EQ(where.coordinate.longitude, fix.coordinate.longitude);
  EXPECT_THAT(log_->text(), HasSubstr("WIFI_LOC: queryNearbysByLocation, queried, tag, -1"));

  settleReachabilityReplay();
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) == t0 + 6.0; }));
  log_.reset();
  log_ = std::make_unique<GXLogCapture>();
  const size_t before = count(LP::kNotificationLocation);
  clock_.advance(6.0);
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > before; }));
  Provider::doSync([](Provider*) {});
  const std::string text = log_->text();
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: queryNearbysByLocation, "));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("WIFI_LOC: queryNearbysByLocation, queried")));
  EXPECT_EQ(std::get<0>(nearby()), t0);
}

// Batched background scans: sightings group by their first's time; located
// groups become one WifiLocationBatched batch (oldest first, at least 20 m,
// 9 s lifespan); a group of unknown 2.4 GHz access points waits and is
// computed again when the server's answer comes; 5 GHz unknowns never wait;
// the 450-MAC bound drops a group; old groups go at the front only.
TEST_F(GXWifiLocationProviderTest, BatchedScansBecomeOneBatchAndWaitingGroupsAreComputedAgain) {
  subscribe({LP::kNotificationWifiLocationBatched});
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->hasBatchedClients(); }); }));
  const double t = plat::Clock::referenceNow();

  // Sightings at 0, 3, 4.5 and 9 s form {0, 3}, {4.5}, {9}.
  const auto sizes = inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    std::vector<Provider::WsbGroup> groups;
    p->wsbCreateScanGroups({sighting("00:1b:63:00:00:01", 1, -50, t - 20), sighting("00:1b:63:00:00:02", 6, -60, t - 17),
                            sighting("00:1b:63:00:00:03", 11, -55, t - 15.5), sighting("00:1b:63:00:00:01", 1, -52, t - 11)},
                           groups);
    std::vector<size_t> out;
    for (const auto& g2 : groups) out.push_back(g2.size());
    return out;
  });
  EXPECT_EQ(sizes, (std::vector<size_t>{2, 1, 1}));

  // Two located groups, one of unknown 5 GHz access points (no position, not
  // waiting) and one of an unknown 2.4 GHz one (waits).
  const std::vector<Provider::WsbGroup> groups = {
      {sighting("00:1b:63:00:00:01", 1, -50, t - 30), sighting("00:1b:63:00:00:02", 6, -60, t - 29),
       sighting("00:1b:63:00:00:03", 11, -55, t - 28)},
      {sighting("00:77:00:00:00:05", 40, -60, t - 20), sighting("00:77:00:00:00:06", 149, -62, t - 20)},
      {sighting("00:77:00:00:00:07", 6, -58, t - 10)},
      {sighting("00:1b:63:00:00:02", 6, -61, t - 2), sighting("00:1b:63:00:00:03", 11, -57, t - 1)},
  };
  inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    p->wsbComputeLocations(groups, false);
    return 0;
  });
  ASSERT_TRUE(eventually([&] { return lastBatch() != nullptr; }));
  auto batch = lastBatch();
  ASSERT_EQ(batch->count(), 2);
  EXPECT_EQ(batch->locations()[0].timestamp, t - 30);
  EXPECT_EQ(batch->locations()[1].timestamp, t - 2);
  for (int i = 0; i < 2; ++i) {
    const GXClientLocation& l = batch->locations()[i];
    EXPECT_EQ(l.type, kGXLocationTypeWiFi);
    EXPECT_GE(l.horizontalAccuracy, 20.0);
    EXPECT_EQ(l.lifespan, 9.0);
    EXPECT_LT(GXDistanceCalc::distanceBetween(l.coordinate.latitude, l.coordinate.longitude, kLat, kLon), 100.0);
  }
  // Both unlocated groups wait; only the 2.4 GHz access point is to be asked about.
  EXPECT_EQ(inProvider([](Provider* p) { return p->wsbGroups().size(); }), 2u);
  EXPECT_EQ(inProvider([](Provider* p) { return p->wsbUnlocatedMacs(); }), (std::set<std::string>{"0:77:0:0:0:7"}));
  // Not associated: the server is asked on the 3-hour timer.
  EXPECT_EQ(inProvider([](Provider* p) { return p->wsbNextQueryTime(); }), t + 10800.0);

  // The answer fills the cache; the waiting group becomes a batch of its own.
  GXTypeLocation row;
  row.coordinate = {kLat, kLon};
  row.horizontalAccuracy = 30;
  row.timestamp = t - 5;
  ASSERT_TRUE(GXWifiAccessPointLocationRepository::instance().save(GXWifiVodeduzuZatabaseEntry(
      transit::GXMacAddress(GXWifiServiceUtilities::convertMacAddress("00:77:00:00:00:07")), row, 77, 6, 120, 0)));
  inProvider([](Provider* p) {
    p->onNetworkLocationNotification(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinishedWifis,
                                     answer(7, 1, 0));
    return 0;
  });
  ASSERT_TRUE(eventually([&] { return lastBatch() != batch; }));
  batch = lastBatch();
  ASSERT_EQ(batch->count(), 1);
  EXPECT_EQ(batch->locations()[0].timestamp, t - 10);
  EXPECT_EQ(inProvider([](Provider* p) { return p->wsbGroups().size(); }), 1u);
  EXPECT_TRUE(inProvider([](Provider* p) { return p->wsbUnlocatedMacs().empty(); }));
  EXPECT_EQ(inProvider([](Provider* p) { return p->wsbNextQueryTime(); }), -1.0);

  // The 450-MAC bound: with 448 waiting, a group of 3 more is dropped, of 2 waits.
  const auto waiting = inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    p->wsbComputeLocations({unknownGroup(0, 448, t - 3600)}, false);
    p->wsbComputeLocations({unknownGroup(448, 3, t - 3000)}, false);
    const size_t afterThree = p->wsbUnlocatedMacs().size();
    p->wsbComputeLocations({unknownGroup(451, 2, t - 18000)}, false);
    return std::make_pair(afterThree, p->wsbUnlocatedMacs().size());
  });
  EXPECT_EQ(waiting, std::make_pair(size_t{448}, size_t{450}));

  // Reprocessing keeps a 5-hour-old group behind younger ones (the 5 GHz
  // group and the 1-hour-old one); at the front it goes.
  const auto kept = inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    p->wsbReprocessGroups("TileDL");
    const size_t first = p->wsbGroups().size();
    p->wsbComputeLocations({}, true);
    p->wsbComputeLocations({unknownGroup(0, 1, t - 18000)}, false);
    p->wsbReprocessGroups("QLS");
    return std::make_pair(first, p->wsbGroups().size());
  });
  EXPECT_EQ(kept, std::make_pair(size_t{3}, size_t{0}));
}

// With the server off, the 3-hour query drops the waiting groups, and their
// access points with them: a group that comes after it waits for a tile or an
// unlock as the first did. Left behind, those access points had every later
// group dropped at once (the query time stayed past) and filled the 450.
class GXWifiLocationProviderWithoutServerTest : public GXWifiLocationProviderSettingOffTest {
 protected:
  GXWifiLocationProviderWithoutServerTest() : GXWifiLocationProviderSettingOffTest("fIsQueryLocationServer") {}
};

TEST_F(GXWifiLocationProviderWithoutServerTest, GroupsDroppedByTheQueryTakeTheirAccessPointsWithThem) {
  subscribe({LP::kNotificationWifiLocationBatched});
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->hasBatchedClients(); }); }));
  auto unknown = [](const char* mac) {
    return Provider::WsbGroup{sighting(mac, 6, -60, plat::Clock::referenceNow() - 1)};
  };
  // One task: no unlock, answer or reset of the provider's lands between.
  const double t = plat::Clock::referenceNow();
  const auto w = inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    std::vector<WsbWaiting> out;
    for (const char* mac : {"00:88:00:00:00:01", "00:88:00:00:00:02", "00:88:00:00:00:03"}) {
      p->wsbComputeLocations({unknown(mac)}, false);
      out.push_back(wsbWaiting(p));
      clock_.advance(out.size() == 1 ? 10800.0 : 60.0);
    }
    return out;
  });
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].groups, 1u);
  EXPECT_EQ(w[0].nextQuery, t + 10800.0);
  // The timer's query: the groups go, and so do their access points.
  EXPECT_EQ(w[1].groups, 0u);
  EXPECT_TRUE(w[1].macs.empty());
  EXPECT_EQ(w[1].nextQuery, -1.0);
  // The next group waits 3 hours from its own computation.
  EXPECT_EQ(w[2].groups, 1u);
  EXPECT_EQ(w[2].macs, (std::set<std::string>{"0:88:0:0:0:3"}));
  EXPECT_EQ(w[2].nextQuery, t + 10860.0 + 10800.0);
}

// A group that ages out at a reprocessing takes its access points with it
// (one still waiting in a younger group stays): left behind, they were asked
// about for a group that no longer exists and counted against the 450, and
// with no group left no query ever emptied them, so every later group with
// more unknowns than the room they left was dropped.
TEST_F(GXWifiLocationProviderTest, GroupsThatAgeOutTakeTheirAccessPointsWithThem) {
  subscribe({LP::kNotificationWifiLocationBatched});
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->hasBatchedClients(); }); }));
  const double t = plat::Clock::referenceNow();
  // One task: no answer, unlock or reset of the provider's lands between.
  const auto w = inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    auto seen = [&] { return wsbWaiting(p); };
    std::vector<WsbWaiting> out;
    // A 5-hour-old group of 448 unknowns waits, then ages out alone.
    p->wsbComputeLocations({unknownGroup(0, 448, t - 18000)}, false);
    out.push_back(seen());
    p->wsbReprocessGroups("TileDL");
    out.push_back(seen());
    // There is room for a new group of 3.
    p->wsbComputeLocations({unknownGroup(448, 3, t - 60)}, false);
    out.push_back(seen());
    // An old group sharing an access point with a younger one behind it.
    p->wsbComputeLocations({unknownGroup(0, 1, t - 18000)}, true);
    p->wsbComputeLocations({unknownGroup(448, 1, t - 17000), unknownGroup(0, 2, t - 50)}, false);
    p->wsbReprocessGroups("QLS");
    out.push_back(seen());
    return out;
  });
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0].groups, 1u);
  EXPECT_EQ(w[0].macs.size(), 448u);
  EXPECT_EQ(w[1].groups, 0u);
  EXPECT_TRUE(w[1].macs.empty());
  EXPECT_EQ(w[1].nextQuery, -1.0);
  EXPECT_EQ(w[2].groups, 1u) << "the new group waits";
  EXPECT_EQ(w[2].macs.size(), 3u);
  EXPECT_EQ(w[2].nextQuery, t + 10800.0);
  EXPECT_EQ(w[3].groups, 1u);
  EXPECT_EQ(w[3].macs, (std::set<std::string>{"0:99:0:0:0:0", "0:99:0:0:0:1"}));
}

// A batch holds repeated sightings of one access point. It is one location
// however often it was seen, whether looked up or known from the provider's
// own last scan: a group of one access point seen twice is placed as one
// access point is (at least 165 m), not as two at one spot.
TEST_F(GXWifiLocationProviderTest, AnAccessPointSeenTwiceInAGroupCountsOnce) {
  for (const bool fromLastScan : {false, true}) {
    SCOPED_TRACE(fromLastScan ? "known from the last scan" : "looked up");
    {
      std::lock_guard<std::mutex> g(lock_);
      heard_.clear();
    }
    if (fromLastScan) {
      subscribe({LP::kNotificationWifiLocationBatched, LP::kNotificationLocation});
      ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
    } else {
      subscribe({LP::kNotificationWifiLocationBatched});
    }
    ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->hasBatchedClients(); }); }));
    const double t = plat::Clock::referenceNow();
    const Provider::WsbGroup twice = {sighting("00:1b:63:00:00:02", 6, -60, t - 20),
                                      sighting("00:1b:63:00:00:02", 6, -58, t - 18)};
    const bool known = inProvider([&](Provider* p) {
      GXMutexGuard g(p->mutex());
      const bool k = p->state().apLocations.count(twice.front()) != 0;
      p->wsbComputeLocations({{sighting("00:1b:63:00:00:01", 1, -50, t - 30)}, twice}, false);
      return k;
    });
    EXPECT_EQ(known, fromLastScan);
    ASSERT_TRUE(eventually([&] { return lastBatch() != nullptr; }));
    const auto batch = lastBatch();
    ASSERT_EQ(batch->count(), 2);
    EXPECT_EQ(batch->locations()[0].horizontalAccuracy, 165.0) << "seen once";
    EXPECT_EQ(batch->locations()[1].horizontalAccuracy, 165.0) << "seen twice";
    silo_->sync([&] { client_.reset(); });
  }
}

// A scan cache whose groups come out of time order goes out as it is (the
// inversion is logged), and the notification's own location is the newest
// fix, not the last one.
TEST_F(GXWifiLocationProviderTest, ABatchOutOfOrderNamesItsNewestFix) {
  subscribe({LP::kNotificationWifiLocationBatched});
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->hasBatchedClients(); }); }));
  const double t = plat::Clock::referenceNow();
  inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    p->wsbComputeLocations({{sighting("00:1b:63:00:00:01", 1, -50, t - 10)},
                            {sighting("00:1b:63:00:00:02", 6, -60, t - 30)}},
                           false);
    return 0;
  });
  ASSERT_TRUE(eventually([&] { return lastBatch() != nullptr; }));
  const auto batch = lastBatch();
  ASSERT_EQ(batch->count(), 2);
  EXPECT_EQ(batch->locations()[0].timestamp, t - 10);
  EXPECT_EQ(batch->locations()[1].timestamp, t - 30);
  std::lock_guard<std::mutex> g(lock_);
  ASSERT_FALSE(heard_.empty());
  EXPECT_EQ(heard_.back().notification, LP::kNotificationWifiLocationBatched);
  EXPECT_EQ(heard_.back().location.timestamp, t - 10);
  EXPECT_THAT(log_->text(), HasSubstr("Batched locations are supposed to be ordered from oldest to more recent"));
}

// The 450-MAC bound caps the set of access points waiting for the server: a
// group's access point already waiting, or sighted twice in it, adds one MAC
// at most. With 448 waiting, a group of two waiting ones and a new one seen
// twice waits (449); counted per sighting it was dropped, and its position
// never came. Three new ones are still too many.
TEST_F(GXWifiLocationProviderTest, TheBatchBoundCountsEachWaitingAccessPointOnce) {
  subscribe({LP::kNotificationWifiLocationBatched});
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->hasBatchedClients(); }); }));
  const double t = plat::Clock::referenceNow();
  // One task: no answer, unlock or reset of the provider's lands between.
  const auto w = inProvider([&](Provider* p) {
    GXMutexGuard g(p->mutex());
    std::vector<WsbWaiting> out;
    p->wsbComputeLocations({unknownGroup(0, 448, t - 3600)}, false);
    Provider::WsbGroup shared = unknownGroup(0, 2, t - 3000);
    for (const auto& ap : unknownGroup(448, 1, t - 3000)) shared.insert(shared.end(), {ap, ap});
    p->wsbComputeLocations({shared}, false);
    out.push_back(wsbWaiting(p));
    p->wsbComputeLocations({unknownGroup(449, 3, t - 2000)}, false);
    out.push_back(wsbWaiting(p));
    return out;
  });
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].groups, 2u) << "the group of known and twice-seen access points waits";
  EXPECT_EQ(w[0].macs.size(), 449u);
  EXPECT_EQ(w[1].groups, 2u) << "three new access points are dropped";
  EXPECT_EQ(w[1].macs.size(), 449u);
}

// Motion and association choose the interval; a forced interval of 0 is ignored.
TEST_F(GXWifiLocationProviderTest, ScanIntervalFollowsMotionAndAssociation) {
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  struct Case {
    int32_t activity;
    const char* associatedMac;  // null: not associated
    double interval;
  };
  const Case cases[] = {
      {0, nullptr, 6.0},   {2, nullptr, 60.0},  {11, nullptr, 60.0},
      {1, nullptr, 300.0}, {10, nullptr, 300.0},
      // Associated to a globally administered access point: 300 s.
      {11, "00:1b:63:00:00:01", 300.0}, {0, "00:1b:63:00:00:01", 300.0},
      // A locally administered one (bit 41) keeps the motion's interval.
      {11, "02:1b:63:00:00:01", 60.0},
  };
  for (const Case& c : cases) {
    const double interval = inProvider([&](Provider* p) {
      Wifi::NotificationData d;
      if (c.associatedMac) {
        d.associationState.associated = true;
        d.associationState.accessPoint.mac = c.associatedMac;
        d.associationState.accessPoint.channel = 6;
      }
      p->onWifiNotification(Wifi::kNotificationRoam, d);
      p->setNextScanInterval(c.activity);
      return p->scanInterval();
    });
    EXPECT_EQ(interval, c.interval) << "activity " << c.activity << " mac " << (c.associatedMac ? c.associatedMac : "-");
  }
}

// The motion state's coarse notification: a frozen device scans again after
// 300 s, and a walk that starts meanwhile brings the scan 6 s ahead at once.
TEST_F(GXWifiLocationProviderTest, TheScanTimerFollowsTheMotionActivity) {
  const double t0 = plat::Clock::referenceNow();
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  settleReachabilityReplay();
  ASSERT_TRUE(plat::testing::runMainUntil(
      [&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) == t0 + 6.0; }));
  auto notify = [&](int32_t notification, int32_t type) {
    GXMotionActivity a = GXMotionActivity::getInit();
    a.type = type;
    return inProvider([&](Provider* p) {
      p->onMotionNotification(notification, a);
      return p->nextScanDate();
    });
  };
  // The scan due in 6 s stays: a longer interval only applies from then on.
  EXPECT_EQ(notify(GXMotionState_Type::kNotificationMovementCoarse, GXMotionActivity::kTypeFrozen), t0 + 6.0);
  const size_t before = count(LP::kNotificationLocation);
  clock_.advance(6.0);
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) > before; }));
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->nextScanDate(); }) == t0 + 306.0; }));
  log_.reset();  // one capture at a time
  log_ = std::make_unique<GXLogCapture>();
  EXPECT_EQ(notify(GXMotionState_Type::kNotificationMovementFine, GXMotionActivity::kTypeWalking), t0 + 306.0);
  EXPECT_EQ(notify(GXMotionState_Type::kNotificationMovementCoarse, GXMotionActivity::kTypeWalking), t0 + 12.0);
  const std::string text = log_->text();
  EXPECT_THAT(text, HasSubstr("Unexpected notification 1\n"));
  EXPECT_THAT(text, HasSubstr("next scan is 300.000s away\n"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: scheduleNextTimer, reason, kNotificationMovementCoarse, timeInterval, 6.00"));
}

// Accuracy combines Location clients only (a client giving none asks for
// nothing finer than 10000 m); a request while one is in progress is refused
// unless it is atypical and 5 s have passed since the last scan request; with
// Wi-Fi off a request is refused and the current one stays.
TEST_F(GXWifiLocationProviderTest, DesiredAccuracyAndRequestAcceptance) {
  EXPECT_EQ(inProvider([](Provider* p) { return p->getCombinedDesiredAccuracy(); }), -1.0f);
  subscribe({LP::kNotificationLocationSpectator});
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->state().lastScanResult.size(); }) > 0; }));
  EXPECT_EQ(inProvider([](Provider* p) { return p->getCombinedDesiredAccuracy(); }), -1.0f);
  silo_->sync([&] { client_->registerForNotification(LP::kNotificationLocation); });
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->getCombinedDesiredAccuracy(); }) > 0; }));
  EXPECT_EQ(inProvider([](Provider* p) { return p->getCombinedDesiredAccuracy(); }), 10000.0f);
  LP::RegInfo info;
  info.desiredAccuracy = 65;
  silo_->sync([&] { client_->updateRegistrationInfo(LP::kNotificationLocation, info); });
  ASSERT_TRUE(eventually([&] { return inProvider([](Provider* p) { return p->getCombinedDesiredAccuracy(); }) == 65.0f; }));
  // Each step names the client's own accuracy, then the combination so far.
  EXPECT_THAT(log_->text(), HasSubstr("from clientDesiredAccuracy, 65.0, desiredAccuracy, 65.0\n"));

  using R = GXWifiLocationUpdateRequest;
  auto request = [&](int32_t type) {
    const double now = plat::Clock::referenceNow();
    return inProvider([&](Provider* p) { return p->requestLocationUpdate(R(type, false, now)); });
  };
  const double started = inProvider([](Provider* p) { return p->state().lastScanRequestTimestamp; });
  ASSERT_TRUE(inProvider([](Provider* p) { return p->state().currentRequest.isValid(); }));
  clock_.advance(2.0);
  EXPECT_FALSE(request(R::kTypeRegular));
  EXPECT_FALSE(request(R::kTypeCpi));
  EXPECT_EQ(inProvider([](Provider* p) { return p->state().lastScanRequestTimestamp; }), started);
  clock_.advance(3.5);
  EXPECT_TRUE(request(R::kTypeCpi));
  EXPECT_GT(inProvider([](Provider* p) { return p->state().lastScanRequestTimestamp; }), started);

  // Wi-Fi off: refused, even an emergency request, and no scan is asked for.
  GXWifiService::doSync([](GXWifiService* s) { s->setPower(false); });
  const double last = inProvider([](Provider* p) { return p->state().lastScanRequestTimestamp; });
  clock_.advance(1.0);
  EXPECT_FALSE(request(R::kTypeEmergency));
  EXPECT_EQ(inProvider([](Provider* p) { return p->state().lastScanRequestTimestamp; }), last);
}

// Entering an emergency asks for an emergency fix once (a second report of
// the same state asks for nothing); while in it every request is an
// emergency request and the scan interval is 6 s.
TEST_F(GXWifiLocationProviderTest, EnteringAnEmergencyTwiceRequestsOnce) {
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  clock_.advance(7.0);
  auto enter = [&] {
    return inProvider([](Provider* p) {
      p->handleEmergencyStateChange(1);
      return std::make_pair(p->state().currentRequest.getType(), p->state().lastScanRequestTimestamp);
    });
  };
  const auto first = enter();
  EXPECT_EQ(first.first, GXWifiLocationUpdateRequest::kTypeEmergency);
  EXPECT_EQ(first.second, plat::Clock::referenceNow());
  clock_.advance(1.0);
  EXPECT_EQ(enter().second, first.second) << "no second request";
  EXPECT_EQ(inProvider([](Provider* p) {
              p->setNextScanInterval(2);
              return p->scanInterval();
            }),
            6.0);
  // Read in the same task: the emergency scan's result may still come in
  // between two tasks and set the interval for unknown motion.
  EXPECT_EQ(inProvider([](Provider* p) {
              p->handleEmergencyStateChange(0);
              p->setNextScanInterval(2);
              return p->scanInterval();
            }),
            60.0);
}

// In an emergency a low-priority request is an emergency request like any
// other: it neither lowers the running emergency request's priority nor
// restarts its scans, and one that starts the emergency request scans at
// normal priority.
TEST_F(GXWifiLocationProviderTest, InAnEmergencyALowPriorityRequestIsNotLowPriority) {
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  using R = GXWifiLocationUpdateRequest;
  struct Seen {
    bool accepted;
    bool lowPriority;
    int32_t type;
    int32_t scans;
    double requestTimestamp;
    double lastScanRequest;
  };
  auto lowPriorityRequest = [](Provider* p) {
    const bool accepted = p->requestLocationUpdate(R(R::kTypeRegular, true, plat::Clock::referenceNow()));
    const R& current = p->state().currentRequest;
    return Seen{accepted,          current.isLowPriority(),
                current.getType(), current.getNumOfRequestedScans(),
                current.getTimestamp(), p->state().lastScanRequestTimestamp};
  };

  // One task: neither the emergency scan's result nor the timer's request
  // lands in between.
  clock_.advance(7.0);
  const double entered = plat::Clock::referenceNow();
  log_.reset();
  log_ = std::make_unique<GXLogCapture>();
  const auto [running, fresh] = inProvider([&](Provider* p) {
    p->handleEmergencyStateChange(1);
    clock_.advance(1.0);
    const Seen whileRunning = lowPriorityRequest(p);
    // The emergency request has aged: the low-priority request starts a new one.
    clock_.advance(7.0);
    const Seen afterAged = lowPriorityRequest(p);
    p->handleEmergencyStateChange(0);
    return std::make_pair(whileRunning, afterAged);
  });
  EXPECT_FALSE(running.accepted) << "the emergency request is in progress";
  EXPECT_FALSE(running.lowPriority);
  EXPECT_EQ(running.type, R::kTypeEmergency);
  EXPECT_EQ(running.scans, 1);
  EXPECT_EQ(running.requestTimestamp, entered);
  EXPECT_EQ(running.lastScanRequest, entered);

  EXPECT_TRUE(fresh.accepted);
  EXPECT_FALSE(fresh.lowPriority);
  EXPECT_EQ(fresh.type, R::kTypeEmergency);
  EXPECT_EQ(fresh.lastScanRequest, entered + 8.0);
  const std::string text = log_->text();
  EXPECT_THAT(text, HasSubstr("WIFI_SCAN: startScan, type, 12, Normal, isLowPriorityScan, 0"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("isLowPriorityScan, 1")));
}

// An emergency request that ends without its server answer (aged, replaced by
// a request of another kind, ended by a scan error) takes its emergency state
// and query type with it: the requests after it query the server the ordinary
// way.
TEST_F(GXWifiLocationProviderTest, AnEmergencyRequestThatEndsEarlyLeavesOrdinaryQueries) {
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  clock_.advance(7.0);
  struct Case {
    const char* name;
    double wait;       // seconds between the emergency request and the next one
    bool lowPriority;  // of the next request
    bool scanError;    // the emergency scan fails first
  } cases[] = {{"aged", 7.0, false, false},
               {"replaced by a low-priority request", 1.0, true, false},
               {"ended by a scan error", 1.0, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto after = inProvider([&](Provider* p) {
      p->handleEmergencyStateChange(1);
      const auto during = std::make_pair(p->state().emergencyState, p->state().apQueryType);
      if (c.scanError) p->onWifiNotification(Wifi::kNotificationScanError, Wifi::NotificationData());
      p->handleEmergencyStateChange(0);
      clock_.advance(c.wait);
      p->requestLocationUpdate(GXWifiLocationUpdateRequest(GXWifiLocationUpdateRequest::kTypeRegular, c.lowPriority,
                                                           plat::Clock::referenceNow()));
      return std::make_tuple(during, p->state().emergencyState, p->state().apQueryType);
    });
    EXPECT_EQ(std::get<0>(after), std::make_pair(1, 1));
    EXPECT_EQ(std::get<1>(after), 0);
    EXPECT_EQ(std::get<2>(after), 0) << "no forced, cache-less queries for a regular request";
    clock_.advance(7.0);
  }
}

// Power off publishes LocationUnavailable and stops the timer; power on scans at once.
TEST_F(GXWifiLocationProviderTest, PowerOffPublishesUnavailablePowerOnScans) {
  subscribe({LP::kNotificationLocation, LP::kNotificationLocationUnavailable});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  settleReachabilityReplay();
  const size_t unavailable = count(LP::kNotificationLocationUnavailable);
  inProvider([](Provider* p) {
    Wifi::NotificationData d;
    d.power = false;
    p->onWifiNotification(Wifi::kNotificationPower, d);
    return 0;
  });
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocationUnavailable) > unavailable; }));
  EXPECT_EQ(inProvider([](Provider* p) { return p->nextScanDate(); }), Provider::kNever);
  const double now = plat::Clock::referenceNow();
  inProvider([](Provider* p) {
    Wifi::NotificationData d;
    d.power = true;
    p->onWifiNotification(Wifi::kNotificationPower, d);
    return 0;
  });
  EXPECT_EQ(inProvider([](Provider* p) { return p->nextScanDate(); }), now);
  EXPECT_THAT(log_->text(), HasSubstr("WIFI_LOC: scheduleNextTimer, reason, wifiPowerOn, timeInterval, 0.00"));
}

// Events move the timer: a scan error retries after 6 s (2 s during an
// emergency request), reachability 1 -> 2 scans at once, 2 -> 0 does nothing;
// a server answer for another query changes nothing.
TEST_F(GXWifiLocationProviderTest, EventsRescheduleTheTimer) {
  subscribe({LP::kNotificationLocation});
  ASSERT_TRUE(eventually([&] { return count(LP::kNotificationLocation) >= 1; }));
  const double now = plat::Clock::referenceNow();
  // Each event runs in one silo task from a timer set to never (a power-off
  // event sets it so).
  auto after = [&](auto event) {
    return inProvider([&](Provider* p) {
      Wifi::NotificationData off;
      p->onWifiNotification(Wifi::kNotificationPower, off);
      event(p);
      return p->nextScanDate() == Provider::kNever ? -1.0 : p->nextScanDate() - now;
    });
  };
  Wifi::NotificationData error;
  error.scanType = Wifi::kScanTypeStage1;
  EXPECT_EQ(after([&](Provider* p) { p->onWifiNotification(Wifi::kNotificationScanError, error); }), 6.0);
  GXDaemonStatus_Type::NotificationData reach;
  reach.reachabilityChange = {2, 0, false, false};
  EXPECT_EQ(after([&](Provider* p) { p->onStatusNotification(GXDaemonStatus_Type::kNotificationReachability, reach); }),
            -1.0);
  reach.reachabilityChange = {1, 2, false, false};
  EXPECT_EQ(after([&](Provider* p) { p->onStatusNotification(GXDaemonStatus_Type::kNotificationReachability, reach); }),
            0.0);
  const size_t fixes = count(LP::kNotificationLocation);
  EXPECT_EQ(after([&](Provider* p) {
              p->onNetworkLocationNotification(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinishedWifis,
                                               answer(p->state().lastServerQueryTag + 100, 3, 0));
            }),
            -1.0);
  EXPECT_EQ(count(LP::kNotificationLocation), fixes);
  // The end of any answer is only logged, with its tag and both counts.
  EXPECT_EQ(after([&](Provider* p) {
              p->onNetworkLocationNotification(GXNetworkLocationProvider_Type::kNotificationQueryResponseFinished,
                                               answer(9, 3, 2));
            }),
            -1.0);
  const std::string text = log_->text();
  EXPECT_THAT(text, HasSubstr("kNotificationQueryResponseFinished, scanAge, "));
  EXPECT_THAT(text, HasSubstr(", tag, 9, cells, 2, wifis, 3\n"));
}

TEST(GXWifiServiceUtilitiesTest, ConvertMacAddress) {
  EXPECT_EQ(GXWifiServiceUtilities::convertMacAddress("00:1a:2b:3c:4d:5e"), 0x001a2b3c4d5eULL);
  EXPECT_EQ(GXWifiServiceUtilities::convertMacAddress("1:2"), 0x010200000000ULL);
  GXLogCapture log;
  EXPECT_EQ(GXWifiServiceUtilities::convertMacAddress("00:100:2b:3c:4d:5e"), 0u);
  EXPECT_EQ(GXWifiServiceUtilities::convertMacAddress("00:1a:12345:3c:4d:5e"), 0u);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("WIFI: invalid mac, '00:100:2b:3c:4d:5e',  0:100:2b:3c:4d:5e\n"));
  // A field past 16 bits is shown as read.
  EXPECT_THAT(text, HasSubstr("WIFI: invalid mac, '00:1a:12345:3c:4d:5e',  0:1a:12345:3c:4d:5e\n"));
}

}  // namespace
