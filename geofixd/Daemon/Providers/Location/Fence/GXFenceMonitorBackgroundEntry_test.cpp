// The fence monitor with its Wi-Fi sub-monitor on a recorded radio whose
// background observations show a fence's entry networks appear: the Wi-Fi
// service reports the entry ("BgEntry"), the sub-monitor triggers the fence
// monitor, and the fence monitor asks the Wi-Fi location provider for one
// type-3 fix.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Fence/testing/GXWifiFenceTestSupport.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/WiFi/testing/GXWifiProviderTestServices.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using namespace gx_wifi_fence_testing;
using plat::testing::eventually;
using ::testing::HasSubstr;
namespace FT = GXFenceManager_Type;
using V = plat::Value;

constexpr double kLat = 37.3318;
constexpr double kLon = -122.0312;
constexpr const char* kRecording = "/var/mobile/Library/geofixd/fence-background-entry.plist";
constexpr double kEntryAt = 60;  // seconds into the recording
constexpr int kAps = 4;
std::string apMac(int k) { return "0:1b:63:0:1:" + std::to_string(k + 1); }

void registerServices() {
  registerWifiProviderServiceClasses();
  GXIntersiloServiceClass::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXBluetoothServiceAdapter>("GXBluetoothServiceAdapter");
}
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerServices));

class Box : public plat::testing::PlatformRootEnvironment {
 public:
  Box() : PlatformRootEnvironment(true) {}
  void prepare() override {
    std::vector<plat::ValueRef> around;
    for (int k = 0; k < kAps; ++k) around.push_back(recordedNetwork(apMac(k).c_str(), 6, -60));
    // Nothing in the background at first; the fence's networks at kEntryAt.
    GXTestWritePlist(
        kRecording,
        V::dictionary(
            {{"Interface", V::string("en0")},
             {"Power", V::boolean(true)},
             {"Scans", V::array({V::dictionary({{"Time", V::int32(0)}, {"Networks", V::array({})}})})},
             {"BackgroundObservations",
              V::array({V::dictionary({{"Time", V::float64(kEntryAt - 10)}, {"Networks", V::array({})}}),
                        V::dictionary({{"Time", V::float64(kEntryAt)}, {"Networks", V::array(around)}})})}}));
    plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", V::boolean(true), "mobile");
    auto settings = GXDaemonSettings::instance();
    settings->set("WifiRecording", std::string(kRecording));
    settings->set("ZarvoLocationServer", std::string());
    settings->set("FenceEnableWifiTracking", true);
    GXCommonSetRunLoop(&plat::RunLoop::main());
  }
};
[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new Box);

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(GXFenceMonitorBackgroundEntry, EntryNetworksSeenInTheBackgroundAskForOneWifiFix) {
  plat::ManualClock clock;
  const double start = plat::Clock::referenceNow();
  // A fence 400 m north of the device, its access points around its centre.
  double lat = 0, lon = 0;
  offsetBy(kLat, kLon, 400, 0, lat, lon);
  for (int k = 0; k < kAps; ++k)
    ASSERT_TRUE(storeAp(lat, lon, {0x001b63000101ull + static_cast<uint64_t>(k), 10.0 * k, 0, 6, 20, 90}));
  FT::Fence fence("com.example.app", "office", lat, lon, 100, 10);
  fence.monitorFlags = FT::kMonitorFlagNotifyOnEntry | FT::kMonitorFlagNotifyOnExit;

  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXLocationController"));
  GXLocationController::doSync([](GXLocationController* c) {
    if (c) c->start();
  });
  startWifiProvider();
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXBluetoothService"));
  GXSimulatedLocationProvider::doSync([](GXSimulatedLocationProvider* p) {
    if (p) p->setSimulationEnabled(true);
  });
  auto silo = GXDispatchSilo::create("GXFenceMonitorBackgroundEntrySilo");
  std::unique_ptr<GXFenceMonitor> monitor;
  // The monitor goes in its silo, also when an assertion ends the test early.
  struct Release {
    std::shared_ptr<GXSilo> silo;
    std::unique_ptr<GXFenceMonitor>& monitor;
    ~Release() {
      silo->sync([&] {
        if (monitor) monitor->shutdown();
        monitor.reset();
      });
    }
  } release{silo, monitor};
  std::unique_ptr<GXLogCapture> log = std::make_unique<GXLogCapture>();
  silo->sync([&] { monitor = std::make_unique<GXFenceMonitor>(silo); });
  silo->sync([&] { monitor->startMonitoringFences({fence}); });
  ASSERT_TRUE(eventually([&] {
    bool started = false;
    silo->sync([&] {
      auto it = monitor->monitoredFences().find(fence);
      started = it != monitor->monitoredFences().end() && it->second.started;
    });
    return started;
  }));
  // A fix 400 m from the centre: outside, near enough to be watched by Wi-Fi.
  GXTypeLocation fix;
  fix.coordinate = {kLat, kLon};
  fix.rawCoordinate = fix.coordinate;
  fix.horizontalAccuracy = 10;
  fix.type = kGXLocationTypeGPS;
  fix.timestamp = plat::Clock::referenceNow();
  ASSERT_TRUE(eventually([&] {
    // Again until taken: the monitor's subscription to fixes may still be on its way.
    GXSimulatedLocationProvider::doSync([&](GXSimulatedLocationProvider* p) { p->sendSimulatedLocation(fix); });
    bool watched = false;
    silo->sync([&] { watched = monitor->wifiMonitor().monitoredFences().count(fence) == 1; });
    return watched;
  }));
  clock.advance(5.0);  // the recalculation programs the entry networks
  ASSERT_TRUE(eventually([&] {
    size_t entries = 0;
    GXWifiService::doSync([&](GXWifiService* s) {
      for (const auto& n : s->radio().backgroundScanNetworks()) entries += n.entry;
    });
    return entries == static_cast<size_t>(kAps);
  }));

  std::string text = log->text();
  log = std::make_unique<GXLogCapture>();
  clock.advance(kEntryAt + 0.5 - (plat::Clock::referenceNow() - start));
  std::string seen;
  auto logged = [&](const char* what) {
    return eventually([&] {
      silo->sync([&] {
        seen += log->text();
        log = std::make_unique<GXLogCapture>();
      });
      return seen.find(what) != std::string::npos;
    });
  };
  ASSERT_TRUE(logged("Fence: Got kNotificationTriggerReceived from WIFI"));
  clock.advance(2.5);  // triggers gather for 2 s
  ASSERT_TRUE(logged("Fence: requestWifiLocationUpdate, reason, requestScan"));
  EXPECT_THAT(seen, HasSubstr("Fence: Got WiFi kNotificationBackgroundEntry"));
  EXPECT_THAT(seen, HasSubstr("Fence: Got kNotificationTriggerReceived from WIFI"));
  EXPECT_EQ(occurrences(seen, "Fence: requestWifiLocationUpdate, reason, requestScan"), 1u);
}

}  // namespace
