// The vendor owns each service it starts: retiring one shuts it down and
// destroys it in its silo, the class's instance() answers nothing meanwhile,
// and a later lookup makes a new instance that takes clients.
#include "geofixd/Daemon/Core/GXDaemonServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXKernoteNotifier.h"
#include "geofixd/Daemon/Intersilo/GXNotifierBase.h"
#include "geofixd/Daemon/Intersilo/GXNotifierServiceAdapter.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/Network/GXNetworkLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/Tiles/GXTilesManagerService.h"
#include "geofixd/Daemon/Providers/Location/WiFi/GXWifiLocationProvider.h"
#include "geofixd/Shared/GXBTA.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));

struct Case {
  const char* name;
  // What the class's instance() accessor answers (in the service's silo), or
  // empty for a class without one.
  std::function<GXNotifierBase*(const std::shared_ptr<GXSilo>&)> instance;
};

// The running service's adapter, once its beginService (the first task the
// vendor queues into its silo) has run.
std::shared_ptr<GXNotifierServiceAdapter> running(const char* name) {
  auto adapter = std::dynamic_pointer_cast<GXNotifierServiceAdapter>(GXServiceVendor::getServiceWithName(name));
  if (adapter) adapter->silo()->sync([] {});
  return adapter;
}

// A new client of the service's notifier, dropped again: 1, 2, ... while the
// notifier runs, -1 once it is shut down.
int32_t addAndRemoveClient(GXNotifierServiceAdapter& adapter, const std::shared_ptr<GXIntersiloProxy>& coparty) {
  int32_t client = 0;
  adapter.silo()->sync([&] {
    GXNotifierBase* notifier = adapter.notifier();
    if (notifier == nullptr) return;
    client = notifier->addClient(coparty);
    if (client > 0) notifier->removeClient(client);
  });
  return client;
}

GXNotifierBase* answered(const Case& c, const std::shared_ptr<GXSilo>& silo) {
  GXNotifierBase* seen = nullptr;
  silo->sync([&] { seen = c.instance(silo); });
  return seen;
}

TEST(GXDaemonServices, RetiredServiceIsDestroyedInItsSiloAndARestartedOneTakesClients) {
  const Case cases[] = {
      {"GXDaemonStatus", [](const auto& silo) -> GXNotifierBase* { return GXDaemonStatus::instance(silo); }},
      {"GXNetworkLocationProvider",
       [](const auto& silo) -> GXNotifierBase* { return GXNetworkLocationProvider::instanceForSilo(silo); }},
      {"GXTilesManager", [](const auto& silo) -> GXNotifierBase* { return GXTilesManagerService::instanceForSilo(silo); }},
      {"GXKernoteNotifier", [](const auto& silo) -> GXNotifierBase* { return GXKernoteNotifier::instance(silo); }},
      {"GXAppMonitor", [](const auto& silo) -> GXNotifierBase* { return GXAppMonitor::instance(silo); }},
      {"GXWifiLocationProvider",
       [](const auto& silo) -> GXNotifierBase* { return GXWifiLocationProvider::instanceForSilo(silo); }},
      {"GXBTA", [](const auto& silo) -> GXNotifierBase* { return GXBTA::instance(silo); }},
      {"GXWifiService", [](const auto& silo) -> GXNotifierBase* { return GXWifiService::instance(silo); }},
      {"GXBluetoothService", [](const auto& silo) -> GXNotifierBase* { return GXBluetoothService::instance(silo); }},
      {"GXClientManager", [](const auto& silo) -> GXNotifierBase* { return GXClientManager::instanceForSilo(silo); }},
      {"GXLocationController", nullptr},
      {"GXTelephonyService", nullptr},
      {"GXFilteredLocationController", nullptr},
      {"GXAutopauseProvider", nullptr},
      {"GXTimeManager", nullptr},
      {"GXDataProtectionManager", nullptr},
      {"GXCarrierSettings", nullptr},
      {"GXOperatorSettings", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<GXNotifierServiceAdapter> first = running(c.name);
    ASSERT_NE(first, nullptr);
    const std::shared_ptr<GXSilo> silo = first->silo();
    std::shared_ptr<GXIntersiloProxy> coparty = GXServiceVendor::proxyForService(c.name);
    ASSERT_NE(coparty, nullptr);
    GXNotifierBase* before = first->notifier();
    ASSERT_NE(before, nullptr);
    EXPECT_GT(addAndRemoveClient(*first, coparty), 0);
    if (c.instance) {
      EXPECT_EQ(answered(c, silo), before);
    }

    GXServiceVendor::retireServiceWithName(c.name);
    EXPECT_FALSE(GXServiceVendor::isServiceRunning(c.name));
    EXPECT_FALSE(first->valid());
    EXPECT_EQ(first->notifier(), nullptr);
    if (c.instance) {
      EXPECT_EQ(answered(c, silo), nullptr);
    }
    // The retired adapter keeps no notifier to reach, and a change that
    // another service queued for it before it ended reaches nothing.
    EXPECT_EQ(addAndRemoveClient(*first, coparty), 0);
    if (auto wifi = std::dynamic_pointer_cast<GXWifiLocationProviderAdapter>(first))
      silo->sync([&] { wifi->emergencyStateChange(1); });

    std::shared_ptr<GXNotifierServiceAdapter> second = running(c.name);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    ASSERT_NE(second->notifier(), nullptr);
    EXPECT_GT(addAndRemoveClient(*second, GXServiceVendor::proxyForService(c.name)), 0);
    if (c.instance) {
      EXPECT_EQ(answered(c, silo), second->notifier());
    }
  }
  // Retired in the daemon's order, then the rest: nothing is left for the
  // leak check at exit.
  for (const std::string& name : GXDaemonServices::retiredNames()) GXServiceVendor::retireServiceWithName(name);
  for (const Case& c : cases) GXServiceVendor::retireServiceWithName(c.name);
}

// A listener made in the manager's own silo (as a session's is) reaches the
// vended manager, and after a restart the new one.
TEST(GXDaemonServices, ListenersInTheClientManagersSiloReachTheVendedManagerAcrossARestart) {
  const GXClientManager_Type::Notification authorization = GXClientManager_Type::kNotificationAuthorization;
  auto listenersOf = [&](const std::shared_ptr<GXSilo>& silo) {
    int count = -1;
    silo->sync([&] {
      if (GXClientManager* manager = GXClientManager::instance()) count = manager->countClientsForNotifications(&authorization, 1);
    });
    return count;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::shared_ptr<GXNotifierServiceAdapter> adapter = running("GXClientManager");
    ASSERT_NE(adapter, nullptr);
    const std::shared_ptr<GXSilo> silo = adapter->silo();
    std::unique_ptr<GXClientManager_Type::Client> listener;
    silo->sync([&] {
      listener = GXClientManager_Type::Client::create(
          [](int32_t, const GXClientManager_Type::Notification&, const GXClientManager_Type::NotificationData&, void*) {},
          nullptr, silo);
      listener->registerForNotification(authorization);
    });
    EXPECT_TRUE(plat::testing::eventually([&] { return listenersOf(silo) == 1; }));
    silo->sync([&] { listener.reset(); });
    EXPECT_TRUE(plat::testing::eventually([&] { return listenersOf(silo) == 0; }));
    GXServiceVendor::retireServiceWithName("GXClientManager");
    EXPECT_EQ(listenersOf(silo), -1);
  }
}

}  // namespace
