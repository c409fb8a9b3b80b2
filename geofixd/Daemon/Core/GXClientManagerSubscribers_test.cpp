// Services that follow the vended client manager through their own
// subscriptions: the location controller hears a reset and a change of the
// location-services switch in its own silo, with no call from the manager.
// Runs the process's vended manager and controller, so it has an executable
// of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(&registerClientManagerServiceClasses));

using namespace std::chrono_literals;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

void setLocationServices(bool on) {
  ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", plat::Value::boolean(on),
                                    "mobile"));
}

// A delivery is queued into the controller's silo while the manager
// publishes; round trips into both silos after that leave none in flight.
void settle() {
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(GXClientManager::doSync([](GXClientManager*) {}));
    ASSERT_TRUE(GXLocationController::doSync([](GXLocationController*) {}));
    plat::RunLoop::main().runFor(5ms);
  }
}

size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

TEST(ClientManagerSubscribersTest, LocationControllerClearsItsCacheOnResetAndSwitchChange) {
  setLocationServices(true);
  ASSERT_TRUE(GXClientManager::doSync([](GXClientManager* manager) { manager->checkLocationServicesEnabledState(); }));
  // The controller subscribes while it is made; its registrations are queued
  // into the manager's silo before this round trip.
  ASSERT_TRUE(GXLocationController::doSync([](GXLocationController*) {}));
  settle();

  constexpr const char* kCleared = "Clearing all location data from the controller";
  constexpr const char* kReset = "Location Services reset, clearing local cache";
  constexpr const char* kSwitched = "Location Services state changed, clearing local cache";
  struct Case {
    const char* what;
    std::function<void(GXClientManager*)> change;
    const char* line;
  };
  const Case cases[] = {
      {"reset", [](GXClientManager* manager) { manager->resetClients(); }, kReset},
      {"switched off",
       [](GXClientManager* manager) {
         setLocationServices(false);
         manager->checkLocationServicesEnabledState();
       },
       kSwitched},
      {"switched on",
       [](GXClientManager* manager) {
         setLocationServices(true);
         manager->checkLocationServicesEnabledState();
       },
       kSwitched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GXLogCapture log;
    ASSERT_TRUE(GXClientManager::doSync(c.change));
    settle();
    const std::string text = log.text();
    EXPECT_EQ(count(text, c.line), 1u);
    EXPECT_EQ(count(text, kCleared), 1u);
  }

  // Other notifications of the manager are not the controller's business.
  GXLogCapture log;
  ASSERT_TRUE(GXClientManager::doSync([](GXClientManager* manager) {
    manager->setClientAuthorization(GXClientManager_Type::Name("", "com.example.subscribers", ""),
                                    kGXClientAuthorizationStatusAuthorizedAlways, "com.example.settings");
  }));
  settle();
  EXPECT_EQ(count(log.text(), kCleared), 0u);
}

}  // namespace
