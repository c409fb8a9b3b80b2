// The vended filtered controller over the vended location controller: a
// client registered by the service name reaches the controller, which
// subscribes the location controller.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXFilteredLocationControllerAdapter.h"

#include <gtest/gtest.h>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

using namespace GXLocationProvider_Type;

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);
// Registers the real location controller instead of a test upstream, so the subscription below has
// to pass through both vended services.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXFilteredLocationControllerAdapter>("GXFilteredLocationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXLocationControllerAdapter>("GXLocationControllerAdapter");
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

TEST(GXFilteredLocationControllerAdapterTest, AVendedClientReachesTheControllerAndItsUpstream) {
  auto silo = GXDispatchSilo::create("FilteredClientSilo");
  std::unique_ptr<GXFilteredLocationController_Type::Client> client;
  silo->sync([&] {
    // The callback stays empty and the context null because the test reads the controller's state
    // and waits for no fix.
    client = GXFilteredLocationController_Type::Client::create(
        [](int32_t, const Notification&, const NotificationData&, void*) {}, nullptr, silo);
    RegInfo info;
    info.distanceFilter = 5000;
    client->registerForNotification(kNotificationLocation, info);
  });
  // Start values differ from the expected results, so a reading that never happened cannot pass.
  double filter = 0, interval = 0;
  int32_t state = -1;
  // Registration may reach the controller after registerForNotification has returned, so its
  // filter is polled, at most 100 times, until it shows the client's 5000.
  for (int i = 0; i < 100 && filter != 5000; ++i) {
    // All three values are read in one visit to the controller's silo, so they belong to the same
    // moment.
    ASSERT_TRUE(GXFilteredLocationControllerAdapter::doSync([&](GXFilteredLocationController* c) {
      filter = c->distanceFilter();
      interval = c->requestInterval();
      state = c->locationSourceState();
    }));
  }
  EXPECT_EQ(filter, 5000);
  // The interval follows from the filter: 5000 / 250 = 20.
  EXPECT_EQ(interval, 20);
  EXPECT_EQ(state, GXFilteredLocationController::kLocationSourceStateLocalOnly);
  // The client is released inside the silo it was created in, not on the test's thread at scope
  // end.
  silo->sync([&] { client.reset(); });
}

}  // namespace
