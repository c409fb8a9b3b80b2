// The simulation controller replaying into a provider vended in a silo of its
// own: scenario files with their options, recorded timing, repeat behaviours,
// interpolation, the start-up location from the settings and refused files.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceClientProtocol.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/plist/Plist.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/ScopedPlatformRoot.h"

using namespace GXLocationProvider_Type;
using ::testing::HasSubstr;

namespace {
class TemporaryRoot : public ::testing::Environment {
 public:
  const std::string& path() const { return root_.root(); }

 private:
  plat::testing::ScopedPlatformRoot root_;
};
TemporaryRoot* const kTemporaryRoot =
    static_cast<TemporaryRoot*>(PLAT_TEST_FILE_ENVIRONMENT(new TemporaryRoot));
}  // namespace

// The GPS provider's stand-in: simulated fixes of GPS type arrive here.
class GXGpsFeedAdapter : public GXLocationProviderAdapter {
 public:
  static std::shared_ptr<GXSilo> getSilo() {
    static const std::shared_ptr<GXSilo>& silo = *new std::shared_ptr<GXSilo>(GXDispatchSilo::create("GXGpsFeedSilo"));
    return silo;
  }
  static GXLocationProvider*& instance() {
    static GXLocationProvider* provider = nullptr;
    return provider;
  }
  void initInSilo(const std::shared_ptr<GXSilo>& silo) override {
    initWithInboundProtocol(&GXLocationProviderProtocol::protocol(), &GXNotifierServiceClientProtocol::protocol(),
                            silo);
  }
  void beginService() override {
    if (instance() == nullptr) {
      instance() = new GXLocationProvider("gps", silo());
      // Only simulated data passes from now on.
      instance()->setSimulationEnabled(true);
    }
    setAdaptedNotifier(instance());
  }
};
using GXGpsControllerAdapter = GXGpsFeedAdapter;
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulationControllerAdapter>("GXSimulationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXGpsControllerAdapter>("GXGpsControllerAdapter");
}));

namespace {

struct Received {
  GXClientLocation location;
  double at;
  GXClientLocationPrivate companion;
};

class GXSimulationControllerTest : public ::testing::Test {
 protected:
  // Scenario time is moved by hand; made first, so it outlives the silos' timers.
  plat::ManualClock clock;

  void SetUp() override {
    settings = GXDaemonSettings::instance();
    settings->remove("SimulatedLocationLatitude", -1);
    settings->remove("SimulatedLocationLongitude", -1);
    listenerSilo = GXDispatchSilo::create("GXSimulationListenerSilo");
    listenerSilo->sync([&] {
      client = std::make_unique<GXLocationProvider_Type::Client>(
          "GXGpsController", listenerSilo,
          [this](int32_t, const Notification& n, const NotificationData& d, void*) {
            if (n == kNotificationLocation) received.push_back({d.location, GXCommonGetCurrentReferenceTime(), d.locationPrivate});
          },
          nullptr);
      client->registerForNotification(kNotificationLocation);
    });
    silo = GXDispatchSilo::create("GXSimulationControllerTestSilo");
  }
  void TearDown() override {
    if (controller) silo->sync([&] { controller.reset(); });
    listenerSilo->sync([&] { client.reset(); });
  }
  void make() {
    silo->sync([&] { controller = std::make_unique<GXSimulationController>(silo); });
  }
  std::vector<Received> fixes() {
    std::vector<Received> out;
    listenerSilo->sync([&] { out = received; });
    return out;
  }
  // Fixes travel to the listener's silo after the timer that made them.
  bool waitForFixes(size_t n) {
    return plat::testing::eventually([&] { return fixes().size() >= n; });
  }
  // Every fix made so far has reached the listener.
  size_t settledFixes() {
    silo->sync([] {});
    listenerSilo->sync([] {});
    return fixes().size();
  }
  std::string writeScenario(const std::vector<GXSimulatedLocation>& points, const plat::ValueRef& options,
                            const char* name = "scenario.plist") {
    plat::ValueRef list = plat::Value::array();
    for (const auto& p : points) list->append(plat::Value::data(GXSimulationLocationArchive(p)));
    plat::ValueRef root = plat::Value::dictionary({{"Locations", list}});
    if (options) root->setEntry("Options", options);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(plat::plist::encode(*root, plat::plist::Format::Binary, bytes));
    const std::string path = kTemporaryRoot->path() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  static GXClientLocation point(double lat, double lon, double timestamp) {
    GXClientLocation l;
    l.coordinate = {lat, lon};
    l.horizontalAccuracy = 5;
    l.timestamp = timestamp;
    l.type = kGXLocationTypeGPS;
    return l;
  }

  std::shared_ptr<GXDaemonSettings> settings;
  std::shared_ptr<GXSilo> silo;
  std::shared_ptr<GXSilo> listenerSilo;
  std::unique_ptr<GXSimulationController> controller;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  std::vector<Received> received;
};

TEST_F(GXSimulationControllerTest, ScenarioReplaysAtRecordedTimesThenRepeatsTheLastLocation) {
  make();
  const std::string path =
      writeScenario({point(37.30, -122.0, 500.0), point(37.31, -122.0, 500.2), point(37.32, -122.0, 500.4)},
                    plat::Value::dictionary({{"VodeduzuZeliveryBehavior", plat::Value::int32(1)}}));
  const double started = GXCommonGetCurrentReferenceTime();
  silo->sync([&] {
    controller->setSimulationScenarioURL(path);
    EXPECT_EQ(controller->pendingCount(), 3u);
    EXPECT_EQ(controller->simulationType(), 1);
    EXPECT_EQ(controller->repeatBehavior(), 1);  // the default without the option
    controller->startSimulation();
  });
  clock.advance(0.4);
  ASSERT_TRUE(waitForFixes(3));
  auto got = fixes();
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(got[i].location.coordinate.latitude, 37.30 + 0.01 * i);
  // The first recorded time maps onto the start; the others keep their spacing.
  EXPECT_NEAR(got[0].location.timestamp, started, 1e-6);
  EXPECT_NEAR(got[2].location.timestamp - got[0].location.timestamp, 0.4, 1e-6);
  // The last arrives once the clock reaches its time, never before. (When the
  // listener's silo records the first is up to the scheduler, so the spacing
  // of arrivals is not compared.)
  EXPECT_GE(got[2].at - started, 0.4 - 1e-6);
  // Repeat behaviour 1: the last location comes again a second later.
  clock.advance(0.999);
  EXPECT_EQ(settledFixes(), 3u);
  clock.advance(0.001);
  ASSERT_TRUE(waitForFixes(4));
  EXPECT_DOUBLE_EQ(fixes()[3].location.coordinate.latitude, 37.32);
}

TEST_F(GXSimulationControllerTest, RecordedOdometerFieldsTravelWithTheirFixAndARepeatCarriesNone) {
  make();
  std::vector<GXSimulatedLocation> track;
  for (int i = 0; i < 3; ++i) {
    GXSimulatedLocation fix = point(37.30 + 0.00001 * i, -122.0, 500.0 + i);
    fix.companion.odometer = 10.0 + 1.1 * i;
    fix.companion.deltaDistance = i == 0 ? 0.0 : 1.1;
    fix.companion.deltaDistanceAccuracy = 0.5 + 0.1 * i;
    fix.companion.timestampGps = 9000.0 + i;
    track.push_back(fix);
  }
  track.push_back(point(37.4, -122.0, 503.0));  // a plain fix between recorded ones
  const std::string path =
      writeScenario(track, plat::Value::dictionary({{"VodeduzuZeliveryBehavior", plat::Value::int32(1)}}),
                    "odometer.plist");
  silo->sync([&] {
    controller->setSimulationScenarioURL(path);
    controller->startSimulation();
  });
  clock.advance(3);
  ASSERT_TRUE(waitForFixes(4));
  auto got = fixes();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(got[i].companion.odometer, track[i].companion.odometer);
    EXPECT_DOUBLE_EQ(got[i].companion.deltaDistance, track[i].companion.deltaDistance);
    EXPECT_DOUBLE_EQ(got[i].companion.deltaDistanceAccuracy, track[i].companion.deltaDistanceAccuracy);
    EXPECT_DOUBLE_EQ(got[i].companion.timestampGps, track[i].companion.timestampGps);
  }
  EXPECT_LT(got[3].companion.odometer, 0);
  // The repeated last fix measured nothing new.
  clock.advance(1);
  ASSERT_TRUE(waitForFixes(5));
  EXPECT_LT(fixes()[4].companion.odometer, 0);
}

TEST_F(GXSimulationControllerTest, InterpolationMovesAlongTheBearingAtTheSpeed) {
  make();
  GXLogCapture log;
  silo->sync([&] {
    controller->setSimulationType(1);
    controller->addPendingLocations({point(37.30, -122.0, 0), point(37.31, -122.0, 0)});  // ~1.1 km north
    controller->setTravellingSpeed(100);
    controller->setLocationInterval(0.05);
    controller->startSimulation();
  });
  // The first delivery is due a microsecond after the start, each next one an interval later.
  clock.advance(0.151);
  ASSERT_TRUE(waitForFixes(4));
  auto got = fixes();
  // The first delivery is the first point itself (no real location yet).
  EXPECT_DOUBLE_EQ(got[0].location.coordinate.latitude, 37.30);
  EXPECT_DOUBLE_EQ(got[0].location.course, 0);  // bearing to the next point: north
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_GT(got[i].location.coordinate.latitude, got[i - 1].location.coordinate.latitude);
    EXPECT_LT(got[i].location.coordinate.latitude, 37.31);
    EXPECT_NEAR(got[i].location.coordinate.longitude, -122.0, 1e-9);
    EXPECT_DOUBLE_EQ(got[i].location.speed, 100);
  }
  // Each step names its target and its start before it moves.
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("snl: fNextLocation is <+37.31000000,-122.00000000> acc 5.00"));
  EXPECT_THAT(text, HasSubstr("snl: fCurrentLocation is <+37.30000000,-122.00000000> acc 5.00"));
  EXPECT_THAT(text, HasSubstr("Next location is <+37.31000000,-122.00000000>\n"));
}

// Fixes at one place a second apart stand still when stepped at an interval:
// their speed is 0 (not the 10 m/s of an unknown pace), each is reached in
// turn, and the pace picks up again where the fixes move; the first fix has
// no speed.
TEST_F(GXSimulationControllerTest, StandingFixesSteppedAtAnIntervalHaveNoSpeed) {
  make();
  const double metresNorth = 20.0 / 111320.0;
  silo->sync([&] {
    controller->setSimulationType(1);
    controller->addPendingLocations({point(37.30, -122.0, 0), point(37.30, -122.0, 1), point(37.30, -122.0, 2),
                                     point(37.30, -122.0, 3), point(37.30 + metresNorth, -122.0, 4)});
    controller->setLocationInterval(1.0);
    controller->startSimulation();
  });
  clock.advance(0.001);
  ASSERT_TRUE(waitForFixes(1));
  for (size_t n = 2; n <= 5; ++n) {
    clock.advance(1.0);
    ASSERT_TRUE(waitForFixes(n)) << n;
  }
  const auto got = fixes();
  // The first, reached from no real location, has no known speed.
  EXPECT_DOUBLE_EQ(got[0].location.speed, -1);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(got[i].location.speed, 0) << i;
    EXPECT_DOUBLE_EQ(got[i].location.coordinate.latitude, 37.30) << i;
  }
  // The last pair is 20 m in a second.
  EXPECT_NEAR(got[4].location.speed, 20.0, 0.1);
  EXPECT_GT(got[4].location.coordinate.latitude, 37.30);
}

// Without interpolation a step through the simulated provider asks for its
// interval once, to arm the timer after the delivery; the delivery itself
// has no use for it.
TEST_F(GXSimulationControllerTest, AStepWithoutInterpolationLogsItsIntervalAfterTheDelivery) {
  make();
  GXLogCapture log;
  silo->sync([&] {
    controller->addPendingLocations({point(37.30, -122.0, 500.0), point(37.31, -122.0, 500.2)});
    controller->startSimulation();
  });
  clock.advance(0.001);  // the first delivery is due a microsecond after the start
  ASSERT_TRUE(plat::testing::eventually([&] {
    bool delivered = false;
    silo->sync([&] { delivered = controller->pendingCount() == 0; });
    return delivered;
  }));
  const std::string text = log.text();
  const size_t step = text.find("Notify location is +37.30000000,-122.00000000");
  ASSERT_NE(step, std::string::npos);
  const size_t sent = text.find("Sent simulated location to provider", step);
  ASSERT_NE(sent, std::string::npos);
  EXPECT_EQ(text.substr(step, sent - step).find("interval = "), std::string::npos);
  EXPECT_NE(text.find("interval = ", sent), std::string::npos);
}

TEST_F(GXSimulationControllerTest, RepeatBehaviourTwoWithoutScenarioEndsSilently) {
  make();
  silo->sync([&] {
    controller->setSimulationType(1);
    controller->addPendingLocations({point(37.30, -122.0, 0)});
    controller->setRepeatBehavior(2);
    controller->startSimulation();
  });
  clock.advance(0.001);  // the first delivery is due a microsecond after the start
  ASSERT_TRUE(waitForFixes(1));
  clock.advance(1.3);
  EXPECT_EQ(settledFixes(), 1u);
  silo->sync([&] {
    EXPECT_TRUE(controller->isRunning());
    EXPECT_GE(controller->timerFireTime(), 1e300);
  });
}

// A looping scenario that gives nothing to play (no locations, or none that
// decodes) is not read again and again.
TEST_F(GXSimulationControllerTest, ALoopingScenarioWithoutLocationsEndsItsReplay) {
  make();
  const std::string path =
      writeScenario({}, plat::Value::dictionary({{"LocationRepeatBehavior", plat::Value::int32(2)}}), "empty.plist");
  GXLogCapture log;
  silo->sync([&] {
    controller->setSimulationScenarioURL(path);
    EXPECT_EQ(controller->repeatBehavior(), 2);
    controller->startSimulation();
  });
  for (int i = 0; i < 5; ++i) {
    clock.advance(0.001);
    silo->sync([] {});
  }
  const std::string text = log.text();
  size_t loads = 0;
  for (size_t at = text.find("Applying new simulation scenario"); at != std::string::npos;
       at = text.find("Applying new simulation scenario", at + 1))
    ++loads;
  EXPECT_EQ(loads, 1u);
  EXPECT_EQ(settledFixes(), 0u);
}

// The scenario is read once, when it is set: a loop replays what was read,
// whatever has since been put at the path.
TEST_F(GXSimulationControllerTest, ALoopReplaysTheScenarioAsReadWhenItWasSet) {
  make();
  const plat::ValueRef loop = plat::Value::dictionary(
      {{"VodeduzuZeliveryBehavior", plat::Value::int32(1)}, {"LocationRepeatBehavior", plat::Value::int32(2)}});
  const std::string path = writeScenario({point(37.30, -122.0, 500.0), point(37.31, -122.0, 500.1)}, loop);
  silo->sync([&] {
    controller->setSimulationScenarioURL(path);
    controller->startSimulation();
  });
  // Another scenario at the path before the first replay has begun.
  writeScenario({point(40.0, -100.0, 500.0), point(40.1, -100.0, 500.1)}, loop);
  clock.advance(0.1);
  ASSERT_TRUE(waitForFixes(2));
  for (int i = 0; i < 40 && settledFixes() < 4; ++i) clock.advance(0.05);
  ASSERT_TRUE(waitForFixes(4));
  const auto got = fixes();
  EXPECT_DOUBLE_EQ(got[2].location.coordinate.latitude, 37.30);
  EXPECT_DOUBLE_EQ(got[3].location.coordinate.latitude, 37.31);
  // Bytes handed in are used as they are; the path is only their name.
  const std::vector<uint8_t> bytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  silo->sync([&] {
    controller->stopSimulation();
    controller->setSimulationScenario(kTemporaryRoot->path() + "/missing.plist", bytes);
    EXPECT_EQ(controller->pendingCount(), 2u);
    EXPECT_EQ(controller->scenarioURL(), kTemporaryRoot->path() + "/missing.plist");
  });
}

TEST_F(GXSimulationControllerTest, UnreadableScenarioIsRefusedAndNothingElseChanges) {
  make();
  const std::string path = kTemporaryRoot->path() + "/broken.plist";
  std::ofstream(path) << "<plist><dict><key>Locations</key>";
  GXLogCapture log;
  silo->sync([&] {
    controller->setSimulationScenarioURL(path);
    EXPECT_EQ(controller->pendingCount(), 0u);
    EXPECT_EQ(controller->scenarioURL(), path);
    EXPECT_FALSE(controller->isRunning());
    controller->setSimulationScenarioURL(kTemporaryRoot->path() + "/missing.plist");
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Couldn't parse simulation scenario data"));
  EXPECT_THAT(text, HasSubstr("Couldn't set simulation scenario"));
}

TEST_F(GXSimulationControllerTest, StartupLocationNeedsBothCoordinates) {
  settings->set("SimulatedLocationLatitude", 37.5);
  make();
  silo->sync([&] { EXPECT_FALSE(controller->isRunning()); });
  silo->sync([&] { controller.reset(); });

  settings->set("SimulatedLocationLongitude", -122.5);
  make();
  silo->sync([&] {
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->simulationType(), 0);
  });
  settings->remove("SimulatedLocationLatitude", -1);
  settings->remove("SimulatedLocationLongitude", -1);
}

TEST(GXSimulationControllerBearing, CardinalDirections) {
  struct Case {
    double dLat, dLon, bearing;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{0, 1, 90}, Case{-1, 0, 180}, Case{0, -1, 270}}) {
    GXClientLocation a, b;
    a.coordinate = {10, 10};
    b.coordinate = {10 + c.dLat, 10 + c.dLon};
    EXPECT_NEAR(GXSimulationController::bearing(a, b), c.bearing, 1e-9);
  }
}

// A route across the 180th meridian heads the short way, not round the world.
TEST(GXSimulationControllerBearing, AcrossTheAntimeridian) {
  struct Case {
    double startLon, targetLon, bearing;
  };
  for (const Case& c : {Case{179.9, -179.9, 90}, Case{-179.9, 179.9, 270}, Case{180, -180, 0},
                        Case{-170, 170, 270}, Case{170, -170, 90}, Case{-90, 89, 90}}) {
    SCOPED_TRACE(c.startLon);
    GXClientLocation a, b;
    a.coordinate = {10, c.startLon};
    b.coordinate = {c.bearing == 0 ? 11.0 : 10.0, c.targetLon};
    EXPECT_NEAR(GXSimulationController::bearing(a, b), c.bearing, 1e-9);
  }
}

}  // namespace
