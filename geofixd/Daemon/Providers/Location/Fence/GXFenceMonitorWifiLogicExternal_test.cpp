// The Wi-Fi fence monitor's location source over the location stack started
// in this process: no location before the controller has published one, the
// simulated fix it publishes afterwards.
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceMonitorWifiLogicExternal.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

// Objects at namespace scope in one file are initialised in order of definition, so the root
// environment is created before the service table.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
      GXIntersiloServiceClass::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
      GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>(
          "GXSimulatedLocationProviderAdapter");
    }));

// Comparing the serialised records covers more than the coordinate, so a partly overwritten
// location would show up too.
std::vector<uint8_t> bytesOf(const GXTypeLocation& l) { return GXClientLocationsToBytes(&l, 1); }

TEST(GXFenceMonitorWifiLogicExternal, LastLocationOfTheControllerOnceItHasPublished) {
  GXFenceMonitorWifiLogicExternal source;
  // Carries a recognisable coordinate, so that a failed lookup that still wrote to its output
  // would be noticed.
  GXTypeLocation untouched;
  untouched.coordinate = {1, 2};
  GXTypeLocation here = untouched;
  // Not running yet, then running with nothing published.
  EXPECT_FALSE(source.getCurrentLocation(here));
  // The service is brought up and started before the second lookup, which separates "running but
  // nothing published" from the "not running" case above.
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXLocationController"));
  GXLocationController::doSync([](GXLocationController* controller) {
    if (controller) controller->start();
  });
  EXPECT_FALSE(source.getCurrentLocation(here));
  EXPECT_EQ(bytesOf(here), bytesOf(untouched));

  // A client that asks for fixes makes the controller run the simulated provider.
  auto silo = GXDispatchSilo::create("GXFenceLocationSourceTestSilo");
  // The client's callback appends to the list while the test thread polls it, so both take this
  // lock.
  std::mutex mutex;
  std::vector<GXTypeLocation> published;
  std::unique_ptr<GXLocationController_Type::Client> client;
  // The client is created and registered inside the silo it was given, and it is destroyed there
  // as well at the end of the test.
  silo->sync([&] {
    client = GXLocationController_Type::Client::create(
        [&](int32_t, const GXLocationProvider_Type::Notification& n, const GXLocationProvider_Type::NotificationData& d,
            void*) {
          if (n != GXLocationProvider_Type::kNotificationLocation) return;
          std::lock_guard<std::mutex> lock(mutex);
          published.push_back(d.location);
        },
        nullptr, silo);
    client->registerForNotification(GXLocationProvider_Type::kNotificationLocation);
  });
  GXTypeLocation fix;
  fix.coordinate = {37.3318, -122.0312};
  fix.horizontalAccuracy = 10;
  fix.type = kGXLocationTypeGPS;
  // Each attempt enables the simulation and sends the fix again with a fresh timestamp, because
  // the provider may still be null on an early attempt. The wait ends when the client has received
  // a location, not when one was sent, so the controller has published by the time the source is
  // asked.
  ASSERT_TRUE(plat::testing::eventually([&] {
    fix.timestamp = GXCommonGetCurrentReferenceTime();
    GXSimulatedLocationProvider::doSync([&](GXSimulatedLocationProvider* provider) {
      if (!provider) return;
      provider->setSimulationEnabled(true);
      provider->sendSimulatedLocation(fix);
    });
    std::lock_guard<std::mutex> lock(mutex);
    return !published.empty();
  }));

  ASSERT_TRUE(source.getCurrentLocation(here));
  EXPECT_DOUBLE_EQ(here.coordinate.latitude, 37.3318);
  EXPECT_DOUBLE_EQ(here.coordinate.longitude, -122.0312);
  EXPECT_EQ(here.horizontalAccuracy, 10);
  EXPECT_EQ(here.type, kGXLocationTypeGPS);
  // The callback refers to the local mutex and list, so the client goes before they do, and before
  // its controller is retired.
  silo->sync([&] { client.reset(); });
  GXServiceVendor::retireServiceWithName("GXLocationController");
  // Retiring the controller takes its last location out of reach: the lookup fails again even
  // though a fix was published earlier.
  EXPECT_FALSE(source.getCurrentLocation(here));
}

}  // namespace
