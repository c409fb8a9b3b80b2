// A service location provider inside a running location stack: the client
// manager, both location controllers and the simulation are started as the
// daemon starts them, and the simulated fixes reach a "TimeZone" provider
// through the session its location client holds on the daemon's channel.
#include "geofixd/Daemon/Core/testing/GXClientManagerTestServices.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GXServiceLocationProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationController.h"
#include "geofixd/Daemon/Providers/Location/GXSimulationController.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXDataProtectionManager.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/prefs/Preferences.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  registerClientManagerServiceClasses();
  GXIntersiloServiceClass::registerClass<GXSimulatedLocationProviderAdapter>("GXSimulatedLocationProviderAdapter");
  GXIntersiloServiceClass::registerClass<GXSimulationControllerAdapter>("GXSimulationControllerAdapter");
}));

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using plat::Value;
using LP = GXLocationProvider_Type::Notification;
using Request = GXBundleLocationProvider::Request;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kLatitude = 48.8584;
constexpr double kLongitude = 2.2945;

struct Received {
  std::mutex mutex;
  std::vector<LP> notifications;
  std::vector<GXClientLocation> locations;
  std::vector<LP> take() {
    std::lock_guard<std::mutex> lock(mutex);
    return notifications;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    notifications.clear();
    locations.clear();
  }
};

class ServiceProviderWithSimulation : public ::testing::Test {
 protected:
  void SetUp() override {
    GXDaemonClientAuthorization::setThisProcessIsTheDaemon(true);
    std::filesystem::create_directories(GXServiceLocationProvider::bundlePathFromServiceName("TimeZone"));
    ASSERT_TRUE(GXTestWritePlist("/System/Library/LocationBundles/TimeZone.bundle/Info.plist",
                                 Value::dictionary({{"GXSystemService", Value::boolean(true)}})));
    ASSERT_TRUE(plat::prefs::setValue("com.zarvo.geofixd", "LocationServicesEnabledIn8_0", Value::boolean(true),
                                      "mobile"));
    // The simulation starts itself from these when it is made, as in the
    // daemon: the location controller must already have subscribed to the
    // simulated provider by then, or simulation is switched on for nobody.
    auto settings = GXDaemonSettings::instance();
    settings->set("SimulatedLocationLatitude", kLatitude);
    settings->set("SimulatedLocationLongitude", kLongitude);
    settings->set("SimulatedLocationAccuracy", 10.0);
    // The daemon's start order: the controllers, the controller's own start
    // after the filtered one, then the simulation and the client manager.
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXLocationController"));
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXFilteredLocationController"));
    GXLocationController::doSync([](GXLocationController* controller) {
      if (controller) controller->start();
    });
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXSimulationController"));
    ASSERT_TRUE(plat::testing::eventually([] {
      auto adapter = std::dynamic_pointer_cast<GXSimulationControllerAdapter>(
          GXServiceVendor::getServiceWithName("GXSimulationController"));
      bool running = false;
      adapter->silo()->sync([&] { running = adapter->controller() && adapter->controller()->isRunning(); });
      return running;
    }));
    ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXClientManager"));
    managerSilo_ = GXClientManagerAdapter::getSilo();
    managerSilo_->sync([&] { manager_ = GXClientManager::instanceForSilo(managerSilo_); });
    ASSERT_NE(manager_, nullptr);
    managerSilo_->sync([&] { manager_->checkLocationServicesEnabledState(); });
    silo_->sync([&] { provider_ = std::make_unique<GXServiceLocationProvider>("TimeZone", silo_); });
  }
  void TearDown() override {
    silo_->sync([&] {
      clients_.clear();
      provider_.reset();
    });
    GXDaemonClientAuthorization::setThisProcessIsTheDaemon(false);
  }

  std::shared_ptr<Received> subscribe(std::initializer_list<LP> notifications, double filter = -1) {
    auto received = std::make_shared<Received>();
    silo_->sync([&] {
      auto client = GXBundleLocationProvider_Type::Client::create(
          provider_.get(),
          [received](int32_t, const LP& n, const GXLocationProvider_Type::NotificationData& d, void*) {
            std::lock_guard<std::mutex> lock(received->mutex);
            received->notifications.push_back(n);
            received->locations.push_back(d.location);
          },
          nullptr, silo_);
      GXLocationProvider_Type::RegInfo info;
      info.distanceFilter = filter;
      for (LP n : notifications) client->registerForNotification(n, info);
      clients_.push_back(std::move(client));
    });
    return received;
  }

  // The bundle's sessions in the client manager, with what each asked for.
  struct Session {
    GXDaemonClient* client;
    double accuracy;
    double filter;
  };
  std::vector<Session> sessions() {
    std::vector<Session> out;
    const std::string bundle = GXServiceLocationProvider::bundlePathFromServiceName("TimeZone");
    managerSilo_->sync([&] {
      GXMutexGuard guard(manager_->mutex());
      for (const auto& [connection, s] : manager_->clients()) {
        double accuracy = 0, filter = 0;
        if (s->getClientName().bundlePath == bundle && s->getLocationSubscriptionParameters(accuracy, filter))
          out.push_back({s.get(), accuracy, filter});
      }
    });
    return out;
  }
  bool sessionAsks(double accuracy, double filter) {
    return plat::testing::eventually([&] {
      for (const Session& s : sessions())
        if (s.accuracy == accuracy && s.filter == filter) return true;
      return false;
    });
  }
  void setVerdict(int32_t result) {
    managerSilo_->sync([&] {
      GXMutexGuard guard(manager_->mutex());
      for (const auto& [connection, s] : manager_->clients())
        if (s->getClientName().bundlePath == GXServiceLocationProvider::bundlePathFromServiceName("TimeZone"))
          s->setRegistrationResult(result);
    });
  }
  int32_t providerStatus() {
    int32_t status = 0;
    silo_->sync([&] { status = provider_ ? provider_->authorizationStatus() : 0; });
    return status;
  }

  std::shared_ptr<GXSilo> managerSilo_;
  GXClientManager* manager_ = nullptr;
  std::shared_ptr<GXSilo> silo_ = GXDispatchSilo::create("ServiceProviderSimulationSilo");
  std::unique_ptr<GXServiceLocationProvider> provider_;
  std::vector<std::unique_ptr<GXBundleLocationProvider_Type::Client>> clients_;
};

TEST_F(ServiceProviderWithSimulation, SimulatedFixesAreRepublishedAtTheLevelsItsSubscribersAsk) {
  std::shared_ptr<Received> coarse = subscribe({GXLocationProvider_Type::kNotificationLocationCoarse}, 500);
  std::shared_ptr<Received> fine = subscribe({GXLocationProvider_Type::kNotificationLocationFine}, 100);
  // The finest level and the smallest filter, on both sides of the channel.
  EXPECT_TRUE(plat::testing::eventually([&] {
    std::optional<Request> r;
    silo_->sync([&] { r = provider_->locationRequest(); });
    return r && r->accuracy == 100 && r->distanceFilter == 100;
  }));
  EXPECT_TRUE(sessionAsks(100, 100));

  setVerdict(kGXClientRegistrationResultAllowedAlways);
  ASSERT_TRUE(plat::testing::eventually([&] { return providerStatus() == 3; }));
  // The simulation's fix, through the controllers and the session.
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::lock_guard<std::mutex> lock(fine->mutex);
    for (size_t i = 0; i < fine->notifications.size(); ++i)
      if (fine->notifications[i] == GXLocationProvider_Type::kNotificationLocationFine &&
          std::abs(fine->locations[i].coordinate.latitude - kLatitude) < 1e-6 &&
          std::abs(fine->locations[i].coordinate.longitude - kLongitude) < 1e-6)
        return true;
    return false;
  }));
  silo_->sync([&] {
    GXClientLocation last;
    ASSERT_TRUE(provider_->retrieveLocation(last));
    EXPECT_NEAR(last.coordinate.latitude, kLatitude, 1e-6);
  });
  // The same fix is what the lock cache is cut around.
  GXClientLocation forLock;
  ASSERT_TRUE(GXDataProtectionManager::copyLastLocation(forLock));
  EXPECT_NEAR(forLock.coordinate.latitude, kLatitude, 1e-6);
  EXPECT_NEAR(forLock.coordinate.longitude, kLongitude, 1e-6);

  // The fine subscriber leaves: the coarse level and its filter remain.
  silo_->sync([&] { clients_.erase(clients_.begin() + 1); });
  EXPECT_TRUE(plat::testing::eventually([&] {
    std::optional<Request> r;
    silo_->sync([&] { r = provider_->locationRequest(); });
    return r && r->accuracy == 3000 && r->distanceFilter == 500;
  }));
  EXPECT_TRUE(sessionAsks(3000, 500));
}

TEST_F(ServiceProviderWithSimulation, SpectatorsGetTheBystanderRequestWithAWarning) {
  GXLogCapture log;
  subscribe({GXLocationProvider_Type::kNotificationLocationSpectator}, 50);
  EXPECT_TRUE(plat::testing::eventually([&] {
    std::optional<Request> r;
    silo_->sync([&] { r = provider_->bystanderRequest(); });
    return r && r->accuracy == 0x7FFFFFFE && r->distanceFilter == 50;
  }));
  EXPECT_TRUE(sessionAsks(0x7FFFFFFE, 50));
  EXPECT_THAT(log.text(), HasSubstr("BLP: GXBundleLocationProvider does not support spectators"));
}

TEST_F(ServiceProviderWithSimulation, LeavingAuthorizedClearsTheFixThenAnnouncesBothAndNothingAfterDestruction) {
  std::shared_ptr<Received> location = subscribe({GXLocationProvider_Type::kNotificationLocation});
  setVerdict(kGXClientRegistrationResultAllowedAlways);
  ASSERT_TRUE(plat::testing::eventually([&] { return providerStatus() == 3; }));
  ASSERT_TRUE(plat::testing::eventually([&] {
    std::vector<LP> got = location->take();
    return std::find(got.begin(), got.end(), GXLocationProvider_Type::kNotificationLocation) != got.end();
  }));
  silo_->sync([&] {
    GXClientLocation last;
    ASSERT_TRUE(provider_->retrieveLocation(last));
    EXPECT_NEAR(last.coordinate.latitude, kLatitude, 1e-6);
  });

  std::shared_ptr<Received> both = subscribe(
      {GXLocationProvider_Type::kNotificationLocationUnavailable, GXLocationProvider_Type::kNotificationServiceAuthorization});
  both->clear();
  setVerdict(kGXClientRegistrationResultFailedUserDenied);
  ASSERT_TRUE(plat::testing::eventually([&] { return both->take().size() >= 2; }));
  EXPECT_THAT(both->take(), ElementsAre(GXLocationProvider_Type::kNotificationLocationUnavailable,
                                        GXLocationProvider_Type::kNotificationServiceAuthorization));
  silo_->sync([&] {
    GXClientLocation last;
    EXPECT_FALSE(provider_->getLastLocation(last));
  });

  // Gone: the verdict turning again and the fixes it lets out reach nobody.
  silo_->sync([&] {
    clients_.clear();
    provider_.reset();
  });
  location->clear();
  both->clear();
  setVerdict(kGXClientRegistrationResultAllowedAlways);
  EXPECT_FALSE(plat::testing::eventually([&] { return !location->take().empty() || !both->take().empty(); },
                                         std::chrono::milliseconds(300)));
}

}  // namespace
