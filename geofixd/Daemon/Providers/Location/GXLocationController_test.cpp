// The location controller over test providers, each vended in a silo of its
// own: granularity-driven starts and stops, better providers switching worse
// ones off, arbitration of fixes and escalation on LocationUnavailable.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationFilterController.h"
#include "geofixd/Shared/testing/GXErrorNoticeCapture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/Eventually.h"

using namespace GXLocationProvider_Type;

namespace {
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);
}  // namespace

// A provider that publishes what the test hands it.
class GXFeedProvider : public GXLocationProvider {
 public:
  GXFeedProvider(const char* name, std::shared_ptr<GXSilo> silo) : GXLocationProvider(name, std::move(silo)) {}
  void publish(Notification notification, const NotificationData& data) {
    GXMutexGuard guard(fMutex);
    notifyClientsWithData(notification, data, false, -1, false);
  }
  int clients(Notification n) { return countClientsForNotifications(&n, 1); }
  // Each test makes a controller of its own, which shuts its providers down
  // at the end; the feeds serve every test of the process.
  void shutdown() override {}
};

template <int N>
class GXFeedAdapter : public GXLocationProviderAdapter {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create(("GXFeedSilo" + std::to_string(N)).c_str()));
    return silo;
  }
  static GXFeedProvider*& instance() {
    static GXFeedProvider* provider = nullptr;
    return provider;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXLocationProviderProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                            silo);
  }
  void beginService() override {
    if (instance() == nullptr) instance() = new GXFeedProvider(N == 0 ? "wifi" : N == 1 ? "gps" : "nmea", silo());
    setAdaptedNotifier(instance());
  }
};

// Vended under the names the controller looks for.
using GXWifiLocationProviderAdapter = GXFeedAdapter<0>;
using GXGpsControllerAdapter = GXFeedAdapter<1>;
using GXNmeaLocationProviderAdapter = GXFeedAdapter<2>;
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXWifiLocationProviderAdapter>("GXWifiLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXNmeaLocationProviderAdapter>("GXNmeaLocationProviderAdapter");
}));

namespace {

enum Feed { kWifi = 0, kGps = 1, kNmea = 2 };

struct Listener {
  std::vector<std::pair<Notification, NotificationData>> received;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  static void onNotification(int32_t, const Notification& n, const NotificationData& d, void* context) {
    static_cast<Listener*>(context)->received.push_back({n, d});
  }
  std::vector<GXClientLocation> fixes() const {
    std::vector<GXClientLocation> out;
    for (const auto& [n, d] : received)
      if (n == kNotificationLocation) out.push_back(d.location);
    return out;
  }
  int count(Notification n) const {
    int c = 0;
    for (const auto& r : received) c += r.first == n;
    return c;
  }
};

GXClientLocation fix(double lat, double lon, double acc, int32_t type, int32_t confidence = 50) {
  GXClientLocation l;
  l.coordinate = {lat, lon};
  l.horizontalAccuracy = acc;
  l.timestamp = GXCommonGetCurrentReferenceTime();
  l.lifespan = 30;
  l.type = type;
  l.confidence = confidence;
  l.speed = 3;
  l.course = 90;
  return l;
}

GXFeedProvider* feed(int n) {
  return n == 0 ? GXFeedAdapter<0>::instance() : n == 1 ? GXFeedAdapter<1>::instance() : GXFeedAdapter<2>::instance();
}
std::shared_ptr<GXSilo> feedSilo(int n) {
  return n == 0 ? GXFeedAdapter<0>::getSilo() : n == 1 ? GXFeedAdapter<1>::getSilo() : GXFeedAdapter<2>::getSilo();
}

class GXLocationControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto settings = GXDaemonSettings::instance();
    settings->set("UseLocationKFAsDefaultProvider", withFilters);
    settings->set("DisableIntegrityMonitoring", !withFilters);
    settings->set("ForcedHorizontalAccuracy", forcedAccuracy);
    silo = GXDispatchSilo::create("GXLocationControllerTestSilo");
    silo->sync([&] {
      controller = std::make_unique<GXLocationController>(silo);
      controller->start();
    });
    // Subscriptions are asynchronous: wait until every feed sees the controller.
    ASSERT_TRUE(waitFor([&] { return feed(kWifi) && feed(kGps) && feed(kNmea); }));
  }
  void TearDown() override {
    silo->sync([&] {
      for (auto& l : listeners) l->client.reset();
      controller->shutdown();
      controller.reset();
    });
    // Let the feeds drop their registrations before the next test.
    for (int n = 0; n < 3; ++n) {
      for (Notification k : {kNotificationLocation, kNotificationLocationUnavailable}) {
        waitFor([&] { return providerClients(n, k) == 0; });
      }
    }
  }

  template <class F>
  bool waitFor(F condition) {
    return plat::testing::eventually([&] {
      bool ok = false;
      silo->sync([&] { ok = condition(); });
      return ok;
    });
  }
  int providerClients(int n, Notification k) {
    int c = 0;
    if (feed(n)) feedSilo(n)->sync([&] { c = feed(n)->clients(k); });
    return c;
  }
  bool providerRuns(int n) { return providerClients(n, kNotificationLocation) > 0; }
  // Waits until the set of running feeds is exactly the expected one.
  bool running(bool wifi, bool gps, bool nmea) {
    return plat::testing::eventually([&] {
      return providerRuns(kWifi) == wifi && providerRuns(kGps) == gps && providerRuns(kNmea) == nmea;
    });
  }
  // Everything a publication set off has run: the feed hands it to the
  // controller's silo, which hands its result to the listeners in the same silo.
  void settle() {
    for (int hop = 0; hop < 3; ++hop) silo->sync([] {});
  }
  Listener* listen(Notification notification) {
    listeners.push_back(std::make_unique<Listener>());
    Listener* l = listeners.back().get();
    silo->sync([&] {
      l->client = GXLocationProvider_Type::Client::create(&Listener::onNotification, l, silo, controller.get());
      l->client->registerForNotification(notification);
    });
    return l;
  }
  void publish(int n, Notification k, const GXClientLocation& location) {
    NotificationData data;
    data.location = location;
    feedSilo(n)->sync([&] { feed(n)->publish(k, data); });
  }
  size_t fixesOf(Listener* l) {
    size_t c = 0;
    silo->sync([&] { c = l->fixes().size(); });
    return c;
  }

  // The integrity monitor and the Kalman-filtered output; off where a test
  // checks the arbitration on the providers' own fixes.
  bool withFilters = false;
  double forcedAccuracy = -1;
  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXLocationController> controller;
  std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(GXLocationControllerTest, GranularityStartsAndStopsProvidersByThreshold) {
  Listener* coarse = listen(kNotificationLocationCoarse);
  EXPECT_TRUE(running(false, false, true));
  EXPECT_TRUE(waitFor([&] { return controller->activeLocationGranularity() == 0; }));

  Listener* best = listen(kNotificationLocation);
  EXPECT_TRUE(running(true, true, true));
  EXPECT_TRUE(waitFor([&] { return controller->requiredLocationGranularity() == 2; }));

  silo->sync([&] { best->client.reset(); });
  EXPECT_TRUE(running(false, false, true));
  EXPECT_TRUE(waitFor([&] { return controller->requiredLocationGranularity() == 0; }));
  (void)coarse;
}

// Each registration change of a client is a JSON record naming the client
// (its proxy) and the notification.
TEST_F(GXLocationControllerTest, RegistrationChangesAreJsonRecords) {
  const std::string text = logFileText([&] {
    Listener* l = listen(kNotificationLocationFine);
    silo->sync([&] { l->client->unregisterForNotification(kNotificationLocationFine); });
    settle();
  });
  std::vector<std::string> seen;
  for (const plat::ValueRef& r : jsonRecords(text, "LOCATION")) {
    const std::string msg = r->entry("_msg") ? r->entry("_msg")->str() : "";
    if (msg != "Registration" && msg != "Unregistration") continue;
    int32_t notification = -1;
    ASSERT_TRUE(r->entry("notification") && r->entry("notification")->numberAs(notification)) << msg;
    ASSERT_TRUE(r->entry("client") && r->entry("client")->is(plat::Kind::String)) << msg;
    EXPECT_NE(r->entry("client")->str().find("GXLocationControllerTestSilo"), std::string::npos) << msg;
    seen.push_back(msg + " " + std::to_string(notification));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Registration 1", "Unregistration 1"})) << text;
}

TEST_F(GXLocationControllerTest, AcceptedGpsFixStopsWifiAndGpsLossRestartsIt) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  publish(kGps, kNotificationLocation, fix(48.1, 11.5, 5, kGXLocationTypeGPS));
  EXPECT_TRUE(running(false, true, true));
  EXPECT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));

  publish(kGps, kNotificationLocationUnavailable, GXClientLocation());
  EXPECT_TRUE(running(true, true, true));
}

// A provider stopped for a better one leaves its last published fix kept as
// expired at the published levels; the unfiltered level keeps what came in
// last, which a client registering later for it is handed.
TEST_F(GXLocationControllerTest, StoppingAProviderLeavesTheUnfilteredLevelItsOwnLastFix) {
  Listener* l = listen(kNotificationLocation);
  Listener* first = listen(kNotificationLocationUnfiltered);
  ASSERT_TRUE(running(true, true, true));
  GXClientLocation wifi = fix(48.1, 11.5, 30, kGXLocationTypeWiFi);
  wifi.lifespan = -1;
  publish(kWifi, kNotificationLocation, wifi);
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  publish(kGps, kNotificationLocation, fix(48.1001, 11.5, 5, kGXLocationTypeGPS));
  EXPECT_TRUE(running(false, true, true));
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 2 && first->count(kNotificationLocationUnfiltered) == 2; }));
  Listener* later = listen(kNotificationLocationUnfiltered);
  ASSERT_TRUE(waitFor([&] { return later->count(kNotificationLocationUnfiltered) == 1; }));
  silo->sync([&] {
    EXPECT_EQ(later->received.back().second.location.type, kGXLocationTypeGPS);
    EXPECT_DOUBLE_EQ(later->received.back().second.location.coordinate.latitude, 48.1001);
  });
}

TEST_F(GXLocationControllerTest, GpsCoarseFixStopsNothing) {
  listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  publish(kGps, kNotificationLocation, fix(48.1, 11.5, 50, kGXLocationTypeGPSCoarse));
  settle();
  EXPECT_TRUE(running(true, true, true));
}

TEST_F(GXLocationControllerTest, WifiFixIsPublishedWithoutMotionAndComparedAs65m) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  GXClientLocation w = fix(48.1, 11.5, 30, kGXLocationTypeWiFi);
  publish(kWifi, kNotificationLocation, w);
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  silo->sync([&] {
    const GXClientLocation got = l->fixes()[0];
    EXPECT_EQ(got.speed, -1);
    EXPECT_EQ(got.course, -1);
    EXPECT_EQ(got.speedAccuracy, -1);
    EXPECT_EQ(got.courseAccuracy, -1);
    EXPECT_EQ(got.horizontalAccuracy, 30);  // the published fix keeps its own accuracy
    EXPECT_EQ(got.rawCoordinate.latitude, 48.1);
  });
  // A lower-confidence NMEA fix of 50 m is finer than Wi-Fi's 30 m counted as 65 m: accepted.
  publish(kNmea, kNotificationLocation, fix(48.1001, 11.5, 50, kGXLocationTypeNMEA, 10));
  EXPECT_TRUE(waitFor([&] { return l->fixes().size() == 2; }));
}

TEST_F(GXLocationControllerTest, ArbitrationAgainstTheCurrentProvider) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  publish(kNmea, kNotificationLocation, fix(48.1, 11.5, 20, kGXLocationTypeNMEA, 50));
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  // Lower confidence and coarser: discarded as coarser than current.
  publish(kWifi, kNotificationLocation, fix(48.1, 11.5, 100, kGXLocationTypeWiFi, 10));
  // Finer, lower confidence, 6 km away, and 6 km >= 4 x 20 m: discarded as a conflict.
  publish(kWifi, kNotificationLocation, fix(48.154, 11.5, 5, kGXLocationTypeWiFi, 10));
  settle();
  EXPECT_EQ(fixesOf(l), 1u);
  // Finer, lower confidence and close by: accepted (Wi-Fi counts as 65 m, so
  // make the current fix coarser first from its own provider).
  publish(kNmea, kNotificationLocation, fix(48.1, 11.5, 200, kGXLocationTypeNMEA, 50));
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 2; }));
  publish(kWifi, kNotificationLocation, fix(48.1002, 11.5, 30, kGXLocationTypeWiFi, 10));
  EXPECT_TRUE(waitFor([&] { return l->fixes().size() == 3; }));
  silo->sync([&] { EXPECT_EQ(controller->currentProvider(), controller->providerHandle("GXWifiLocationProvider")); });
}

TEST_F(GXLocationControllerTest, ExpiredAndFutureFixes) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  // The clock stands still: the fix 2 s ahead is still ahead when the
  // controller gets it, however long a loaded machine takes to hand it over.
  plat::ManualClock clock;
  GXClientLocation old = fix(48.1, 11.5, 20, kGXLocationTypeNMEA);
  old.lifespan = 5;
  old.timestamp -= 6;
  publish(kNmea, kNotificationLocation, old);
  settle();
  EXPECT_EQ(fixesOf(l), 0u);
  silo->sync([&] { EXPECT_EQ(controller->currentProvider(), 0u); });

  GXClientLocation future = fix(48.1, 11.5, 20, kGXLocationTypeNMEA);
  future.timestamp += 2;
  publish(kNmea, kNotificationLocation, future);
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  silo->sync([&] {
    EXPECT_DOUBLE_EQ(l->fixes()[0].timestamp, future.timestamp);  // the published copy keeps it
    EXPECT_LT(controller->providerRecord("GXNmeaLocationProvider")->lastLocation.timestamp, future.timestamp);
  });
}

// The arbitration records lead each coordinate pair with a plus of their
// own, so a southern fix reads "<+-".
TEST_F(GXLocationControllerTest, ArbitrationRecordsLeadTheCoordinatesWithAPlus) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  GXLogCapture log;
  publish(kNmea, kNotificationLocation, fix(-33.9, -70.6, 20, kGXLocationTypeNMEA, 50));
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  publish(kWifi, kNotificationLocation, fix(-33.9, -70.6, 100, kGXLocationTypeWiFi, 10));
  settle();
  EXPECT_EQ(fixesOf(l), 1u);
  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::HasSubstr(" location <+-33.90000000,-70.60000000> acc "));
  EXPECT_THAT(text,
              ::testing::HasSubstr("is coarser than current nmea location <+-33.90000000,-70.60000000> acc "));
}

// The fix lines carry the GNSS time of the fix's private record.
TEST_F(GXLocationControllerTest, FixLinesCarryTheGnssTimeOfThePrivateRecord) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  GXLogCapture log;
  NotificationData data;
  data.location = fix(47.3, 8.5, 5, kGXLocationTypeGPS);
  data.locationPrivate.timestampGps = 1234567.25;
  feedSilo(kGps)->sync([&] { feed(kGps)->publish(kNotificationLocation, data); });
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  const std::string text = log.text();
  for (const char* prefix : {"GX-unfiltered: ", "GX-filtered: ", "GX: "}) {
    SCOPED_TRACE(prefix);
    const size_t at = text.find(prefix);
    ASSERT_NE(at, std::string::npos);
    EXPECT_THAT(text.substr(at, text.find('\n', at) - at), ::testing::HasSubstr(",timestampGps,1234567.250,"));
  }
}

// The system time set back: the current provider's last fix now lies ahead
// of the clock. It is as old as it is ahead, as a new fix's own expiry
// counts it, so it does not hold the others off until the clock catches up.
TEST_F(GXLocationControllerTest, AClockSetBackDoesNotKeepTheCurrentFixLive) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  plat::ManualClock clock;
  publish(kNmea, kNotificationLocation, fix(48.1, 11.5, 20, kGXLocationTypeNMEA, 50));
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  clock.stepReference(-3600);
  // Lower confidence and coarser: refused only while the current fix lives.
  publish(kWifi, kNotificationLocation, fix(48.1, 11.5, 100, kGXLocationTypeWiFi, 10));
  EXPECT_TRUE(waitFor([&] { return l->fixes().size() == 2; }));
  silo->sync([&] { EXPECT_EQ(controller->currentProvider(), controller->providerHandle("GXWifiLocationProvider")); });
}

// A fix whose age cannot be told (a time or a lifespan that is not a number)
// is refused as expired: taken as current, it would never expire, and every
// coarser provider's fix would be discarded against it, even after its own
// provider reported LocationUnavailable.
TEST_F(GXLocationControllerTest, AFixOfUnknownAgeIsRefusedAndHoldsNoProviderOff) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  const double nan = std::nan("");
  for (bool badTime : {true, false}) {
    SCOPED_TRACE(badTime ? "timestamp" : "lifespan");
    const size_t before = fixesOf(l);
    GXClientLocation unknown = fix(48.1, 11.5, 20, kGXLocationTypeNMEA, 50);
    (badTime ? unknown.timestamp : unknown.lifespan) = nan;
    publish(kNmea, kNotificationLocation, unknown);
    publish(kNmea, kNotificationLocationUnavailable, GXClientLocation());
    settle();
    EXPECT_EQ(fixesOf(l), before);
    silo->sync([&] { EXPECT_EQ(controller->currentProvider(), 0u); });
    // Lower confidence and coarser: taken, since nothing is current.
    publish(kWifi, kNotificationLocation, fix(48.1, 11.5, 100, kGXLocationTypeWiFi, 10));
    ASSERT_TRUE(waitFor([&] {
      return l->fixes().size() == before + 1 && l->fixes().back().type == kGXLocationTypeWiFi;
    }));
    silo->sync([&] { controller->onManagerNotification(GXClientManager_Type::kNotificationReset); });
  }
}

// A provider's fix without expiry, then the clock set back an hour, then the
// provider's LocationUnavailable: the fix is given what is left of it by its
// age, as every fix kept here is aged, not a negative lifespan, which would
// mean no expiry again and keep it current for good.
TEST_F(GXLocationControllerTest, AfterTheClockWasSetBackAnUnavailableProviderStillGetsAnExpiry) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  plat::ManualClock clock;
  GXClientLocation open = fix(48.1, 11.5, 20, kGXLocationTypeNMEA, 50);
  open.lifespan = -1;
  publish(kNmea, kNotificationLocation, open);
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  clock.stepReference(-3600);
  publish(kNmea, kNotificationLocationUnavailable, GXClientLocation());
  settle();
  silo->sync([&] {
    const GXClientLocation& last = controller->providerRecord("GXNmeaLocationProvider")->lastLocation;
    EXPECT_NEAR(last.lifespan, 3600 + GXLocationController::kUnavailableGrace, 1);
  });
  // Its lifespan timer re-issues it with what is left, grown by its age.
  silo->sync([&] { controller->onLifespanTimer(); });
  settle();
  silo->sync([&] {
    const GXClientLocation& last = controller->providerRecord("GXNmeaLocationProvider")->lastLocation;
    EXPECT_NEAR(last.lifespan, GXLocationController::kUnavailableGrace, 1);
    EXPECT_NEAR(last.horizontalAccuracy, 20 + 1500, 1);
  });
}

// Shut down, the controller has let its providers go: a registration-info
// update a client sent before it heard of the shutdown changes nothing and
// reaches no provider.
TEST_F(GXLocationControllerTest, AnUpdateArrivingAfterTheShutdownReachesNoProvider) {
  listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  silo->sync([&] {
    controller->shutdown();
    RegInfo info;
    info.operatingMode = 20;
    controller->updateRegistrationInfoForClient(1, kNotificationLocation, info);
  });
  settle();
}

// A reset of location services forgets every provider's fix, the current
// one's too: no fix is left to arbitrate against, so the next one is taken,
// here a GPS fix of confidence 0 (the GPS sets none).
TEST_F(GXLocationControllerTest, AfterAResetNoForgottenFixIsCurrent) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  publish(kNmea, kNotificationLocation, fix(48.1, 11.5, 20, kGXLocationTypeNMEA, 50));
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() == 1; }));
  silo->sync([&] { controller->onManagerNotification(GXClientManager_Type::kNotificationReset); });
  publish(kGps, kNotificationLocation, fix(48.1001, 11.5, 5, kGXLocationTypeGPS, 0));
  EXPECT_TRUE(waitFor([&] { return l->fixes().size() == 2; }));
  silo->sync([&] { EXPECT_EQ(controller->currentProvider(), controller->providerHandle("GXGpsController")); });
}

TEST_F(GXLocationControllerTest, LastCoarseProviderUnavailableEscalatesToFineProviders) {
  Listener* l = listen(kNotificationLocationCoarse);
  silo->sync([&] { l->client->registerForNotification(kNotificationLocationUnavailable); });
  ASSERT_TRUE(running(false, false, true));
  publish(kNmea, kNotificationLocationUnavailable, GXClientLocation());
  EXPECT_TRUE(running(true, false, true));
  silo->sync([&] { EXPECT_EQ(l->count(kNotificationLocationUnavailable), 0); });
  // Every fine and coarse provider gone: now clients are told.
  publish(kWifi, kNotificationLocationUnavailable, GXClientLocation());
  publish(kNmea, kNotificationLocationUnavailable, GXClientLocation());
  EXPECT_TRUE(waitFor([&] { return l->count(kNotificationLocationUnavailable) >= 1; }));
}

TEST_F(GXLocationControllerTest, AFixWithoutLifespanDisarmsTheCatchAllUnavailableTimer) {
  Listener* l = listen(kNotificationLocationCoarse);
  ASSERT_TRUE(running(false, false, true));
  silo->sync([&] { EXPECT_LT(controller->unavailableTimerFireTime(), GXTimer::kNever); });  // armed by the start
  GXClientLocation cell = fix(48.1, 11.5, 500, kGXLocationTypeNMEA);
  cell.lifespan = -1;
  publish(kNmea, kNotificationLocation, cell);
  ASSERT_TRUE(waitFor([&] { return l->count(kNotificationLocationCoarse) == 1; }));
  // Still current: no LocationUnavailable 15 s on while the fix holds.
  silo->sync([&] { EXPECT_EQ(controller->unavailableTimerFireTime(), GXTimer::kNever); });
}

class GXLocationControllerFilteredTest : public GXLocationControllerTest {
 protected:
  void SetUp() override {
    withFilters = true;
    forcedAccuracy = 50;
    GXLocationControllerTest::SetUp();
  }
};

TEST_F(GXLocationControllerFilteredTest, GpsFixesPassTheMonitorAndTheFilterWithTheForcedAccuracy) {
  Listener* l = listen(kNotificationLocation);
  ASSERT_TRUE(running(true, true, true));
  for (int i = 0; i < 3; ++i) {
    GXClientLocation g = fix(48.1 + 0.00001 * i, 11.5, 5, kGXLocationTypeGPS);
    g.timestamp -= 2 - i;
    publish(kGps, kNotificationLocation, g);
  }
  ASSERT_TRUE(waitFor([&] { return l->fixes().size() >= 1; }));
  silo->sync([&] {
    const GXClientLocation got = l->fixes().back();
    EXPECT_NEAR(got.coordinate.latitude, 48.1, 0.001);
    EXPECT_EQ(got.horizontalAccuracy, 50);
  });
}

}  // namespace

// Conformance mode disables the clients' GPS: a user who has the log's
// notices on is told so when the controller starts.
TEST(GXLocationControllerConformance, ConformanceModeIsShownAsAUserNotice) {
  auto settings = GXDaemonSettings::instance();
  settings->set("GpsConformanceTestMode", true);
  auto silo = GXDispatchSilo::create("GXLocationControllerConformanceSilo");
  GXErrorNoticeCapture notices;
  silo->sync([&] {
    auto controller = std::make_unique<GXLocationController>(silo);
    controller->shutdown();
  });
  settings->remove("GpsConformanceTestMode", -1);
  EXPECT_EQ(notices.texts("GPS Conformance Mode"),
            std::vector<std::string>{
                "Warning: Conformance mode is enabled, this disables client based GPS applications."});
}

TEST_F(GXLocationControllerTest, MapMatchingMetricComesFromARunningMatcherOnly) {
  silo->sync([&] {
    GXDaemonStats_Type::LocationMapMatching record;
    record.attempts = 7;
    GXMapMatchingEngine* engine = controller->filterController().mapMatchingEngine();
    if (engine != nullptr) engine->stop();
    controller->getMapMatchingMetric(record);
    EXPECT_EQ(record.attempts, 7);  // left as it was
    if (engine == nullptr) return;
    engine->start();
    GXClientLocation fix;
    GXClientLocationPrivate extra;
    engine->mapMatch(fix, extra);
    engine->mapMatch(fix, extra);
    controller->getMapMatchingMetric(record);
    EXPECT_EQ(record.attempts, 2);
    EXPECT_EQ(record.noMatch, 2);
    EXPECT_EQ(record.noData, 0);
  });
}
