// The simulated provider: location unavailable while nothing is simulated,
// the Simulation notification and what it leaves stored, and passing
// simulated fixes on.
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

using namespace GXLocationProvider_Type;

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

struct Listener {
  std::vector<Notification> received;
  std::vector<NotificationData> data;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  static void onNotification(int32_t, const Notification& n, const NotificationData& d, void* context) {
    static_cast<Listener*>(context)->received.push_back(n);
    static_cast<Listener*>(context)->data.push_back(d);
  }
  int count(Notification n) const {
    int c = 0;
    for (Notification r : received) c += r == n;
    return c;
  }
};

class GXSimulatedLocationProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    silo = GXDispatchSilo::create("GXSimulatedLocationProviderTestSilo");
    silo->sync([&] { provider = std::make_unique<GXSimulatedLocationProvider>(silo); });
  }
  void TearDown() override {
    silo->sync([&] {
      for (auto& l : listeners) l->client.reset();
      provider.reset();
    });
  }
  // Deliveries to a client in the provider's own silo are later tasks.
  void drain() {
    for (int i = 0; i < 3; ++i) silo->sync([] {});
  }
  Listener* listen(std::initializer_list<Notification> notifications) {
    listeners.push_back(std::make_unique<Listener>());
    Listener* l = listeners.back().get();
    silo->sync([&] {
      l->client = GXLocationProvider_Type::Client::create(&Listener::onNotification, l, silo, provider.get());
      for (Notification n : notifications) l->client->registerForNotification(n);
    });
    drain();
    return l;
  }

  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXSimulatedLocationProvider> provider;
  std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(GXSimulatedLocationProviderTest, LocationSubscriberLearnsAtOnceThatNothingIsSimulated) {
  Listener* other = listen({kNotificationLocationUnavailable, kNotificationTechnologyStatus});
  Listener* located = listen({kNotificationLocationUnavailable, kNotificationLocation});
  silo->sync([&] {
    EXPECT_EQ(located->count(kNotificationLocationUnavailable), 1);
    // The first LocationUnavailable client came before anyone asked for Location.
    EXPECT_EQ(other->count(kNotificationLocationUnavailable), 1);
  });
}

TEST_F(GXSimulatedLocationProviderTest, SwitchingSimulationOffAndOn) {
  Listener* l = listen({kNotificationLocationUnavailable, kNotificationSimulation});
  silo->sync([&] { provider->setSimulationEnabled(false); });
  drain();
  silo->sync([&] { EXPECT_EQ(l->count(kNotificationLocationUnavailable), 1); });

  silo->sync([&] { provider->setSimulationEnabled(true); });
  drain();
  silo->sync([&] {
    EXPECT_GE(l->count(kNotificationSimulation), 1);
    NotificationData stored;
    EXPECT_FALSE(provider->getNotification(kNotificationLocationUnavailable, stored));
  });
}

TEST_F(GXSimulatedLocationProviderTest, SimulatedFixesPassOnlyWhileSimulating) {
  Listener* l = listen({kNotificationLocation});
  GXClientLocation fix;
  fix.coordinate = {37.33, -122.03};
  fix.horizontalAccuracy = 5;
  fix.timestamp = GXCommonGetCurrentReferenceTime();
  silo->sync([&] { provider->setSimulationEnabled(true); });
  silo->sync([&] { provider->sendSimulatedLocation(fix); });
  drain();
  silo->sync([&] {
    ASSERT_EQ(l->count(kNotificationLocation), 1);
    EXPECT_DOUBLE_EQ(l->data.back().location.coordinate.latitude, 37.33);
  });
}

}  // namespace
