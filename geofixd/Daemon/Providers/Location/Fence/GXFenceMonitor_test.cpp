// The fence monitor in-process, on the real location controller fed by the
// simulated provider, the real Wi-Fi location provider on a recorded radio,
// the recorded Bluetooth stack and the manual clock: starting and stopping
// fences, the decisions a path of fixes publishes, the dispatch filters, the
// trigger, scan and watchdog chain, tracking wakes, settled conservative
// entries and fences of the shifted map frame.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiProviderTestServices.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDistanceCalc.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/mapframe/LocationShifter.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using plat::testing::eventually;
using ::testing::HasSubstr;
using ::testing::Not;
namespace FT = GXFenceManager_Type;
namespace MT = GXFenceMonitor_Type;
using V = plat::Value;

constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;
constexpr const char* kWifiRecording = "/var/mobile/Library/geofixd/fence-wifi.plist";
constexpr const char* kBluetoothRecording = "/var/mobile/Library/geofixd/fence-bluetooth.plist";
constexpr double kCarConnectAt = 5000.0;  // seconds into the Bluetooth recording

void registerFenceServiceClasses() {
  registerWifiProviderServiceClasses();
  GXIntersiloServiceClass::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXBluetoothServiceAdapter>("GXBluetoothServiceAdapter");
}
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerFenceServiceClasses));

plat::ValueRef carEvent(double time, int event, int type) {
  return V::dictionary(
      {{"Time", V::float64(time)},
       {"Service", V::dictionary({{"Device", V::dictionary({{"Address", V::string("00:11:22:33:44:55")},
                                                             {"Name", V::string("car")},
                                                             {"DefaultName", V::string("car")},
                                                             {"DeviceType", V::int32(type)},
                                                             {"DeviceClass", V::int32(0)}})},
                                  {"EventType", V::int32(event == 1 ? 0 : 1)},
                                  {"Event", V::int32(event)}})}});
}

class FenceBox : public plat::testing::PlatformRootEnvironment {
 public:
  FenceBox() : PlatformRootEnvironment(true) {}
  void prepare() override {
    writeOneScanRecording(kWifiRecording, {recordedNetwork("00:1b:63:00:00:01", 1, -50)});
    // A car (type 17) connects, a headset (type 1) connects later.
    GXTestWritePlist(kBluetoothRecording,
                     V::dictionary({{"Events", V::array({carEvent(kCarConnectAt, 1, 17),
                                                         carEvent(kCarConnectAt + 1000, 1, 1)})}}));
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string(kWifiRecording));
    settings->set("BluetoothRecording", std::string(kBluetoothRecording));
    settings->set("ZarvoLocationServer", std::string());
    GXCommonSetRunLoop(&plat::RunLoop::main());
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new FenceBox);

// A point `metres` due north of the fence centre, as the monitor measures.
double north(double metres) {
  GXDistanceCalc calc;
  static const double perDegree = calc.calculateHorizontalDistance(kLat, kLon, kLat + 0.01, kLon, 0) / 0.01;
  return kLat + metres / perDegree;
}

GXTypeLocation fixAt(double metresNorth, double accuracy, int32_t type) {
  GXTypeLocation l;
  l.coordinate = {north(metresNorth), kLon};
  l.rawCoordinate = l.coordinate;
  l.horizontalAccuracy = accuracy;
  l.type = type;
  l.timestamp = plat::Clock::referenceNow();
  return l;
}

FT::Fence fenceOf(const char* name, double radius, uint64_t flags, double lat = kLat, double lon = kLon) {
  FT::Fence f("com.example.app", name, lat, lon, radius, 10.0);
  f.monitorFlags = flags;
  return f;
}

constexpr uint64_t kEntryExit = FT::kMonitorFlagNotifyOnEntry | FT::kMonitorFlagNotifyOnExit;
constexpr uint64_t kConservative = kEntryExit | FT::kMonitorFlagConservativeEntry;

struct Published {
  FT::Fence fence;
  int32_t status;
  GXTypeLocation location;
};

class GXFenceMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_unique<GXLogCapture>();
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXLocationController"));
    GXLocationController::doSync([](GXLocationController* c) {
      if (c) c->start();
    });
    startWifiProvider();
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXBluetoothService"));
    GXSimulatedLocationProvider::doSync([](GXSimulatedLocationProvider* p) {
      if (p) p->setSimulationEnabled(true);
    });
    silo_->sync([&] {
      monitor_ = std::make_unique<GXFenceMonitor>(silo_);
      client_ = MT::Client::create(
          monitor_.get(),
          [this](int32_t, const MT::Notification& n, const MT::NotificationData& d, void*) {
            if (n != MT::kNotificationFenceStatusChange) return;
            std::lock_guard<std::mutex> g(lock_);
            published_.push_back({d.fence, d.status, d.location});
          },
          nullptr, silo_);
      client_->registerForNotification(MT::kNotificationFenceStatusChange);
    });
  }
  void TearDown() override {
    silo_->sync([&] {
      client_.reset();
      monitor_->shutdown();
      monitor_.reset();
    });
    plat::mapframe::LocationShifter::clear();
  }

  template <typename F>
  auto inSilo(F f) {
    decltype(f(static_cast<GXFenceMonitor*>(nullptr))) result{};
    silo_->sync([&] { result = f(monitor_.get()); });
    return result;
  }
  void run(const std::function<void(GXFenceMonitor*)>& f) {
    silo_->sync([&] { f(monitor_.get()); });
  }
  void start(const FT::Fence& fence) {
    run([&](GXFenceMonitor* m) { m->startMonitoringFences({fence}); });
    ASSERT_TRUE(eventually([&] {
      return inSilo([&](GXFenceMonitor* m) {
        auto it = m->monitoredFences().find(fence);
        return it != m->monitoredFences().end() && it->second.started;
      });
    }));
  }
  int32_t statusOf(const FT::Fence& fence) {
    return inSilo([&](GXFenceMonitor* m) { return static_cast<int32_t>(m->getCurrentFenceState(fence)); });
  }
  GXFenceMonitorLogic::FenceMonitoringStatus recordOf(const FT::Fence& fence) {
    return inSilo([&](GXFenceMonitor* m) {
      auto it = m->monitoredFences().find(fence);
      return it == m->monitoredFences().end() ? GXFenceMonitorLogic::FenceMonitoringStatus() : it->second;
    });
  }
  // Sends a simulated fix through the location controller and waits until
  // the monitor's dispatcher has taken it in.
  void send(const GXTypeLocation& fix) {
    GXSimulatedLocationProvider::doSync([&](GXSimulatedLocationProvider* p) {
      ASSERT_NE(p, nullptr);
      p->sendSimulatedLocation(fix);
    });
    const bool taken = eventually([&] {
      return inSilo([&](GXFenceMonitor* m) {
        const GXTypeLocation& l = m->lastLocation();
        // The controller's filter may move a coarse fix; its time and type stay.
        return l.timestamp == fix.timestamp && l.type == fix.type;
      });
    });
    if (!taken) {
      std::string text = takeLog(), lines;
      for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (line.find("LOCATION") != std::string::npos || line.find("Fence: handleLocation") != std::string::npos)
          lines += line.substr(0, 300) + "\n";
      }
      FAIL() << "fix not taken in:\n" << lines;
    }
  }
  // Sends the fix and waits until its per-fence decision for `fence` ran.
  void decide(const FT::Fence& fence, const GXTypeLocation& fix) {
    send(fix);
    ASSERT_TRUE(eventually([&] { return recordOf(fence).lastLocCheck == plat::Clock::referenceNow(); }));
  }
  size_t publishedCount() {
    std::lock_guard<std::mutex> g(lock_);
    return published_.size();
  }
  std::vector<Published> published() {
    std::lock_guard<std::mutex> g(lock_);
    return published_;
  }
  // What was logged since the last call. Captures are swapped inside the
  // monitor's silo, where no record of the monitor can fall between them.
  std::string takeLog() {
    std::string text;
    silo_->sync([&] {
      text = seen_ + log_->text();
      seen_.clear();
      log_ = std::make_unique<GXLogCapture>();
    });
    return text;
  }
  // Waits until `what` is logged; what was logged stays for takeLog.
  bool logged(const std::string& what) {
    return eventually([&] {
      bool found = false;
      silo_->sync([&] {
        seen_ += log_->text();
        log_ = std::make_unique<GXLogCapture>();
        found = seen_.find(what) != std::string::npos;
      });
      return found;
    });
  }

  plat::ManualClock clock_;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("GXFenceMonitorTestSilo");
  std::unique_ptr<GXFenceMonitor> monitor_;
  std::unique_ptr<MT::Client> client_;
  std::unique_ptr<GXLogCapture> log_;
  std::string seen_;
  std::mutex lock_;
  std::vector<Published> published_;
};

// The first started fence subscribes to the location controller, a fence
// started again only logs, the last stopped one unsubscribes; an unknown
// fence's state is 2 and a radius beyond 2128 km is refused with that radius.
TEST_F(GXFenceMonitorTest, StartAndStopFollowTheTableAndItsSubscription) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  EXPECT_EQ(statusOf(home), FT::kFenceStatusInvalid);
  EXPECT_FALSE(inSilo([](GXFenceMonitor* m) { return m->isSubscribedToLocations(); }));
  start(home);
  EXPECT_TRUE(inSilo([](GXFenceMonitor* m) { return m->isSubscribedToLocations(); }));
  EXPECT_EQ(statusOf(home), FT::kFenceStatusUnknown);

  run([&](GXFenceMonitor* m) { m->startMonitoringFences({home}); });
  // Queued work runs in order: once the stop below ran, the second start did.
  const FT::Fence probe = fenceOf("probe", 200, kEntryExit);
  start(probe);
  EXPECT_THAT(takeLog(), HasSubstr("Fence: fence is already monitored, com.example.app/home"));
  EXPECT_EQ(recordOf(home).lastTechCheckDis, 50000);
  EXPECT_EQ(recordOf(home).lastTechCheckTime, -1);
  run([&](GXFenceMonitor* m) { m->stopMonitoringFences({probe}); });

  FT::Fence huge = fenceOf("huge", 3000000, kEntryExit);
  FT::Fence suggested;
  EXPECT_FALSE(inSilo([&](GXFenceMonitor* m) { return m->canPerformMonitoringForFence(huge, suggested); }));
  EXPECT_EQ(suggested.distance, 2128000);
  FT::Fence small = fenceOf("small", 150, kEntryExit);
  EXPECT_TRUE(inSilo([&](GXFenceMonitor* m) { return m->canPerformMonitoringForFence(small, suggested); }));
  EXPECT_EQ(suggested.distance, 400);

  run([&](GXFenceMonitor* m) { m->stopMonitoringFences({home}); });
  ASSERT_TRUE(eventually([&] { return !inSilo([](GXFenceMonitor* m) { return m->isSubscribedToLocations(); }); }));
  EXPECT_EQ(statusOf(home), FT::kFenceStatusInvalid);
}

// A fence added while location services are off stays in the table unstarted
// until a sub-monitor reports monitoring available.
TEST_F(GXFenceMonitorTest, AFenceAddedWithServicesOffStartsWhenASubMonitorReportsAvailability) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(false), "mobile");
  run([&](GXFenceMonitor* m) { m->startMonitoringFences({home}); });
  ASSERT_TRUE(eventually([&] { return inSilo([](GXFenceMonitor* m) { return m->monitoredFences().size() == 1; }); }));
  EXPECT_FALSE(recordOf(home).started);
  EXPECT_TRUE(logged("Fence: Location services is disabled; not starting monitoring for com.example.app/home"));

  plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
  run([](GXFenceMonitor* m) { m->cellMonitor().reportMonitoringAvailable(true); });
  ASSERT_TRUE(eventually([&] { return recordOf(home).started; }));
  EXPECT_TRUE(logged("Fence: Got cell kNotificationMonitoringAvailable, available, 1"));
}

// A path of satellite fixes past a 200 m fence with Wi-Fi powered: the
// monitor publishes the entry and the exit exactly where the decision puts
// them, and logs each decision. Powered, a satellite fix of accuracy 10 counts
// as 65: inside, the exit radius is 200 + 30 and the distance shrinks by 1.2 × 65.
TEST_F(GXFenceMonitorTest, APathOfFixesPublishesTheEntryAndTheExitWhereTheyAreDecided) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  struct Step {
    double metres;
    double accuracy;
    int32_t status;  // after the fix
    bool published;
  };
  const double exitRadius = 200 + 30;
  const double shrink = 1.2 * 65;
  const Step path[] = {
      {150, 10, FT::kFenceStatusInside, true},                           // Unknown: 150 - 65 < 200
      {exitRadius + shrink - 5, 10, FT::kFenceStatusInside, false},     // adjusted just inside the exit radius
      {exitRadius + shrink + 5, 10, FT::kFenceStatusOutside, true},     // just beyond it
      {exitRadius + shrink + 100, 10, FT::kFenceStatusOutside, false},  // stays outside
  };
  size_t expected = 0;
  for (const Step& step : path) {
    clock_.advance(15.0);
    decide(home, fixAt(step.metres, step.accuracy, kGXLocationTypeGPS));
    EXPECT_EQ(statusOf(home), step.status) << step.metres;
    expected += step.published;
    ASSERT_TRUE(eventually([&] { return publishedCount() == expected; })) << step.metres;
  }
  const auto all = published();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].status, FT::kFenceStatusInside);
  EXPECT_EQ(all[0].fence.lastStatus, FT::kFenceStatusUnknown);
  EXPECT_EQ(all[1].status, FT::kFenceStatusOutside);
  EXPECT_EQ(all[1].fence.lastStatus, FT::kFenceStatusInside);
  // The exit's changeTime is the check before it, 15 s earlier.
  EXPECT_EQ(all[1].fence.changeTime, plat::Clock::referenceNow() - 30.0);
  const std::string text = takeLog();
  EXPECT_THAT(text, HasSubstr("Fence status changed to Inside, distToCenter, 150."));
  EXPECT_THAT(text, HasSubstr("Fence status remained unchanged, distToCenter, 303."));
  EXPECT_THAT(text, HasSubstr("Fence status changed to Outside, distToCenter, 313."));
}

// Two satellite fixes 5 s and 10 m apart: the second is not dispatched to a
// fence whose status is known.
TEST_F(GXFenceMonitorTest, ASatelliteFixCloseInTimeAndPlaceIsNotDispatchedAgain) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  clock_.advance(15.0);
  decide(home, fixAt(100, 10, kGXLocationTypeGPS));
  const double checked = recordOf(home).lastLocCheck;
  takeLog();
  clock_.advance(5.0);
  send(fixAt(110, 10, kGXLocationTypeGPS));
  EXPECT_TRUE(logged("Fence: ignore location update, locationChangedSignificantly, 0"));
  EXPECT_EQ(recordOf(home).lastLocCheck, checked);
}

// An Outside fence 60 km away ignores a Wi-Fi fix but not a cell fix.
TEST_F(GXFenceMonitorTest, AFarOutsideFenceIgnoresAWifiFixButNotACellFix) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  clock_.advance(15.0);
  decide(home, fixAt(60000, 10, kGXLocationTypeGPS));
  ASSERT_EQ(statusOf(home), FT::kFenceStatusOutside);
  const double checked = recordOf(home).lastLocCheck;
  takeLog();
  clock_.advance(15.0);
  send(fixAt(60500, 50, kGXLocationTypeWiFi));
  EXPECT_TRUE(logged("Fence: ignore location update, kFenceMonitorFarFarAway"));
  EXPECT_EQ(recordOf(home).lastLocCheck, checked);
  const double before = recordOf(home).lastDistance;
  clock_.advance(15.0);
  send(fixAt(61000, 1000, kGXLocationTypeCell));
  ASSERT_TRUE(eventually([&] { return recordOf(home).lastDistance != before; }));
}

// Fixes of an unknown type and past their lifespan, straight at the intake.
TEST_F(GXFenceMonitorTest, UnknownAndExpiredFixesChangeNothing) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  clock_.advance(15.0);
  GXLocationProvider_Type::NotificationData expired;
  expired.location = fixAt(100, 10, kGXLocationTypeGPS);
  expired.location.timestamp -= 20;
  expired.location.lifespan = 10;
  run([&](GXFenceMonitor* m) {
    m->onLocationNotification(GXLocationProvider_Type::kNotificationLocationSpectator, expired);
  });
  EXPECT_THAT(takeLog(), HasSubstr("Fence: Ignoring expired location"));
  GXLocationProvider_Type::NotificationData unknown;
  unknown.location = fixAt(100, 10, kGXLocationTypeUnknown);
  run([&](GXFenceMonitor* m) {
    m->onLocationNotification(GXLocationProvider_Type::kNotificationLocationSpectator, unknown);
  });
  EXPECT_TRUE(logged("Fence: location, why are you unknown?"));
  EXPECT_EQ(statusOf(home), FT::kFenceStatusUnknown);
  EXPECT_EQ(publishedCount(), 0u);
}

// A fix without a raw coordinate is judged at its own coordinate, not at <0,0>.
TEST_F(GXFenceMonitorTest, AFixWithoutARawCoordinateIsJudgedWhereItIs) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  clock_.advance(15.0);
  GXTypeLocation fix = fixAt(100, 10, kGXLocationTypeGPS);
  fix.rawCoordinate = {0, 0};
  GXLocationProvider_Type::NotificationData data;
  data.location = fix;
  run([&](GXFenceMonitor* m) { m->onLocationNotification(GXLocationProvider_Type::kNotificationLocationSpectator, data); });
  ASSERT_TRUE(eventually([&] { return recordOf(home).lastLocCheck == plat::Clock::referenceNow(); }));
  EXPECT_EQ(statusOf(home), FT::kFenceStatusInside);
  EXPECT_NEAR(recordOf(home).lastDistance, 100, 0.5);
}

// Three triggers within a second give one scan attempt 2 s after the first:
// one type-3 low-priority request reaches the Wi-Fi location provider, the
// 60 s watchdog asks once more and arms 30 s, whose expiry recalculates.
TEST_F(GXFenceMonitorTest, ConsolidatedTriggersScanOnceUnderTheWatchdog) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  takeLog();
  for (int i = 0; i < 3; ++i) {
    run([](GXFenceMonitor* m) { m->triggerReceived("test", true); });
    clock_.advance(0.3);
  }
  std::string text = takeLog();
  EXPECT_THAT(text, Not(HasSubstr("Fence: triggerReceivedNow")));
  clock_.advance(1.1);
  ASSERT_TRUE(eventually([&] { return inSilo([](GXFenceMonitor* m) { return m->waitingForLocationCount(); }) == 1; }));
  text = takeLog();
  EXPECT_THAT(text, HasSubstr("Fence: Trigger received; performing WiFi scan"));
  auto count = [](const std::string& t, const std::string& what) {
    size_t n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(text, "Fence: triggerReceivedNow"), 1u);
  EXPECT_EQ(count(text, "WIFI_LOC: requestLocationUpdate, newRequest, Request, type, 3 lowPriority, 1"), 1u);

  clock_.advance(60.0);
  ASSERT_TRUE(eventually([&] { return inSilo([](GXFenceMonitor* m) { return m->waitingForLocationCount(); }) == 2; }));
  text = takeLog();
  EXPECT_THAT(text, HasSubstr("Fence: requestWifiLocationUpdate, reason, onLocationWatchdogExpired"));
  EXPECT_THAT(text, HasSubstr("WIFI_LOC: requestLocationUpdate, newRequest, Request, type, 3 lowPriority, 1"));
  // The recalculation forgets the nearest fence's distance.
  run([](GXFenceMonitor* m) { m->setMinDistanceToFence(1000, plat::Clock::referenceNow()); });
  clock_.advance(30.0);
  ASSERT_TRUE(eventually([&] { return inSilo([](GXFenceMonitor* m) { return m->waitingForLocationCount(); }) == 0; }));
  ASSERT_TRUE(eventually([&] { return inSilo([](GXFenceMonitor* m) { return m->minDistanceToFence(); }) == 0; }));
  EXPECT_THAT(takeLog(), HasSubstr("Fence: handleNoWifiApsArea, recalculated"));
}

// The next tracking wake is min(max(estimate / 90, 900), 3600) seconds.
TEST_F(GXFenceMonitorTest, TheNextTrackingWakeFollowsTheDistanceToTheNearestFence) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  struct Case {
    double distance;
    double wake;
    const char* text;
  };
  const Case cases[] = {{200000, 2222.2, "next wake in, 2222.2, seconds"},
                        {10000, 900.0, "next wake in, 900.0, seconds"},
                        {500000, 3600.0, "next wake in, 3600.0, seconds"}};
  for (const Case& c : cases) {
    run([&](GXFenceMonitor* m) {
      m->cancelTrackingWake();
      m->setMinDistanceToFence(c.distance, plat::Clock::referenceNow());
      m->engageContinuousTrackingIfNeeded();
    });
    const double next = inSilo([](GXFenceMonitor* m) { return m->nextTrackingWake(); });
    EXPECT_NEAR(next - plat::Clock::referenceNow(), std::min(std::max(c.distance / 90, 900.0), 3600.0), 1e-6);
    EXPECT_NEAR(next - plat::Clock::referenceNow(), c.wake, 0.05);
    EXPECT_THAT(takeLog(), HasSubstr(c.text));
  }
  // Re-arming 10 s later moves the wake by 10 s only: the armed time stays.
  const double armed = inSilo([](GXFenceMonitor* m) { return m->nextTrackingWake(); });
  clock_.advance(10.0);
  run([&](GXFenceMonitor* m) {
    m->setMinDistanceToFence(500000, plat::Clock::referenceNow());
    m->scheduleNextTrackingWake();
  });
  EXPECT_EQ(inSilo([](GXFenceMonitor* m) { return m->nextTrackingWake(); }), armed);
  EXPECT_THAT(takeLog(), HasSubstr("Fence: scheduleNextTrackingWake, intervalSinceLastDate is too low, 10.0"));
}

// A conservative entry from Outside is published only when the 300 s
// settled timer confirms it; an Unknown-to-Inside start never yields one.
TEST_F(GXFenceMonitorTest, AConservativeEntryIsPublishedWhenTheSettledTimerConfirmsIt) {
  const FT::Fence outside = fenceOf("outside", 200, kConservative);
  // Wide enough to hold both fixes of the path.
  const FT::Fence inside = fenceOf("inside", 2600, kConservative, north(2550), kLon);
  start(outside);
  start(inside);
  clock_.advance(15.0);
  decide(outside, fixAt(5000, 10, kGXLocationTypeGPS));
  ASSERT_EQ(statusOf(outside), FT::kFenceStatusOutside);
  ASSERT_EQ(statusOf(inside), FT::kFenceStatusInside);
  EXPECT_EQ(publishedCount(), 0u);  // the exit of a never-confirmed entry is not wanted either
  EXPECT_EQ(inSilo([](GXFenceMonitor* m) { return m->settledState(); }), 1);

  clock_.advance(15.0);
  decide(outside, fixAt(100, 10, kGXLocationTypeGPS));
  ASSERT_EQ(statusOf(outside), FT::kFenceStatusInside);
  EXPECT_EQ(recordOf(outside).settledInsideStatus, 1);
  EXPECT_EQ(publishedCount(), 0u);
  EXPECT_THAT(takeLog(), HasSubstr("nofitication, has not achieved settled state yet"));

  clock_.advance(300.0);
  ASSERT_TRUE(eventually([&] { return publishedCount() == 1; }));
  ASSERT_TRUE(eventually([&] { return recordOf(outside).settledInsideStatus == 2; }));
  const auto all = published();
  EXPECT_EQ(all[0].fence.name, "outside");
  EXPECT_EQ(all[0].status, FT::kFenceStatusInside);
  // The Unknown-to-Inside fence was confirmed silently; no fence needs the
  // settled state any more, so settled monitoring ends.
  ASSERT_TRUE(eventually([&] { return recordOf(inside).settledInsideStatus == 2; }));
  EXPECT_EQ(publishedCount(), 1u);
  EXPECT_EQ(inSilo([](GXFenceMonitor* m) { return m->settledState(); }), 0);
}

// With the default shifter a frame-2 fence never enters and an Inside one
// exits at its next fix; with a configured box it is decided shifted.
TEST_F(GXFenceMonitorTest, FencesOfTheShiftedFrameAreDecidedOnShiftedFixes) {
  FT::Fence shifted = fenceOf("shifted", 200, kEntryExit, north(1000), kLon);
  shifted.referenceFrame = 2;
  // Its actions run in table order, so once the later fence decided, it did.
  const FT::Fence later = fenceOf("z-later", 200, kEntryExit, north(1000), kLon);
  start(shifted);
  start(later);
  clock_.advance(15.0);
  decide(later, fixAt(1000, 10, kGXLocationTypeGPS));
  EXPECT_EQ(statusOf(later), FT::kFenceStatusInside);
  EXPECT_EQ(statusOf(shifted), FT::kFenceStatusUnknown);
  ASSERT_TRUE(eventually([&] { return publishedCount() == 1; }));

  // The box shifts by 1000 m of latitude: a fix at the centre's south lands on it.
  ASSERT_TRUE(plat::mapframe::LocationShifter::configure({kLat - 1, kLon - 1, kLat + 1, kLon + 1, north(1000) - kLat, 0})
                  .ok());
  clock_.advance(15.0);
  decide(shifted, fixAt(0, 10, kGXLocationTypeGPS));
  EXPECT_EQ(statusOf(shifted), FT::kFenceStatusInside);
  ASSERT_TRUE(eventually([&] { return publishedCount() >= 2; }));
  EXPECT_EQ(published()[1].fence.name, "shifted");
  EXPECT_EQ(published()[1].location.referenceFrame, 2);

  plat::mapframe::LocationShifter::clear();
  clock_.advance(15.0);
  decide(shifted, fixAt(20, 10, kGXLocationTypeGPS));
  EXPECT_EQ(statusOf(shifted), FT::kFenceStatusOutside);
  ASSERT_TRUE(eventually([&] {
    auto all = published();
    return all.size() >= 3 && all.back().fence.name == "shifted" && all.back().status == FT::kFenceStatusOutside;
  }));
}

// A cell fix near a fence asks for a scan while Wi-Fi is powered; with Wi-Fi
// off it starts the 5 s watchdog, at most once per 600 s.
TEST_F(GXFenceMonitorTest, ACellFixNearAFenceAsksForAScanOrWithWifiOffStartsTheWatchdogOnce) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  clock_.advance(15.0);
  decide(home, fixAt(3000, 10, kGXLocationTypeGPS));
  takeLog();
  clock_.advance(15.0);
  send(fixAt(2500, 1000, kGXLocationTypeCell));
  std::string text = takeLog();
  EXPECT_THAT(text, HasSubstr("Fence: request a scan to comfirm cell location, fences, 1"));
  EXPECT_THAT(text, HasSubstr("Fence: requesting a scan, numOfFencesNeedScan, 1"));
  EXPECT_THAT(text, HasSubstr("Fence: triggerReceived, reason, handleLocation.cell2wifi"));

  GXWifiService::doSync([](GXWifiService* w) { ASSERT_TRUE(w && w->setPower(false)); });
  ASSERT_TRUE(eventually([] {
    bool powered = true;
    GXWifiService::doSync([&](GXWifiService* w) { w->getPower(powered); });
    return !powered;
  }));
  clock_.advance(15.0);
  send(fixAt(2400, 1000, kGXLocationTypeCell));
  EXPECT_EQ(inSilo([](GXFenceMonitor* m) { return m->waitingForLocationCount(); }), 1);
  EXPECT_THAT(takeLog(), HasSubstr("in, 5.0, seconds"));
  clock_.advance(15.0);
  send(fixAt(2300, 1000, kGXLocationTypeCell));
  EXPECT_THAT(takeLog(), Not(HasSubstr("in, 5.0, seconds")));
  GXWifiService::doSync([](GXWifiService* w) { ASSERT_TRUE(w && w->setPower(true)); });
}

// With the nearest fence 100 km away 100 s ago a trigger is ignored (95.5 km
// less 40.5 km for a 900 s interval stays positive); 30 min later it scans.
TEST_F(GXFenceMonitorTest, ATriggerFarFromEveryFenceIsIgnoredUntilTheEstimateRunsOut) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  run([](GXFenceMonitor* m) {
    m->setMinDistanceToFence(100000, plat::Clock::referenceNow() - 100);
    m->triggerReceivedNow();
  });
  std::string text = takeLog();
  EXPECT_THAT(text, HasSubstr("fMinDistanceToFence, 100000.0, 95500.0, minDistanceToFencesOnNextWake, 55000.0"));
  EXPECT_THAT(text, HasSubstr("Fence: ignoring trigger event"));
  clock_.advance(1800.0);
  takeLog();
  run([](GXFenceMonitor* m) { m->triggerReceivedNow(); });
  EXPECT_THAT(takeLog(), HasSubstr("Fence: Trigger received; performing WiFi scan"));
}

// A car (type 17) connecting in the Bluetooth recording arms the delayed
// trigger for 100 s; three firings later the chain stops. A firing within
// 20 s of another trigger still counts. A headset (type 1) arms nothing.
TEST_F(GXFenceMonitorTest, ACarConnectionStartsAChainOfThreeDelayedTriggers) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  clock_.advance(kCarConnectAt - 1);
  takeLog();
  clock_.advance(2.0);
  ASSERT_TRUE(logged("Fence: Got kNotificationTriggerReceived from Bluetooth"));
  EXPECT_TRUE(logged("Fence: scheduleNextTriggerWake in, 100.0, reason, kNotificationConnect / kNotificationDisconnect, count, 0, 3"));
  takeLog();
  // A trigger just before the first firing: that firing does not trigger again.
  clock_.advance(90.0);
  run([](GXFenceMonitor* m) { m->triggerReceived("test", false); });
  clock_.advance(10.0);
  EXPECT_TRUE(logged("Fence: onDelayedTriggerTimer, trigger already processed"));
  EXPECT_TRUE(logged("count, 1, 3"));
  clock_.advance(100.0);
  EXPECT_TRUE(logged("Fence: triggerReceived, reason, onDelayedTriggerTimer"));
  clock_.advance(100.0);
  EXPECT_TRUE(logged("Fence: scheduleNextTriggerWake, no more delayed triggers"));
  takeLog();
  clock_.advance(1000.0);
  EXPECT_TRUE(logged("not a car bluetooth device (1)"));
}

// A de-association trigger from the Wi-Fi monitor fires 100 s later and
// starts a fresh chain.
TEST_F(GXFenceMonitorTest, ADeassociationTriggerFiresOnceAndStartsAFreshChain) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  run([](GXFenceMonitor* m) {
    MT::NotificationData data;
    m->onWifiMonitorNotification(MT::kNotificationDelayTriggerReceived, data);
  });
  EXPECT_THAT(takeLog(), HasSubstr("Fence: scheduleNextDeassociationDelayedTrigger in, 100.0"));
  clock_.advance(100.0);
  EXPECT_TRUE(logged("Fence: onDeAssTriggerTimer, sleep period"));
  EXPECT_TRUE(logged("Fence: scheduleNextTriggerWake in, 100.0, reason, onDeAssTriggerTimer, count, 0, 3"));
}

// Airplane mode on cancels every timer but the consolidated trigger; off
// triggers a scan attempt.
TEST_F(GXFenceMonitorTest, AirplaneModeCancelsTheTimersButTheConsolidatedTrigger) {
  const FT::Fence home = fenceOf("home", 200, kEntryExit);
  start(home);
  run([](GXFenceMonitor* m) {
    m->engageContinuousTrackingIfNeeded();
    m->triggerReceived("test", true);
  });
  ASSERT_GT(inSilo([](GXFenceMonitor* m) { return m->nextTrackingWake(); }), 0);
  GXDaemonStatus_Type::NotificationData on;
  on.boolean = true;
  run([&](GXFenceMonitor* m) { m->onStatusNotification(GXDaemonStatus_Type::kNotificationAirplaneMode, on); });
  EXPECT_EQ(inSilo([](GXFenceMonitor* m) { return m->nextTrackingWake(); }), 0);
  std::string text = takeLog();
  for (const char* cancelled : {"Fence: cancelLocationWatchdog\n", "Fence: cancelTrackingWake\n", "Fence: cancelTriggerWake\n",
                                "Fence: cancelDeassociationDelayedTrigger\n", "Fence: cancelSettledTimer\n"})
    EXPECT_THAT(text, HasSubstr(cancelled));
  clock_.advance(2.0);
  EXPECT_TRUE(logged("Fence: onConsolidatedTrigger, calling triggerReceivedNow"));
  EXPECT_TRUE(logged("Fence: ignoring trigger event"));
  takeLog();
  GXDaemonStatus_Type::NotificationData off;
  off.boolean = false;
  run([&](GXFenceMonitor* m) { m->onStatusNotification(GXDaemonStatus_Type::kNotificationAirplaneMode, off); });
  EXPECT_THAT(takeLog(), HasSubstr("Fence: triggerReceived, reason, kNotificationAirplaneMode"));
  clock_.advance(2.0);
  EXPECT_TRUE(logged("Fence: Trigger received; performing WiFi scan"));
}

// The daemon settings may give the shifter one region; one it refuses is
// logged as an error and leaves none.
TEST_F(GXFenceMonitorTest, TheShiftRegionComesFromTheSettings) {
  auto settings = GXDaemonSettings::instance();
  auto make = [&] {
    run([&](GXFenceMonitor*) { GXFenceMonitor another(silo_); });
  };
  ASSERT_TRUE(settings->set("FenceMapFrameShiftRegion",
                            V::array({V::float64(39), V::float64(115), V::float64(41), V::float64(118),
                                      V::float64(0.001), V::float64(0.006)})));
  make();
  EXPECT_TRUE(plat::mapframe::LocationShifter::isLocationShiftRequiredForCoordinate(40, 116));
  ASSERT_TRUE(settings->set("FenceMapFrameShiftRegion",
                            V::array({V::float64(41), V::float64(115), V::float64(39), V::float64(118),
                                      V::float64(0.001), V::float64(0.006)})));
  make();
  EXPECT_FALSE(plat::mapframe::LocationShifter::isLocationShiftRequiredForCoordinate(40, 116));
  EXPECT_THAT(takeLog(), HasSubstr("Fence: map frame shift region refused, INVALID_ARGUMENT"));
  settings->remove("FenceMapFrameShiftRegion", -1);
}

// With a coprocessor (here the software one) continuous tracking arms one
// alarm for moving again after 15 minutes at rest; its firing is a trigger,
// and the alarm is spent.
class GXFenceMonitorAlarmTest : public GXFenceMonitorTest {
 protected:
  void SetUp() override {
    GXMotionCore::getSettings()->set("QuilletEmulation", true);
    GXFenceMonitorTest::SetUp();
  }
};

TEST_F(GXFenceMonitorAlarmTest, ContinuousTrackingArmsOneRestThenMoveAlarmThatFiresATrigger) {
  GXActivityAlarmConcentrator* concentrator = GXActivityAlarmConcentrator::instance();
  ASSERT_NE(concentrator, nullptr);
  start(fenceOf("home", 200, kEntryExit));
  run([](GXFenceMonitor* m) {
    m->engageContinuousTrackingIfNeeded();
    m->engageContinuousTrackingIfNeeded();  // at most one alarm
  });
  EXPECT_EQ(concentrator->alarmCount(6), 1u);
  const plat::ValueRef info = concentrator->copyAlarmInfo();
  ASSERT_EQ(info->size(), 1u);
  double duration = 0;
  ASSERT_TRUE(info->elements()[0]->entry("AlarmDuration")->numberAs(duration));
  EXPECT_EQ(duration, 900);
  EXPECT_TRUE(logged("Fence: createActivityAlarm, engageContinuousTrackingIfNeeded, created"));

  EXPECT_EQ(concentrator->alarmHandler(6, 900, false), -1);
  EXPECT_TRUE(logged("Fence: activityAlarmHandler, "));
  EXPECT_TRUE(logged("ok, trigger, 6"));
  EXPECT_TRUE(logged("Fence: triggerReceived, reason, activityAlarmHandler"));
  EXPECT_TRUE(logged("Fence: releaseActivityAlarm, createActivityAlarm-cleanup"));
  EXPECT_EQ(concentrator->alarmCount(6), 0u);
  // Engaged again, a new one.
  run([](GXFenceMonitor* m) { m->engageContinuousTrackingIfNeeded(); });
  EXPECT_EQ(concentrator->alarmCount(6), 1u);
}

}  // namespace
