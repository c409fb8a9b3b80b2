#include "geofixd/Daemon/Providers/Location/GXRoutineMonitorAdapter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "platform/clock/ManualClock.h"
#include "platform/paths/Paths.h"
#include "platform/prefs/Preferences.h"
#include "platform/routine/testing/FakeRoutineDaemon.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(
    [] { GXIntersiloServiceClass::registerClass<GXRoutineMonitorAdapter>("GXRoutineMonitorAdapter"); }));

using LP = GXLocationProvider_Type::Notification;

class RecordingDelegate : public GXRoutineMonitor::Delegate {
 public:
  void onScenarioTrigger(const GXRoutineMonitor::ScenarioTrigger& trigger) override {
    std::lock_guard<std::mutex> lock(mutex_);
    types_.push_back(trigger.type);
  }
  void onVisit(const GXRoutineMonitor::Visit& visit) override {
    std::lock_guard<std::mutex> lock(mutex_);
    visits_.push_back(visit);
  }
  std::vector<int32_t> types() {
    std::lock_guard<std::mutex> lock(mutex_);
    return types_;
  }
  std::vector<GXRoutineMonitor::Visit> visits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return visits_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> types_;
  std::vector<GXRoutineMonitor::Visit> visits_;
};

template <typename F>
void inService(F f) {
  GXServiceVendor::getSiloForService(GXRoutineMonitor::kServiceName)->sync([&] {
    auto service = std::dynamic_pointer_cast<GXRoutineMonitorAdapter>(
        GXServiceVendor::getServiceWithName(GXRoutineMonitor::kServiceName));
    ASSERT_NE(service, nullptr);
    f(*service);
  });
}

size_t clientsOf(int32_t type) {
  size_t n = 0;
  inService([&](GXRoutineMonitorAdapter& s) { n = s.scenarioTriggerClientCount(type); });
  return n;
}

GXClientLocation at(double latitude) {
  GXClientLocation l;
  l.coordinate = {latitude, 13.4};
  l.horizontalAccuracy = 30;
  l.timestamp = 1000;
  return l;
}

// The service with the "Routine" bundle installed and the parts a test
// drives by hand: the authorization, the launches of habitd, the Wi-Fi power
// and the Wi-Fi provider's fix requests.
class RoutineMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(plat::paths::map("/System/Library/LocationBundles/Routine.bundle"));
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(true),
                                      "mobile"));
    ASSERT_TRUE(GXRoutineMonitorAdapter::isSupported());
    GXRoutineMonitorAdapter::Environment environment;
    environment.authorizationStatus = [this] { return authorization_.load(); };
    environment.launchDaemon = [this](const std::string& path) {
      EXPECT_EQ(path, GXRoutineMonitorAdapter::bundlePath());
      ++launches_;
    };
    environment.requestWifiLocation = [this] { ++wifiRequests_; };
    environment.wifiPower = [](bool& power) {
      power = true;
      return true;
    };
    environment.subscribe = false;
    GXRoutineMonitorAdapter::setEnvironmentForTesting(environment);
    monitor_ = GXRoutineMonitor::proxy();
    ASSERT_NE(monitor_, nullptr);
    monitor_->setDelegate(delegate_, clientSilo_);
  }
  void TearDown() override {
    monitor_.reset();
    GXServiceVendor::retireServiceWithName(GXRoutineMonitor::kServiceName);
  }
  void authorize(int32_t status) {
    authorization_ = status;
    GXLocationProvider_Type::NotificationData data;
    inService([&](GXRoutineMonitorAdapter& s) { s.onLocationNotification(LP::kNotificationServiceAuthorization, data); });
  }
  void add(const GXClientLocation& location) {
    inService([&](GXRoutineMonitorAdapter& s) { s.addLocation(location); });
  }
  bool armed() {
    bool armed = false;
    inService([&](GXRoutineMonitorAdapter& s) { armed = s.armed(); });
    return armed;
  }
  size_t queued() {
    size_t n = 0;
    inService([&](GXRoutineMonitorAdapter& s) { n = s.queuedLocations().size(); });
    return n;
  }

  plat::testing::ScopedPlatformRoot root_;
  plat::ManualClock clock_;
  std::atomic<int32_t> authorization_{0};
  std::atomic<int> launches_{0};
  std::atomic<int> wifiRequests_{0};
  std::shared_ptr<GXSilo> clientSilo_ = GXDispatchSilo::create("GXRoutineMonitorClientSilo");
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  std::shared_ptr<GXRoutineMonitor> monitor_;
};

// Unauthorized, nothing is kept; authorized, at most 625 locations wait
// (the oldest goes) and habitd is launched every 300 s while they do; when
// authorization ends they are flushed and the launches stop.
TEST_F(RoutineMonitorTest, TheQueueKeeps625WhileAuthorizedAndHabitdIsLaunchedEvery300Seconds) {
  add(at(1));
  EXPECT_EQ(queued(), 0u);
  EXPECT_FALSE(armed());
  authorize(3);
  for (int i = 0; i <= 625; ++i) add(at(i * 0.001));
  inService([&](GXRoutineMonitorAdapter& s) {
    ASSERT_EQ(s.queuedLocations().size(), GXRoutineMonitorAdapter::kMaxQueuedLocations);
    EXPECT_DOUBLE_EQ(s.queuedLocations().front().coordinate.latitude, 0.001);  // the first went
    EXPECT_TRUE(s.armed());
    EXPECT_FALSE(s.connected());
  });
  clock_.advance(299.0);
  EXPECT_EQ(launches_.load(), 0);
  clock_.advance(1.0);
  EXPECT_TRUE(plat::testing::eventually([&] { return launches_.load() == 1; }));
  clock_.advance(300.0);
  EXPECT_TRUE(plat::testing::eventually([&] { return launches_.load() == 2; }));

  authorize(2);
  EXPECT_EQ(queued(), 0u);
  EXPECT_FALSE(armed());
  clock_.advance(600.0);
  EXPECT_EQ(launches_.load(), 2);
}

// Visits reach the visit clients (a visit habitd sends off the globe is
// dropped); unauthorized, a visit client puts the monitor in diminished
// mode, so locations are collected. With Wi-Fi on, 900 s without a location
// ask the Wi-Fi provider for a fix; a location pushes that back.
TEST_F(RoutineMonitorTest, VisitsReachTheirClientsAndTheWakeTimerAsksForAFixAfter900Seconds) {
  plat::routine::testing::FakeRoutineDaemon habitd;
  ASSERT_TRUE(habitd.start());
  monitor_->startMonitoringVisits();
  ASSERT_TRUE(plat::testing::eventually([&] { return delegate_->visits().size() == 1; }));
  EXPECT_DOUBLE_EQ(delegate_->visits()[0].latitude, 52.5);
  inService([&](GXRoutineMonitorAdapter& s) {
    EXPECT_EQ(s.visitClientCount(), 1u);
    EXPECT_TRUE(s.diminishedMode());
    EXPECT_TRUE(s.wifiPowerEnabled());
    EXPECT_TRUE(s.visitMonitorWakeTimerEnabled());
  });
  add(at(1));
  EXPECT_EQ(queued(), 1u);

  clock_.advance(899.0);
  EXPECT_EQ(wifiRequests_.load(), 0);
  clock_.advance(1.0);
  EXPECT_TRUE(plat::testing::eventually([&] { return wifiRequests_.load() == 1; }));
  clock_.advance(100.0);
  add(at(2));  // 900 s from here, not from the expiry
  clock_.advance(850.0);
  EXPECT_EQ(wifiRequests_.load(), 1);
  clock_.advance(50.0);
  EXPECT_TRUE(plat::testing::eventually([&] { return wifiRequests_.load() == 2; }));

  inService([&](GXRoutineMonitorAdapter& s) { s.onWifiServiceNotification(1, false); });
  inService([&](GXRoutineMonitorAdapter& s) { EXPECT_FALSE(s.visitMonitorWakeTimerEnabled()); });
  clock_.advance(2000.0);
  EXPECT_EQ(wifiRequests_.load(), 2);

  monitor_->stopMonitoringVisits();
  ASSERT_TRUE(plat::testing::eventually([&] {
    const std::vector<std::string> asked = habitd.asked();
    return !asked.empty() && asked.back() == plat::routine::wire::kStopVisits;
  }));
  inService([&](GXRoutineMonitorAdapter& s) { EXPECT_FALSE(s.diminishedMode()); });
  habitd.stop();
}

// With the bundle installed the service runs, and settled triggers from the
// routine daemon reach each client's delegate in its silo; the last client
// to go ends the monitoring.
TEST(GXRoutineMonitorAdapterTest, ScenarioTriggersReachTheDelegatesOfTheirType) {
  plat::testing::ScopedPlatformRoot root;
  std::filesystem::create_directories(plat::paths::map("/System/Library/LocationBundles/Routine.bundle"));
  ASSERT_TRUE(GXRoutineMonitorAdapter::isSupported());
  plat::routine::testing::FakeRoutineDaemon habitd;
  ASSERT_TRUE(habitd.start());

  auto silo = GXDispatchSilo::create("GXRoutineMonitorClientSilo");
  auto first = std::make_shared<RecordingDelegate>();
  auto second = std::make_shared<RecordingDelegate>();
  std::shared_ptr<GXRoutineMonitor> a = GXRoutineMonitor::proxy();
  std::shared_ptr<GXRoutineMonitor> b = GXRoutineMonitor::proxy();
  ASSERT_NE(a, nullptr);
  a->setDelegate(first, silo);
  b->setDelegate(second, silo);
  a->startMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                          GXRoutineMonitor::kDaemonClientIdentifier);
  ASSERT_TRUE(plat::testing::eventually([&] { return first->types().size() == 1; }));  // the daemon answers one
  b->startMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                          GXRoutineMonitor::kDaemonClientIdentifier);
  ASSERT_TRUE(plat::testing::eventually([] { return clientsOf(GXRoutineMonitor::kScenarioTriggerTypeSettled) == 2; }));
  habitd.pushTrigger(GXRoutineMonitor::kScenarioTriggerTypeSettled);
  habitd.pushTrigger(5);  // nobody's type
  ASSERT_TRUE(plat::testing::eventually([&] { return first->types().size() == 2 && second->types().size() == 1; }));
  EXPECT_EQ(second->types(), std::vector<int32_t>{GXRoutineMonitor::kScenarioTriggerTypeSettled});

  b.reset();  // a proxy that goes stops what it started
  ASSERT_TRUE(plat::testing::eventually([] { return clientsOf(GXRoutineMonitor::kScenarioTriggerTypeSettled) == 1; }));
  a->stopMonitoringScenarioTriggerOfType(GXRoutineMonitor::kScenarioTriggerTypeSettled,
                                         GXRoutineMonitor::kDaemonClientIdentifier);
  ASSERT_TRUE(plat::testing::eventually([&] {
    const std::vector<std::string> asked = habitd.asked();
    return !asked.empty() && asked.back() == plat::routine::wire::kStopScenarioTrigger;
  }));
  // The routine daemon's replies are checked and come to the caller's silo.
  std::atomic<int32_t> mode{0};
  a->fetchRoutineModeFromLocation(52.5, 13.4, [&](int32_t m, const std::string&) { mode = m + 100; });
  ASSERT_TRUE(plat::testing::eventually([&] { return mode.load() == 99; }));  // 7 is no mode: -1
  GXServiceVendor::retireServiceWithName(GXRoutineMonitor::kServiceName);
  habitd.stop();
}

// Support is read once per process; CTest runs each test in a process of
// its own, so this one sees the root without the bundle.
TEST(GXRoutineMonitorAdapterTest, WithoutTheBundleThereIsNoServiceAndFetchesAnswerAtOnce) {
  plat::testing::ScopedPlatformRoot root;
  EXPECT_FALSE(GXRoutineMonitorAdapter::isSupported());
  EXPECT_EQ(GXRoutineMonitor::proxy(), nullptr);

  // The service itself, made by hand, has no routine service client.
  GXRoutineMonitorAdapter::Environment environment;
  environment.subscribe = false;
  GXRoutineMonitorAdapter::setEnvironmentForTesting(environment);
  auto silo = GXDispatchSilo::create("GXRoutineMonitorSilo");
  auto service = std::dynamic_pointer_cast<GXRoutineMonitorAdapter>(
      GXIntersiloService::createService<GXRoutineMonitorAdapter>(silo));
  ASSERT_NE(service, nullptr);
  auto client = std::make_shared<GXRoutineMonitorClient>();
  int32_t mode = 0;
  std::string modeError = "unset";
  size_t places = 1;
  int replies = 0;
  silo->sync([&] {
    service->beginService();
    EXPECT_FALSE(service->hasRoutineClient());
    // No client silo: the replies run inside the calls.
    service->fetchRoutineModeFromLocation(52.5, 13.4, client, [&](int32_t m, const std::string& e) {
      mode = m;
      modeError = e;
      ++replies;
    });
    service->fetchAllLocationsOfInterest(client, [&](const std::vector<GXRoutineMonitor::Place>& p, const std::string&) {
      places = p.size();
      ++replies;
    });
    service->fetchLocationsOfInterestOfType(0, client, [&](const auto& p, const std::string&) {
      places += p.size();
      ++replies;
    });
    EXPECT_EQ(replies, 3);
    service->endService();
  });
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(modeError, "");
  EXPECT_EQ(places, 0u);
}

}  // namespace
