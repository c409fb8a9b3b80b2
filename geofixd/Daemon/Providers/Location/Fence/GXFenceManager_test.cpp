// The fence manager in-process, in a silo of the test's, over its real
// authorization manager, fence store, monitor and the vended authorization
// cache, on the manual clock: the refusals of addFence, the first-status
// guard, delivery by client key, the pending replay with its 10-second end,
// the application launch, region states, the store's reactions to the client
// registry and the start delay.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXApplicationLifecycleManagerAdapter.h"
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloService.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceAuthorizationManager.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDatabase.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor_Type.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiProviderTestServices.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/power/PowerRegistry.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using plat::testing::eventually;
using ::testing::HasSubstr;
using ::testing::Not;
namespace FT = GXFenceManager_Type;
namespace CT = GXClientManager_Type;
using V = plat::Value;

constexpr const char* kApp = "com.example.app";
constexpr const char* kOther = "com.example.other";
constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;

std::mutex gLaunchLock;
std::vector<std::string> gLaunches;

// Stands in for the application lifecycle manager: records each launch.
class RecordingLifecycle : public GXIntersiloService, public virtual GXApplicationLifecycleManagerProtocol {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo =
        *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("RecordingLifecycleSilo"));
    return silo;
  }
  static bool isSupported() { return true; }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXApplicationLifecycleManagerProtocol::protocol(),
                            &GXApplicationLifecycleManagerClientProtocol::protocol(), silo);
  }
  void beginService() override {}
  void endService() override {}
  void launchApplication(std::string clientKey) override {
    std::lock_guard<std::mutex> g(gLaunchLock);
    gLaunches.push_back(clientKey);
  }
  void launchDaemon(std::string) override {}
};

void registerClasses() {
  registerWifiProviderServiceClasses();
  GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass(
      GXIntersiloServiceClass::of<RecordingLifecycle>("GXApplicationLifecycleManagerAdapter"));
}
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClasses));

class ManagerBox : public plat::testing::PlatformRootEnvironment {
 public:
  ManagerBox() : PlatformRootEnvironment(true) {}
  void prepare() override {
    writeOneScanRecording("/var/mobile/Library/geofixd/manager-wifi.plist", {});
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string("/var/mobile/Library/geofixd/manager-wifi.plist"));
    settings->set("ZarvoLocationServer", std::string());
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new ManagerBox);

FT::Fence fenceOf(const std::string& bundle, const std::string& name, double radius = 200,
                  const std::string& onBehalf = "", double lat = kLat) {
  FT::Fence f(bundle, name, lat, kLon, radius, 10.0);
  f.onBehalfBundleId = onBehalf;
  f.monitorFlags = FT::kMonitorFlagNotifyOnEntry | FT::kMonitorFlagNotifyOnExit;
  return f;
}

struct Heard {
  FT::Notification notification;
  FT::NotificationData data;
};

class GXFenceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXClientManager"));
    // The client manager fills the cache as it starts: once a call into its
    // silo has run, that filling is queued ahead of the test's entries.
    GXServiceVendor::proxyForService("GXClientManager")
        ->syncget(&GXClientManagerProtocol::syncgetDoSync, GXClientManagerProtocol::Block([](GXClientManager*) {}));
    authorize(kApp, kGXClientRegistrationResultAllowedAlways);
    authorize(kOther, kGXClientRegistrationResultAllowedAlways);
    {
      std::lock_guard<std::mutex> g(gLaunchLock);
      gLaunches.clear();
    }
    log_ = std::make_unique<GXLogCapture>();
    silo_->sync([&] {
      manager_ = std::make_unique<GXFenceManager>(silo_);
      GXFenceDatabase* db = manager_->authorizationManager()->database();
      ASSERT_NE(db, nullptr);
      for (const char* key : {kApp, kOther, "com.example.third"}) db->removeAllFencesForBundleIncludingOnBehalf(key);
    });
  }
  void TearDown() override {
    silo_->sync([&] {
      clients_.clear();
      manager_->shutdown();
      manager_.reset();
    });
  }

  void authorize(const std::string& key, int32_t result) {
    GXServiceVendor::proxyForService("GXClientAuthorizationCache")
        ->async(&GXClientAuthorizationCacheProtocol::setClientAuthorizationForMask, std::string(key), result,
                uint64_t{255});
    // The write is in once a later read of the same silo answers.
    GXServiceVendor::proxyForService("GXClientAuthorizationCache")
        ->syncget(&GXClientAuthorizationCacheProtocol::syncgetAuthorizationOfClientForServiceMask, std::string(key),
                  uint64_t{2});
  }

  template <typename F>
  auto inSilo(F f) {
    decltype(f(static_cast<GXFenceManager*>(nullptr))) result{};
    silo_->sync([&] { result = f(manager_.get()); });
    return result;
  }
  void run(const std::function<void(GXFenceManager*)>& f) {
    silo_->sync([&] { f(manager_.get()); });
  }

  // A client of the manager registered under `key` for `notifications`;
  // returns its index in heard_.
  size_t listen(const std::string& key, std::vector<FT::Notification> notifications) {
    const size_t index = clients_.size();
    heard_.resize(index + 1);
    silo_->sync([&] {
      auto client = std::make_unique<FT::Client>(
          static_cast<GXNotifierBase*>(manager_.get()), silo_,
          [this, index](int32_t, const FT::Notification& n, const FT::NotificationData& d, void*) {
            std::lock_guard<std::mutex> g(lock_);
            heard_[index].push_back({n, d});
          },
          nullptr);
      for (auto n : notifications) client->registerForNotification(n, key);
      clients_.push_back(std::move(client));
    });
    // Registrations are asynchronous: a round trip through the silo ends them.
    silo_->sync([] {});
    silo_->sync([] {});
    return index;
  }
  std::vector<Heard> heardBy(size_t index) {
    silo_->sync([] {});
    std::lock_guard<std::mutex> g(lock_);
    return heard_[index];
  }
  bool hears(size_t index, size_t count) {
    return eventually([&] {
      std::lock_guard<std::mutex> g(lock_);
      return heard_[index].size() >= count;
    });
  }
  bool add(const FT::Fence& fence) {
    return inSilo([&](GXFenceManager* m) { return m->addFence(fence); });
  }
  // The monitor's report of `fence` going from `previous` to `status`.
  void change(FT::Fence fence, int32_t previous, int32_t status) {
    fence.lastStatus = previous;
    GXTypeLocation fix;
    fix.coordinate = {kLat, kLon};
    fix.horizontalAccuracy = 5;
    fix.type = 1;
    fix.timestamp = plat::Clock::referenceNow();
    GXFenceMonitor_Type::NotificationData data;
    data.fence = fence;
    data.status = status;
    data.location = fix;
    run([&](GXFenceManager* m) { m->onMonitorNotification(GXFenceMonitor_Type::kNotificationFenceStatusChange, data); });
  }
  std::string takeLog() {
    std::string text;
    silo_->sync([&] {
      text = log_->text();
      log_ = std::make_unique<GXLogCapture>();
    });
    return text;
  }
  size_t pendingCount() {
    return inSilo([](GXFenceManager* m) { return m->pendingFences().size(); });
  }
  static bool holdsPendingTransaction() {
    for (const auto& t : plat::power::heldTransactions())
      if (t.name == "Pending geofence notification") return true;
    return false;
  }

  plat::ManualClock clock_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXFenceManagerTestSilo");
  std::unique_ptr<GXFenceManager> manager_;
  std::vector<std::unique_ptr<FT::Client>> clients_;
  std::mutex lock_;
  std::vector<std::vector<Heard>> heard_;
  std::unique_ptr<GXLogCapture> log_;
};

// Every refusal answers a failure and stores nothing; a refused fence of a
// stored identity leaves the stored one; the limit counts a fence against
// its owner and its on-behalf bundle alike, and re-registering one of 20
// succeeds.
TEST_F(GXFenceManagerTest, RefusalsKeepTheStoreAndTheLimitCountsOwnerAndOnBehalfBundle) {
  const size_t app = listen(kApp, {FT::kNotificationFenceSetupCompleted, FT::kNotificationFenceFailure});
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(add(fenceOf(kApp, "f" + std::to_string(i))));
  EXPECT_FALSE(add(fenceOf(kApp, "f20")));
  EXPECT_THAT(takeLog(), HasSubstr("Fence: fence not added, too many fences, com.example.app/f20, 20, 20"));
  EXPECT_TRUE(add(fenceOf(kApp, "f7", 300)));

  EXPECT_FALSE(add(fenceOf(kApp, "f3", 200, "", 90.5)));
  EXPECT_THAT(takeLog(), HasSubstr("Not adding fence com.example.app/f3 because coordinate is invalid"));
  EXPECT_FALSE(add(fenceOf(kApp, "f4", 3000000)));
  EXPECT_THAT(takeLog(), HasSubstr("suggesting, 2128000.0"));

  FT::FencesVector stored;
  run([&](GXFenceManager* m) { m->getFencesForBundle(kApp, stored); });
  ASSERT_EQ(stored.size(), 20u);
  for (const FT::Fence& f : stored) {
    if (f.name == "f3") {
      EXPECT_DOUBLE_EQ(f.latitude, kLat);
    } else if (f.name == "f4") {
      EXPECT_EQ(f.distance, 200);
    } else if (f.name == "f7") {
      EXPECT_EQ(f.distance, 300);
    }
  }

  ASSERT_TRUE(hears(app, 24));
  std::vector<Heard> heard = heardBy(app);
  int failures = 0;
  for (const Heard& h : heard) failures += h.notification == FT::kNotificationFenceFailure;
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(heard.back().data.alternateFence.distance, 2128000);
  EXPECT_EQ(heard[0].data.alternateFence.distance, 400);

  // Twenty fences registered for kOther by a proxy fill kOther's count: kOther
  // cannot add its own, and the proxy's own count is full too.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(add(fenceOf("com.example.third", "p" + std::to_string(i), 200, kOther)));
  EXPECT_FALSE(add(fenceOf(kOther, "own")));
  EXPECT_FALSE(add(fenceOf("com.example.third", "mine")));
}

// The first status of a fence is delivered only as an entry of a fence at
// least 300 s old, with location services on for 600 s after an 1800 s
// pause; after a known status every change is delivered.
TEST_F(GXFenceManagerTest, TheFirstStatusGuardFollowsItsTable) {
  struct Case {
    const char* what;
    double fenceAge, servicesOn, servicesGap;
    int32_t previous, status;
    bool delivered;
  } cases[] = {
      {"first entry past every guard", 300, 600, 1800, -1, 0, true},
      {"first exit", 300, 600, 1800, -1, 1, false},
      {"fence 200 s old", 200, 600, 1800, -1, 0, false},
      {"services on 599 s", 300, 599, 1800, -1, 0, false},
      {"pause of 1799 s", 300, 600, 1799, -1, 0, false},
      {"a known status before", 0, 0, 0, 1, 0, true},
  };
  const size_t app = listen(kApp, {FT::kNotificationFenceEntry, FT::kNotificationFenceExit});
  size_t expected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double t = plat::Clock::referenceNow();
    FT::Fence fence = fenceOf(kApp, c.what);
    fence.timestamp = t - c.fenceAge;
    run([&](GXFenceManager* m) { m->setLocationUpdatesTimestamps(t - c.servicesOn, t - c.servicesOn - c.servicesGap); });
    change(fence, c.previous, c.status);
    if (c.delivered) ++expected;
    if (c.delivered) {
      ASSERT_TRUE(hears(app, expected));
    } else {
      EXPECT_THAT(takeLog(), HasSubstr("isIssueNotification, 0"));
    }
    EXPECT_EQ(heardBy(app).size(), expected);
  }
}

// A broadcast entry reaches only the clients registered under the owner's
// key, launches the owner, and stays pending: a client of that key
// registering for entries 5 s later gets it again, one registering for exits
// does not; after 10 s the silo timer ends the entry and its transaction, and
// a registration at 11 s gets nothing.
TEST_F(GXFenceManagerTest, EntriesGoByClientKeyLaunchTheOwnerAndArePendingForTenSeconds) {
  const size_t app = listen(kApp, {FT::kNotificationFenceEntry});
  const size_t other = listen(kOther, {FT::kNotificationFenceEntry});
  const size_t keyless = listen("", {FT::kNotificationFenceEntry});
  const FT::Fence home = fenceOf(kApp, "home");
  change(home, FT::kFenceStatusOutside, FT::kFenceStatusInside);
  ASSERT_TRUE(hears(app, 1));
  EXPECT_EQ(heardBy(app)[0].data.fence.name, "home");
  EXPECT_DOUBLE_EQ(heardBy(app)[0].data.location.coordinate.latitude, kLat);
  ASSERT_TRUE(eventually([] {
    std::lock_guard<std::mutex> g(gLaunchLock);
    return gLaunches.size() == 1;
  }));
  {
    std::lock_guard<std::mutex> g(gLaunchLock);
    EXPECT_EQ(gLaunches[0], kApp);
  }
  EXPECT_EQ(pendingCount(), 1u);
  EXPECT_TRUE(holdsPendingTransaction());

  clock_.advance(5.0);
  const size_t late = listen(kApp, {FT::kNotificationFenceEntry});
  const size_t exits = listen(kApp, {FT::kNotificationFenceExit});
  ASSERT_TRUE(hears(late, 1));
  EXPECT_EQ(heardBy(app).size(), 1u);
  EXPECT_TRUE(heardBy(exits).empty());

  clock_.advance(6.0);
  ASSERT_TRUE(eventually([&] { return pendingCount() == 0; }));
  EXPECT_THAT(takeLog(), HasSubstr("Fence: avoid sendFenceStatusNotification, fence, com.example.app/home"));
  EXPECT_FALSE(holdsPendingTransaction());
  const size_t tooLate = listen(kApp, {FT::kNotificationFenceEntry});
  EXPECT_TRUE(heardBy(tooLate).empty());
  EXPECT_TRUE(heardBy(other).empty());
  EXPECT_TRUE(heardBy(keyless).empty());
}

// Region states: an unknown fence fails, an unauthorized owner's is refused
// as not authorized, a stored fence before the start fails (the monitor does
// not know it yet).
TEST_F(GXFenceManagerTest, RegionStatesAnswerFailureOrNotAuthorized) {
  const size_t app = listen(kApp, {FT::kNotificationFenceFailure, FT::kNotificationFenceNotAuthorized,
                                   FT::kNotificationRegionStateRequest, FT::kNotificationFenceSetupCompleted});
  run([&](GXFenceManager* m) { m->requestRegionState(fenceOf(kApp, "nowhere")); });
  ASSERT_TRUE(add(fenceOf(kApp, "home")));
  run([&](GXFenceManager* m) { m->requestRegionState(fenceOf(kApp, "home")); });
  EXPECT_THAT(takeLog(), HasSubstr("Fence: requestRegionState, fence, com.example.app/home, error."));
  authorize(kApp, kGXClientRegistrationResultAllowedWhenInUse);
  run([&](GXFenceManager* m) { m->requestRegionState(fenceOf(kApp, "home")); });
  ASSERT_TRUE(hears(app, 4));
  std::vector<Heard> heard = heardBy(app);
  EXPECT_EQ(heard[0].notification, FT::kNotificationFenceFailure);
  EXPECT_EQ(heard[1].notification, FT::kNotificationFenceSetupCompleted);
  EXPECT_EQ(heard[2].notification, FT::kNotificationFenceFailure);
  EXPECT_EQ(heard[3].notification, FT::kNotificationFenceNotAuthorized);
}

// The store follows the client registry: location services off resets every
// row and on touches none; an uninstallation removes the application's rows
// as owner and as on-behalf bundle; a denial of a client known by its path
// invalidates only that client's download times.
TEST_F(GXFenceManagerTest, TheStoreFollowsTheClientRegistry) {
  ASSERT_TRUE(add(fenceOf(kApp, "home")));
  ASSERT_TRUE(add(fenceOf("com.example.third", "for-app", 200, kApp)));
  ASSERT_TRUE(add(fenceOf(kOther, "work")));
  run([&](GXFenceManager* m) {
    GXFenceDatabase* db = m->authorizationManager()->database();
    db->lastDownloadTimeChanged(kOther, "", "work", 1000.0);
    db->lastDownloadTimeChanged(kApp, "", "home", 1000.0);
  });
  auto downloadTime = [&](const std::string& bundle, const std::string& onBehalf, const std::string& name) {
    return inSilo([&](GXFenceManager* m) {
      FT::Fence f;
      m->authorizationManager()->database()->getFenceWithBundleAndOnBehalf(bundle, onBehalf, name, f);
      return f.lastDownloadTime;
    });
  };

  CT::NotificationData pathOnly;
  pathOnly.name.bundlePath = "/Applications/Tool.app";
  authorize(pathOnly.name.getClientKey(), kGXClientRegistrationResultFailedUserDenied);
  run([&](GXFenceManager* m) {
    m->authorizationManager()->onClientNotification(CT::kNotificationAuthorization, pathOnly);
  });
  EXPECT_EQ(downloadTime(kOther, "", "work"), 1000.0);
  EXPECT_EQ(downloadTime(kApp, "", "home"), 1000.0);

  CT::NotificationData on;
  on.locationServicesState = 1;
  run([&](GXFenceManager* m) { m->authorizationManager()->onClientNotification(CT::kNotificationLocationServicesStatus, on); });
  EXPECT_EQ(downloadTime(kApp, "", "home"), 1000.0);
  CT::NotificationData off;
  off.locationServicesState = 0;
  run([&](GXFenceManager* m) { m->authorizationManager()->onClientNotification(CT::kNotificationLocationServicesStatus, off); });
  EXPECT_EQ(downloadTime(kApp, "", "home"), 0.0);
  EXPECT_EQ(downloadTime(kOther, "", "work"), 0.0);

  CT::NotificationData gone;
  gone.name.bundleId = kApp;
  run([&](GXFenceManager* m) { m->authorizationManager()->onClientNotification(CT::kNotificationUninstallation, gone); });
  FT::FencesVector left;
  run([&](GXFenceManager* m) { m->authorizationManager()->database()->getAllFences(left); });
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].bundleId, kOther);
}

// Monitored fences: the owner needs Always, an on-behalf bundle When-In-Use
// or better, an owner the cache does not know is not monitored.
TEST_F(GXFenceManagerTest, OnlyFencesOfAuthorizedOwnersAreMonitored) {
  authorize("com.example.third", kGXClientRegistrationResultAllowedWhenInUse);
  ASSERT_TRUE(add(fenceOf(kApp, "for-third", 200, "com.example.third")));
  ASSERT_TRUE(add(fenceOf("com.example.third", "own")));
  ASSERT_TRUE(add(fenceOf("com.example.unknown", "lost")));
  ASSERT_TRUE(add(fenceOf(kOther, "work")));
  authorize(kOther, kGXClientRegistrationResultFailedUserDenied);
  FT::FencesVector monitored;
  run([&](GXFenceManager* m) { m->authorizationManager()->getAuthorizedFences(monitored); });
  ASSERT_EQ(monitored.size(), 1u);
  EXPECT_EQ(monitored[0].name, "for-third");
  run([&](GXFenceManager* m) { m->authorizationManager()->database()->removeAllFencesForBundleIncludingOnBehalf("com.example.unknown"); });
}

// Without "FenceStartDelay" monitoring starts 180 s after construction.
TEST_F(GXFenceManagerTest, MonitoringStartsOnceTheDefaultDelayHasPassed) {
  EXPECT_THAT(takeLog(), HasSubstr("(180.00 seconds away)"));
  EXPECT_FALSE(inSilo([](GXFenceManager* m) { return m->started(); }));
  clock_.advance(181.0);
  ASSERT_TRUE(eventually([&] { return inSilo([](GXFenceManager* m) { return m->started(); }); }));
  EXPECT_THAT(takeLog(), HasSubstr("Fence: Starting fence monitoring"));
}

}  // namespace
