// The filtered controller over a test upstream provider (a notifier with the
// location provider's _Type in its own silo, as the location controller is):
// one upstream subscription at the finest level, the per-client distance
// filter and its boundary, the request pause of large filters, and the
// replay of the last confident location.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceProtocol.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/Eventually.h"

using namespace GXLocationProvider_Type;

namespace {
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);
}  // namespace

// The upstream: keeps every level apart so that the test sees exactly what
// the controller subscribes, and counts registration-info updates.
class GXTestUpstream : public GXLocationProvider {
 public:
  explicit GXTestUpstream(std::shared_ptr<GXSilo> silo) : GXLocationProvider("upstream", std::move(silo)) {}
  using GXLocationProvider::registerForNotification;
  bool registerForNotification(int32_t client, const Notification& n, const RegInfo& info) override {
    if (n == kNotificationLocationFine) ++fineRegistrations;
    return Base::registerForNotification(client, n, info);
  }
  bool unregisterForNotification(int32_t client, const Notification& n) override {
    const bool result = Base::unregisterForNotification(client, n);
    const Notification levels[] = {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse};
    if (countClientsForNotifications(levels, 3) == 0) ++withoutLocation;
    if (subscribers(kNotificationLocationUnavailable) == 0) ++withoutUnavailable;
    return result;
  }
  bool updateRegistrationInfoForClient(int32_t client, const Notification& n, const RegInfo& info) override {
    ++updates;
    return GXLocationProvider::updateRegistrationInfoForClient(client, n, info);
  }
  int subscribers(Notification n) { return countClientsForNotifications(&n, 1); }
  void publish(Notification n, const NotificationData& data, bool keep = true) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithData(n, data, keep, -1, false);
  }
  int updates = 0;
  int fineRegistrations = 0;
  // Unregistrations after which no location level, or no LocationUnavailable,
  // was subscribed any more.
  int withoutLocation = 0;
  int withoutUnavailable = 0;
};

// One adapter per source: 0 the local one, 1 the streamed one of a watch.
template <int kSource>
class GXTestSourceAdapter : public GXLocationProviderAdapter {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(
        GXDispatchSilo::create(kSource == 0 ? "GXTestUpstreamSilo" : "GXTestStreamedSilo"));
    return silo;
  }
  static GXTestUpstream*& instance() {
    static GXTestUpstream* upstream = nullptr;
    return upstream;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXLocationProviderProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                            silo);
  }
  void beginService() override {
    silo()->assertInside();
    if (instance() == nullptr) instance() = new GXTestUpstream(silo());
    setAdaptedNotifier(instance());
  }
};
using GXTestUpstreamAdapter = GXTestSourceAdapter<0>;
using GXTestStreamedAdapter = GXTestSourceAdapter<1>;
// The client manager's two notifications about location services, vended
// under the manager's name.
class GXTestClientManager
    : public GXNotifier<GXClientManager_Type::Notification, GXClientManager_Type::NotificationData, char, char> {
 public:
  explicit GXTestClientManager(std::shared_ptr<GXSilo> silo) : GXNotifier("GXClientManager", std::move(silo)) {}
  void publish(GXClientManager_Type::Notification n, int32_t state) {
    GXMutexGuard guard(fMutex);
    GXClientManager_Type::NotificationData data;
    data.locationServicesState = state;
    notifyClientsWithData(n, data, false, -1, false);
  }
  int subscribers() {
    const GXClientManager_Type::Notification n[] = {GXClientManager_Type::kNotificationReset,
                                                    GXClientManager_Type::kNotificationLocationServicesStatus};
    return countClientsForNotifications(n, 2);
  }

 protected:
  std::string notificationName(const GXClientManager_Type::Notification& n) override { return std::to_string(n); }
  bool registerForNotificationInternal(const GXClientManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXClientManager_Type::Notification&) override { return true; }
};

class GXTestClientManagerAdapter : public GXNotifierServiceAdapter {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXTestClientManagerSilo"));
    return silo;
  }
  static GXTestClientManager*& instance() {
    static GXTestClientManager* manager = nullptr;
    return manager;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXNotifierServiceProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                            silo);
  }
  void beginService() override {
    silo()->assertInside();
    if (instance() == nullptr) instance() = new GXTestClientManager(silo());
    setAdaptedNotifier(instance());
  }
};

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXTestUpstreamAdapter>("GXTestUpstreamAdapter");
  GXIntersiloServiceClass::registerClass<GXTestStreamedAdapter>("GXTestStreamedAdapter");
  GXIntersiloServiceClass::registerClass<GXTestClientManagerAdapter>("GXClientManager");
  GXIntersiloServiceClass::registerClass<GXDaemonStatusAdapter>("GXDaemonStatusAdapter");
}));

namespace {

struct Listener {
  std::vector<std::pair<Notification, GXClientLocation>> received;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  static void onNotification(int32_t, const Notification& n, const NotificationData& d, void* context) {
    static_cast<Listener*>(context)->received.push_back({n, d.location});
  }
  int count(Notification n) const {
    int c = 0;
    for (const auto& r : received) c += r.first == n;
    return c;
  }
};

GXClientLocation fixAt(double lat, double lon, double accuracy = 10, double age = 0, double lifespan = 30) {
  GXClientLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = accuracy;
  l.timestamp = GXCommonGetCurrentReferenceTime() - age;
  l.lifespan = lifespan;
  l.type = kGXLocationTypeWiFi;
  return l;
}

RegInfo withFilter(double distanceFilter, double checkInterval = -1, bool sleepProof = false) {
  RegInfo info;
  info.distanceFilter = distanceFilter;
  info.checkInterval = checkInterval;
  info.sleepProof = sleepProof;
  return info;
}

class GXFilteredLocationControllerTest : public ::testing::Test {
 protected:
  static std::shared_ptr<GXSilo> upstreamSilo() { return GXTestUpstreamAdapter::getSilo(); }

  void SetUp() override {
    silo = GXDispatchSilo::create("GXFilteredLocationControllerSilo");
    GXFilteredLocationController::Upstream local;
    local.createClient = [](GXLocationProvider_Type::Client::Callback cb, void* context,
                            std::shared_ptr<GXSilo> s) {
      return std::make_unique<GXLocationProvider_Type::Client>("GXTestUpstreamAdapter", std::move(s),
                                                               std::move(cb), context);
    };
    local.getNotification = [](const Notification& n, NotificationData& d) {
      bool r = false;
      upstreamSilo()->sync([&] { r = GXTestUpstreamAdapter::instance()->getNotification(n, d); });
      return r;
    };
    local.getLastLocation = [](GXClientLocation& l) {
      bool r = false;
      upstreamSilo()->sync([&] { r = GXTestUpstreamAdapter::instance()->getLastLocation(l); });
      return r;
    };
    GXFilteredLocationController::Upstream streamed;
    if (watch()) {
      streamed.createClient = [](GXLocationProvider_Type::Client::Callback cb, void* context,
                                 std::shared_ptr<GXSilo> s) {
        return std::make_unique<GXLocationProvider_Type::Client>("GXTestStreamedAdapter", std::move(s),
                                                                 std::move(cb), context);
      };
    }
    run([&] {
      controller = std::make_unique<GXFilteredLocationController>(silo, local, streamed, watch());
      controller->onLocationServicesStatus(true);
    });
    settle();
    upstream([](GXTestUpstream* u) {
      u->clearLastLocation();
      u->updates = 0;
    });
  }
  void TearDown() override {
    run([&] {
      for (auto& l : listeners) l->client.reset();
      controller.reset();
    });
    settle();
  }
  // The watch of a pair, with a streamed source beside the local one.
  virtual bool watch() const { return false; }
  template <class F>
  void run(F f) {
    silo->sync(f);
  }
  template <class F>
  void upstream(F f) {
    upstreamSilo()->sync([&] { f(GXTestUpstreamAdapter::instance()); });
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      run([] {});
      upstreamSilo()->sync([] {});
      GXTestStreamedAdapter::getSilo()->sync([] {});
    }
  }
  int subscribers(Notification n) {
    int r = 0;
    upstream([&](GXTestUpstream* u) { r = u->subscribers(n); });
    return r;
  }
  // The upstream's subscribers of Location, LocationFine, LocationCoarse once
  // they equal `expected` (registrations travel through proxies), or as they
  // are after a bounded wait.
  std::vector<int> upstreamLevels(const std::vector<int>& expected) {
    std::vector<int> now;
    plat::testing::eventually([&] {
      now = {subscribers(kNotificationLocation), subscribers(kNotificationLocationFine),
             subscribers(kNotificationLocationCoarse)};
      if (now == expected) return true;
      settle();
      return false;
    });
    return now;
  }
  Listener* listen(Notification n, RegInfo info = RegInfo()) {
    listeners.push_back(std::make_unique<Listener>());
    Listener* l = listeners.back().get();
    run([&] {
      l->client = GXLocationProvider_Type::Client::create(&Listener::onNotification, l, silo, controller.get());
      l->client->registerForNotification(n, info);
    });
    settle();
    return l;
  }
  void publish(const GXClientLocation& fix, bool keep = true) {
    NotificationData data;
    data.location = fix;
    upstream([&](GXTestUpstream* u) { u->publish(kNotificationLocation, data, keep); });
    settle();
  }
  // The listener's count once it reaches `expected`, or after a bounded wait.
  int received(Listener* l, Notification n, int expected) {
    int r = 0;
    plat::testing::eventually([&] {
      run([&] { r = l->count(n); });
      if (r == expected) return true;
      settle();
      return false;
    });
    return r;
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXFilteredLocationController> controller;
  std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(GXFilteredLocationControllerTest, OneUpstreamSubscriptionAtTheFinestLevel) {
  listen(kNotificationLocationCoarse);
  EXPECT_EQ(upstreamLevels({0, 0, 1}), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(subscribers(kNotificationLocationUnavailable), 1);
  listen(kNotificationLocationFine);
  EXPECT_EQ(upstreamLevels({0, 1, 0}), (std::vector<int>{0, 1, 0}));
  Listener* best = listen(kNotificationLocation);
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  run([&] {
    EXPECT_EQ(controller->locationSourceState(), GXFilteredLocationController::kLocationSourceStateLocalOnly);
    for (const auto& [level, on] : controller->streamedRegistrations()) EXPECT_FALSE(on) << level;
  });

  // The Location client leaving moves the subscription down; switching a
  // level on again (the request timer) is an update, not a second
  // registration.
  run([&] { best->client->unregisterForNotification(kNotificationLocation); });
  settle();
  run([&] { controller->onRequestTimer(); });
  settle();
  EXPECT_EQ(upstreamLevels({0, 1, 0}), (std::vector<int>{0, 1, 0}));
  int updatesBefore = 0, registrationsBefore = 0, updatesAfter = 0, registrationsAfter = 0;
  upstream([&](GXTestUpstream* u) {
    updatesBefore = u->updates;
    registrationsBefore = u->fineRegistrations;
  });
  run([&] { controller->onRequestTimer(); });
  for (int i = 0; i < 400 && updatesAfter <= updatesBefore; ++i) {
    settle();
    upstream([&](GXTestUpstream* u) {
      updatesAfter = u->updates;
      registrationsAfter = u->fineRegistrations;
    });
  }
  EXPECT_GT(updatesAfter, updatesBefore);
  EXPECT_EQ(registrationsAfter, registrationsBefore);
  EXPECT_EQ(upstreamLevels({0, 1, 0}), (std::vector<int>{0, 1, 0}));

  // The last location client leaving drops the subscriptions, Unavailable too.
  run([&] {
    for (auto& l : listeners) l->client.reset();
  });
  settle();
  EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(subscribers(kNotificationLocationUnavailable), 0);
  run([&] { EXPECT_EQ(controller->locationSourceState(), GXFilteredLocationController::kLocationSourceStateOff); });
}

// The finest level asked for changes while the smallest filter stays, so no
// request timer is due: the upstream subscription still follows at once, up
// for a new Location client and down when it leaves (the GPS must not
// outlive it). While requests are paused nothing is switched back on.
TEST_F(GXFilteredLocationControllerTest, TheSubscriptionFollowsTheFinestLevelWithoutATimer) {
  Listener* fine = listen(kNotificationLocationFine, withFilter(100));
  EXPECT_EQ(upstreamLevels({0, 1, 0}), (std::vector<int>{0, 1, 0}));
  Listener* best = listen(kNotificationLocation, withFilter(500));
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  run([&] { best->client->unregisterForNotification(kNotificationLocation); });
  EXPECT_EQ(upstreamLevels({0, 1, 0}), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(subscribers(kNotificationLocationUnavailable), 1);

  listen(kNotificationLocation, withFilter(5000));
  run([&] { fine->client->unregisterForNotification(kNotificationLocationFine); });
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  publish(fixAt(48.85, 2.35), false);
  EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
  Listener* coarse = listen(kNotificationLocationCoarse, withFilter(5000));
  run([&] { coarse->client->unregisterForNotification(kNotificationLocationCoarse); });
  settle();
  EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
}

// Two clients asking for different accuracies leave in either order: while
// one of them stays, the upstream never loses every location level, nor
// LocationUnavailable, on the way from one level to the other (at the
// location controller, such a gap stops and restarts every provider the
// remaining client runs on).
TEST_F(GXFilteredLocationControllerTest, AClientLeavingNeverLeavesTheOtherWithoutAnUpstreamLevel) {
  for (bool bestLeavesFirst : {true, false}) {
    Listener* fine = listen(kNotificationLocationFine);
    Listener* best = listen(kNotificationLocation);
    EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
    upstream([](GXTestUpstream* u) { u->withoutLocation = u->withoutUnavailable = 0; });
    Listener* leaving = bestLeavesFirst ? best : fine;
    Listener* staying = bestLeavesFirst ? fine : best;
    run([&] { leaving->client.reset(); });
    const std::vector<int> expected = bestLeavesFirst ? std::vector<int>{0, 1, 0} : std::vector<int>{1, 0, 0};
    EXPECT_EQ(upstreamLevels(expected), expected);
    upstream([&](GXTestUpstream* u) {
      EXPECT_EQ(u->withoutLocation, 0) << bestLeavesFirst;
      EXPECT_EQ(u->withoutUnavailable, 0) << bestLeavesFirst;
    });
    run([&] { staying->client.reset(); });
    EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
  }
}

TEST_F(GXFilteredLocationControllerTest, AFixExactlyAtTheFilterIsHeldBackAndOneMetreBeyondIsDelivered) {
  // The clock stands still: a fix becomes the reference only while it is
  // fresh, however long a loaded machine takes to hand it over.
  plat::ManualClock clock;
  GXDistanceCalc calc;
  const GXClientLocation reference = fixAt(37.3300, -122.0300);
  const GXClientLocation atFilter = fixAt(37.3309, -122.0300);
  const double filter = calc.calculateDistance(reference, atFilter);
  // A point one metre beyond the filter along the same meridian.
  double lo = 37.3309, hi = 37.3320;
  for (int i = 0; i < 100; ++i) {
    const double mid = (lo + hi) / 2;
    (calc.calculateDistanceTo(reference, mid, -122.0300) < filter + 1 ? lo : hi) = mid;
  }
  const GXClientLocation beyond = fixAt(hi, -122.0300);
  ASSERT_NEAR(calc.calculateDistance(reference, beyond), filter + 1, 1e-3);

  Listener* l = listen(kNotificationLocation, withFilter(filter));
  publish(reference);
  EXPECT_EQ(received(l, kNotificationLocation, 1), 1);
  publish(atFilter);
  EXPECT_EQ(received(l, kNotificationLocation, 1), 1);
  publish(beyond);
  EXPECT_EQ(received(l, kNotificationLocation, 2), 2);
}

TEST_F(GXFilteredLocationControllerTest, DistanceFilterCases) {
  plat::ManualClock clock;  // fresh fixes stay fresh (see above)
  // Reference accuracy 50 m, filter 30 m, a fix 10 m away: delivered only
  // when its accuracy improved by more than the filter.
  const GXClientLocation reference = fixAt(40.0, -75.0, 50);
  const GXClientLocation near10 = fixAt(40.0 + 10 / 111195.0, -75.0, 10);
  const GXClientLocation near40 = fixAt(40.0 + 10 / 111195.0, -75.0, 40);
  Listener* l = listen(kNotificationLocation, withFilter(30));
  publish(reference);
  publish(near40);
  EXPECT_EQ(received(l, kNotificationLocation, 1), 1);
  publish(near10);
  EXPECT_EQ(received(l, kNotificationLocation, 2), 2);

  // A stale fix passes but does not become the reference; after
  // LocationUnavailable the next fix passes whatever the distance.
  Listener* m = listen(kNotificationLocation, withFilter(1000));
  run([&] { m->client->registerForNotification(kNotificationLocationUnavailable); });
  settle();
  int start = 0;
  run([&] { start = m->count(kNotificationLocation); });
  publish(fixAt(41.0, -75.0, 10));
  publish(fixAt(41.1, -75.0, 10, 2));         // 11 km, 2 s old: passes
  publish(fixAt(41.0 + 500 / 111195.0, -75.0, 10));  // 500 m from the first: held back
  EXPECT_EQ(received(m, kNotificationLocation, start + 2), start + 2);
  NotificationData none;
  upstream([&](GXTestUpstream* u) { u->publish(kNotificationLocationUnavailable, none); });
  settle();
  publish(fixAt(41.0 + 600 / 111195.0, -75.0, 10));
  EXPECT_EQ(received(m, kNotificationLocation, start + 3), start + 3);
}

// A leech client hears each fix of the location controller once: the
// controller hands it the fix as a leech itself, so the same fix published
// here as Location must not reach it again as a leech.
TEST_F(GXFilteredLocationControllerTest, ALeechHearsEachFixOnce) {
  Listener* active = listen(kNotificationLocation);
  Listener* leech = listen(kNotificationLocationLeech);
  ASSERT_TRUE(plat::testing::eventually([&] { return subscribers(kNotificationLocationLeech) == 1; }));
  publish(fixAt(52.52, 13.40), false);
  publish(fixAt(52.60, 13.40), false);
  EXPECT_EQ(received(active, kNotificationLocation, 2), 2);
  settle();
  run([&] { EXPECT_EQ(leech->count(kNotificationLocationLeech), 2); });

  // Without a location client the controller's leech deliveries are all it
  // hears.
  run([&] { active->client.reset(); });
  settle();
  publish(fixAt(52.70, 13.40), false);
  EXPECT_EQ(received(leech, kNotificationLocationLeech, 3), 3);
}

TEST_F(GXFilteredLocationControllerTest, MinimumFilterAndWakeInterval) {
  struct Case {
    const char* name;
    std::vector<RegInfo> clients;
    double distanceFilter;
    double requestInterval;
    double wakeInterval;
  } cases[] = {
      {"5000 m", {withFilter(5000)}, 5000, 20, -1},
      {"a 100 m client lowers it", {withFilter(5000), withFilter(100)}, 100, 0.4, -1},
      {"no filter", {withFilter(5000), withFilter(-1)}, -1, -1.0 / 250, -1},
      {"check interval counts as distance", {withFilter(1000, 60)}, 15000, 60, -1},
      {"sleep-proof", {withFilter(30000, 60, true)}, 30000, 120, 120},
      {"sleep-proof without interval", {withFilter(30000, 0, true)}, 30000, 120, -1},
      // A filter that is not a number filters nothing, whichever client comes first.
      {"NaN after 5000 m", {withFilter(5000), withFilter(std::nan(""))}, -1, -1.0 / 250, -1},
      {"NaN before 5000 m", {withFilter(std::nan("")), withFilter(5000)}, -1, -1.0 / 250, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& info : c.clients) listen(kNotificationLocation, info);
    run([&] {
      EXPECT_DOUBLE_EQ(controller->distanceFilter(), c.distanceFilter);
      EXPECT_DOUBLE_EQ(controller->requestInterval(), c.requestInterval);
      EXPECT_DOUBLE_EQ(controller->wakeInterval(), c.wakeInterval);
      for (auto& l : listeners) l->client.reset();
    });
    listeners.clear();
    settle();
  }
}

TEST_F(GXFilteredLocationControllerTest, A5000MetreFilterPausesRequestsUntilTheTimer) {
  Listener* l = listen(kNotificationLocation, withFilter(5000));
  run([&] {
    EXPECT_EQ(controller->distanceFilter(), 5000);
    EXPECT_EQ(controller->requestInterval(), 20);
  });
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  // Not kept upstream: a replay of the upstream's stored fix on the
  // re-registration would count as a new fix.
  const GXClientLocation fix = fixAt(48.85, 2.35);
  publish(fix, false);
  EXPECT_EQ(received(l, kNotificationLocation, 1), 1);
  EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
  run([&] { EXPECT_NEAR(controller->requestTimerFireTime(), fix.timestamp + 20, 1e-6); });
  run([&] { controller->onRequestTimer(); });
  settle();
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  // A fix whose next request time is less than 15 s away is held back and
  // requests stay on.
  publish(fixAt(49.5, 2.35, 10, 10), false);
  EXPECT_EQ(received(l, kNotificationLocation, 1), 1);
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
}

// The upstream keeps its last fix and hands it, stamped as seen now, to a
// client that registers again (the location controller does so): that is no
// new fix, and the requests the timer switched back on stay on until one
// comes, also for a fix without expiry.
TEST_F(GXFilteredLocationControllerTest, RequestsBackOnWaitForAFixNewerThanTheUpstreamKept) {
  plat::ManualClock clock;
  for (double lifespan : {-1.0, 30.0}) {
    SCOPED_TRACE(lifespan);
    Listener* l = listen(kNotificationLocation, withFilter(5000));
    EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
    int start = 0;
    run([&] { start = l->count(kNotificationLocation); });  // the last confident fix, from the round before
    publish(fixAt(48.85 + lifespan / 100, 2.35, 10, 0, lifespan));
    EXPECT_EQ(received(l, kNotificationLocation, start + 1), start + 1);
    EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
    clock.advance(20.0);  // the request timer
    settle();
    EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
    // A new fix is judged as before, also one of the same record (a cell fix
    // measured again).
    publish(fixAt(48.85 + lifespan / 100, 2.35, 10, 0, lifespan));
    EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
    clock.advance(20.0);
    settle();
    publish(fixAt(49.85 + lifespan / 100, 2.35, 10, 0, lifespan));
    EXPECT_EQ(received(l, kNotificationLocation, start + 2), start + 2);
    EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
    run([&] { l->client.reset(); });
    upstream([](GXTestUpstream* u) { u->clearLastLocation(); });
    EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
  }
}

// Past the wake date of a sleep-proof client a fix goes out under a power
// keep-alive, taken before and released after; before it, none is taken.
TEST_F(GXFilteredLocationControllerTest, AFixPastTheWakeDateGoesOutUnderAPowerKeepAlive) {
  plat::ManualClock clock;
  GXLogCapture log;
  Listener* l = listen(kNotificationLocation, withFilter(-1, 60, true));
  run([&] { EXPECT_DOUBLE_EQ(controller->wakeInterval(), 60); });
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  publish(fixAt(48.85, 2.35), false);
  EXPECT_EQ(received(l, kNotificationLocation, 1), 1);
  clock.advance(61.0);  // past the wake date; the request timer switches requests on again
  settle();
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  publish(fixAt(48.95, 2.35), false);
  EXPECT_EQ(received(l, kNotificationLocation, 2), 2);
  size_t held = 1;
  GXDaemonStatus::doSync([&](GXDaemonStatus* status) { held = status ? status->keepAliveCount() : 1; });
  EXPECT_EQ(held, 0u);
  const std::string text = log.text();
  auto count = [&text](const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("dbgMessage, GXFilteredLocationController::onLocationNotification, add, 1"), 1u);
  EXPECT_EQ(count("dbgMessage, GXFilteredLocationController::onLocationNotification, add, 0"), 1u);
}

// A fix stamped ahead of the clock pauses the requests as if taken now: by
// its stamp they would stay off until the clock caught up with it.
TEST_F(GXFilteredLocationControllerTest, AFixStampedAheadPausesRequestsFromNow) {
  Listener* l = listen(kNotificationLocation, withFilter(5000));
  EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
  publish(fixAt(48.85, 2.35, 10, -3600), false);
  EXPECT_EQ(received(l, kNotificationLocation, 1), 1);
  EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
  run([&] { EXPECT_NEAR(controller->requestTimerFireTime(), GXCommonGetCurrentReferenceTime() + 20, 2); });
}

// The source selection writes JSON records of the category "Stream": each
// notification of a source by its value, each change of state with the old
// and the new state as value and name, and the pause of all requests.
TEST_F(GXFilteredLocationControllerTest, SourceSelectionWritesStreamJsonRecords) {
  const std::string text = logFileText([&] {
    listen(kNotificationLocation, withFilter(5000));
    EXPECT_EQ(upstreamLevels({1, 0, 0}), (std::vector<int>{1, 0, 0}));
    upstream([](GXTestUpstream* u) { u->publish(kNotificationLocationUnavailable, NotificationData(), false); });
    settle();
    publish(fixAt(48.85, 2.35), false);
    EXPECT_EQ(upstreamLevels({0, 0, 0}), (std::vector<int>{0, 0, 0}));
  });
  const std::vector<plat::ValueRef> records = jsonRecords(text, "Stream");
  auto number = [](const plat::ValueRef& v) {
    int32_t n = -100;
    if (v) v->numberAs(n);
    return n;
  };
  auto state = [&](const plat::ValueRef& r, const char* key) {
    const plat::ValueRef s = r->entry(key);
    if (!s || !s->is(plat::Kind::Dictionary) || !s->entry("name")) return std::string("?");
    return std::to_string(number(s->entry("value"))) + " " + s->entry("name")->str();
  };
  std::vector<std::string> seen;
  for (const plat::ValueRef& r : records) {
    const std::string msg = r->entry("_msg")->str();
    std::string line = r->entry("_lvl")->str() + " " + msg;
    if (msg == "Received notification") line += " " + std::to_string(number(r->entry("notification")));
    if (msg == "Transitioned state") line += " " + state(r, "old state") + " > " + state(r, "new state");
    seen.push_back(line);
  }
  const std::vector<std::string> expected = {
      "STATUS Transitioned state 0 kLocationSourceStateOff > 4 kLocationSourceStateLocalOnly",
      "INFO Received notification 9",
      "STATUS Transitioned state 4 kLocationSourceStateLocalOnly > 3 kLocationSourceStateLocalPreferred",
      "INFO Received notification 0",
      "STATUS Transitioned state 3 kLocationSourceStateLocalPreferred > 4 kLocationSourceStateLocalOnly",
      "STATUS Unregistering all",
  };
  EXPECT_EQ(seen, expected) << text;
}

TEST_F(GXFilteredLocationControllerTest, RegistrationReplaysTheLastConfidentLocation) {
  listen(kNotificationLocation);
  const GXClientLocation fix = fixAt(35.68, 139.76, 20, 10, 30);
  publish(fix);
  upstream([](GXTestUpstream* u) { u->clearLastLocation(); });  // only the cache can answer now

  Listener* late = listen(kNotificationLocation);
  ASSERT_EQ(received(late, kNotificationLocation, 1), 1);
  run([&] {
    const GXClientLocation& got = late->received.back().second;
    EXPECT_EQ(got.coordinate.latitude, fix.coordinate.latitude);
    EXPECT_NEAR(got.timestamp, GXCommonGetCurrentReferenceTime(), 1);
    EXPECT_NEAR(got.lifespan, 20, 1);
  });

  // With location services switched off nothing is replayed.
  run([&] { controller->onLocationServicesStatus(false); });
  publish(fix);
  upstream([](GXTestUpstream* u) { u->clearLastLocation(); });
  Listener* off = listen(kNotificationLocation);
  EXPECT_EQ(received(off, kNotificationLocation, 0), 0);
}

TEST_F(GXFilteredLocationControllerTest, ABurstOfRegistrationsHandsTheCachedFixOnlyToEachNewcomer) {
  Listener* first = listen(kNotificationLocation);
  publish(fixAt(35.68, 139.76, 20, 10, 30));
  ASSERT_EQ(received(first, kNotificationLocation, 1), 1);
  upstream([](GXTestUpstream* u) { u->clearLastLocation(); });  // only the cache can answer now

  // Clients connecting one after another: each is handed the cached fix once
  // and nobody before it hears it again, so the deliveries and the records
  // grow with the count, not its square.
  constexpr int kClients = 1000;
  GXLogCapture log;
  std::vector<Listener*> late;
  for (int i = 0; i < kClients; ++i) late.push_back(listen(kNotificationLocation));
  settle();
  int total = 0, once = 0;
  run([&] {
    for (Listener* l : late) {
      total += l->count(kNotificationLocation);
      once += l->count(kNotificationLocation) == 1;
    }
  });
  EXPECT_EQ(total, kClients);
  EXPECT_EQ(once, kClients);
  EXPECT_EQ(received(first, kNotificationLocation, 1), 1);
  const std::string text = log.text();
  size_t replays = 0, refusals = 0;
  for (size_t at = text.find("Cached location,"); at != std::string::npos; at = text.find("Cached location,", at + 1))
    ++replays;
  for (size_t at = text.find("has deregistered"); at != std::string::npos; at = text.find("has deregistered", at + 1))
    ++refusals;
  EXPECT_EQ(replays, static_cast<size_t>(kClients));
  EXPECT_EQ(refusals, 0u);
}

TEST_F(GXFilteredLocationControllerTest, LocationServicesOffOrResetForgetTheConfidentFix) {
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXClientManager"));
  auto manager = [](auto f) {
    GXTestClientManagerAdapter::getSilo()->sync([&] { f(GXTestClientManagerAdapter::instance()); });
  };
  ASSERT_TRUE(plat::testing::eventually([&] {
    int n = 0;
    manager([&](GXTestClientManager* m) { n = m->subscribers(); });
    settle();
    return n == 2;
  }));
  for (auto notification :
       {GXClientManager_Type::kNotificationLocationServicesStatus, GXClientManager_Type::kNotificationReset}) {
    SCOPED_TRACE(static_cast<int>(notification));
    run([&] { controller->onLocationServicesStatus(true); });
    Listener* first = listen(kNotificationLocation);
    publish(fixAt(45.0, 7.0, 20));
    ASSERT_EQ(received(first, kNotificationLocation, 1), 1);
    run([&] { ASSERT_TRUE(controller->lastConfidentLocation().cachedLocation().horizontalAccuracy > 0); });
    manager([&](GXTestClientManager* m) { m->publish(notification, 0); });
    bool forgotten = plat::testing::eventually([&] {
      bool cached = true;
      run([&] { cached = controller->lastConfidentLocation().cachedLocation().horizontalAccuracy > 0; });
      settle();
      return !cached;
    });
    EXPECT_TRUE(forgotten);
    upstream([](GXTestUpstream* u) { u->clearLastLocation(); });
    Listener* next = listen(kNotificationLocation);
    EXPECT_EQ(received(next, kNotificationLocation, 0), 0);
    run([&] {
      first->client.reset();
      next->client.reset();
    });
    settle();
  }
}

class GXFilteredLocationControllerWatchTest : public GXFilteredLocationControllerTest {
 protected:
  bool watch() const override { return true; }
  template <class F>
  void streamed(F f) {
    GXTestStreamedAdapter::getSilo()->sync([&] { f(GXTestStreamedAdapter::instance()); });
  }
  // Location, LocationFine, LocationCoarse subscribed at each source, local
  // first, once they equal `expected` or after a bounded wait.
  std::vector<int> sourceLevels(const std::vector<int>& expected) {
    std::vector<int> now;
    plat::testing::eventually([&] {
      now.clear();
      for (Notification n : {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse})
        now.push_back(subscribers(n));
      streamed([&](GXTestUpstream* u) {
        for (Notification n : {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse})
          now.push_back(u->subscribers(n));
      });
      if (now == expected) return true;
      settle();
      return false;
    });
    return now;
  }
  int32_t state() {
    int32_t r = -1;
    run([&] { r = controller->locationSourceState(); });
    return r;
  }
  void publishStreamed(Notification n, const NotificationData& data) {
    streamed([&](GXTestUpstream* u) { u->publish(n, data, false); });
    settle();
  }
};

// The watch of a pair takes Location from the stream, the coarser levels
// from its own providers, and falls back on the other source while one has
// no fixes, until that one delivers again.
TEST_F(GXFilteredLocationControllerWatchTest, SourceSelectionFollowsTheClientsAndEachSourcesFixes) {
  using C = GXFilteredLocationController;
  Listener* coarse = listen(kNotificationLocationCoarse);
  EXPECT_EQ(sourceLevels({0, 0, 1, 0, 0, 0}), (std::vector<int>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(state(), C::kLocationSourceStateLocalOnly);

  Listener* best = listen(kNotificationLocation);
  EXPECT_EQ(sourceLevels({0, 0, 0, 1, 0, 0}), (std::vector<int>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(state(), C::kLocationSourceStateStreamingOnly);

  // No streamed fixes: both sources, until the stream delivers again; a
  // local fix meanwhile changes nothing.
  publishStreamed(kNotificationLocationUnavailable, NotificationData());
  EXPECT_EQ(sourceLevels({1, 0, 0, 1, 0, 0}), (std::vector<int>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(state(), C::kLocationSourceStateStreamingPreferred);
  publish(fixAt(46.20, 6.15), false);
  EXPECT_EQ(state(), C::kLocationSourceStateStreamingPreferred);
  NotificationData fix;
  fix.location = fixAt(46.21, 6.15);
  publishStreamed(kNotificationLocation, fix);
  EXPECT_EQ(sourceLevels({0, 0, 0, 1, 0, 0}), (std::vector<int>{0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(state(), C::kLocationSourceStateStreamingOnly);
  EXPECT_EQ(received(best, kNotificationLocation, 2), 2);  // the local fix and the streamed one

  // The Location client gone, the coarse one is served locally again.
  run([&] { best->client.reset(); });
  EXPECT_EQ(sourceLevels({0, 0, 1, 0, 0, 0}), (std::vector<int>{0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(state(), C::kLocationSourceStateLocalOnly);
  streamed([](GXTestUpstream* u) { EXPECT_EQ(u->subscribers(kNotificationLocationUnavailable), 0); });
  run([&] { coarse->client.reset(); });
  EXPECT_EQ(sourceLevels({0, 0, 0, 0, 0, 0}), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(state(), C::kLocationSourceStateOff);
}

struct ConfidentSink : GXLastConfidentLocation::INotifier {
  std::vector<GXClientLocation> got;
  void lastConfidentLocationNotification(GXTypeLocation& l) override { got.push_back(l); }
};

TEST(GXLastConfidentLocationTest, TakesInAndHandsOnByTheRules) {
  ConfidentSink sink;
  GXLastConfidentLocation last(nullptr, &sink);
  last.enable();  // an attempt with nothing cached
  EXPECT_TRUE(sink.got.empty());
  EXPECT_FALSE(last.processNewLocation(fixAt(1, 1, 100.01)));
  EXPECT_TRUE(last.processNewLocation(fixAt(1, 1, 100, 10, 5)));
  EXPECT_FALSE(last.processNewLocation(fixAt(2, 2, 5, 20)));  // older, even if better
  last.allowNotification();
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.got[0].lifespan, 0);  // expired: stamped at its expiry
  EXPECT_NEAR(sink.got[0].timestamp, GXCommonGetCurrentReferenceTime() - 5, 0.5);

  // Two attempts per reset; a batch makes the second.
  auto batch = std::make_shared<GXBatchedLocations>(2);
  batch->locations()[0] = fixAt(3, 3, 50);
  batch->locations()[1] = fixAt(4, 4, 150);
  NotificationData data;
  data.batchedLocations = batch;
  last.onNewLocations(kNotificationWifiLocationBatched, data);
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[1].coordinate.latitude, 3);
  last.onNewLocations(kNotificationWifiLocationBatched, data);
  EXPECT_EQ(sink.got.size(), 2u);

  // Too old is not handed on; 1799 s is.
  GXLastConfidentLocation aged(nullptr, &sink);
  aged.enable();
  aged.processNewLocation(fixAt(5, 5, 10, 1800, 5000));
  aged.allowNotification();
  EXPECT_EQ(sink.got.size(), 2u);
  aged.clearCachedLocation();
  GXLastConfidentLocation younger(nullptr, &sink);
  younger.enable();
  younger.processNewLocation(fixAt(5, 5, 10, 1799, 5000));
  younger.allowNotification();
  EXPECT_EQ(sink.got.size(), 3u);

  // Disabled: nothing taken in, nothing handed on until enabled.
  younger.disable();
  EXPECT_FALSE(younger.cachedLocation().horizontalAccuracy > 0);
  younger.onNewLocations(kNotificationLocation, NotificationData{});
  younger.allowNotification();
  EXPECT_EQ(sink.got.size(), 3u);

  // A fix stamped an hour ahead neither blocks the later fixes nor is handed
  // on as good for that hour.
  GXLastConfidentLocation ahead(nullptr, &sink);
  ahead.enable();
  EXPECT_TRUE(ahead.processNewLocation(fixAt(6, 6, 10, -3600, 30)));
  EXPECT_TRUE(ahead.processNewLocation(fixAt(7, 7, 20, 0, 30)));
  ahead.allowNotification();
  ASSERT_EQ(sink.got.size(), 4u);
  EXPECT_EQ(sink.got[3].coordinate.latitude, 7);
  EXPECT_LE(sink.got[3].lifespan, 30);

  // The cached location controller's state is only logged.
  GXLogCapture log;
  GXCachedLocationController_Type::NotificationData state;
  state.state = 4;
  younger.onCachedLocationControllerNotification(
      GXCachedLocationController_Type::kNotificationCachedLocationControllerStateUpdate, state);
  younger.onCachedLocationControllerNotification(static_cast<GXCachedLocationController_Type::Notification>(2), state);
  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::HasSubstr("kNotificationCachedLocationControllerStateUpdate notification, state, 4"));
  EXPECT_THAT(text, ::testing::HasSubstr("Recieved unknown notification 2"));
  EXPECT_EQ(sink.got.size(), 4u);
}

TEST(GXLastConfidentLocationTest, AClockSetBackLetsFreshFixesIn) {
  plat::ManualClock clock;
  ConfidentSink sink;
  GXLastConfidentLocation last(nullptr, &sink);
  last.enable();
  ASSERT_TRUE(last.processNewLocation(fixAt(1, 1, 50)));
  clock.stepReference(-3600);
  EXPECT_TRUE(last.processNewLocation(fixAt(2, 2, 20)));
  last.allowNotification();
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.got[0].coordinate.latitude, 2);
}

// A clock set back after the fix was taken in makes it no younger: handed on
// with what is left of its own lifespan, and not at all once it has been
// kept for the maximum age.
TEST(GXLastConfidentLocationTest, AClockSetBackDoesNotMakeTheKeptFixYounger) {
  plat::ManualClock clock;
  ConfidentSink sink;
  GXLastConfidentLocation last(nullptr, &sink);
  last.enable();
  ASSERT_TRUE(last.processNewLocation(fixAt(1, 1, 20, 0, 30)));
  clock.stepReference(-3600);
  clock.advance(10.0);
  last.allowNotification();
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_NEAR(sink.got[0].timestamp, GXCommonGetCurrentReferenceTime(), 0.5);
  EXPECT_NEAR(sink.got[0].lifespan, 20, 0.5);
  clock.advance(1791.0);
  last.allowNotification();
  EXPECT_EQ(sink.got.size(), 1u);
}

// Handing the fix on stamps the copy handed on, not the fix kept: kept as
// re-stamped, a fix without expiry would never grow old while clients keep
// registering, and would refuse the fixes taken after it as older.
TEST(GXLastConfidentLocationTest, HandingOnLeavesTheKeptFixItsOwnTime) {
  plat::ManualClock clock;
  ConfidentSink sink;
  GXLastConfidentLocation last(nullptr, &sink);
  last.enable();
  ASSERT_TRUE(last.processNewLocation(fixAt(1, 1, 10, 0, -1)));
  clock.advance(1000.0);
  last.allowNotification();
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_NEAR(sink.got[0].timestamp, GXCommonGetCurrentReferenceTime(), 0.5);
  // A fix taken before the hand-on but after the kept one is newer.
  EXPECT_TRUE(last.processNewLocation(fixAt(2, 2, 20, 1, -1)));
  clock.advance(1000.0);
  last.allowNotification();
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[1].coordinate.latitude, 2);
  // 1800 s after it was taken, the fix is not handed on, however often it was.
  clock.advance(801.0);
  last.allowNotification();
  EXPECT_EQ(sink.got.size(), 2u);
}

}  // namespace
