// The vended application monitor belongs to its adapter: retiring the service
// destroys the monitor in its silo, and starting it again makes a new one that
// takes clients and delivers real platform events.
#include "geofixd/Daemon/Core/GXAppMonitorAdapter.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXAppMonitor.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "platform/apps/AppEvents.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using plat::Value;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(
    new GXTestServiceTable([] { GXIntersiloServiceClass::registerClass<GXAppMonitorAdapter>("GXAppMonitorAdapter"); }));

struct Listener {
  std::mutex mutex;
  std::vector<std::string> installed;
  static void onNotification(int32_t, const GXAppMonitor_Type::Notification& n,
                             const GXAppMonitor_Type::NotificationData& d, void* context) {
    auto* self = static_cast<Listener*>(context);
    std::lock_guard<std::mutex> guard(self->mutex);
    if (n == GXAppMonitor_Type::kNotificationRegistered) self->installed.push_back(d.bundleId);
  }
  bool heard(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex);
    for (const std::string& s : installed)
      if (s == id) return true;
    return false;
  }
};

// Posts installs of `id` until the listener hears one: the client's
// registration reaches the monitor through its proxy some time later.
bool installUntilHeard(Listener& listener, const std::string& id) {
  int checks = 0;
  return plat::testing::runMainUntil([&] {
    if (listener.heard(id)) return true;
    if (checks++ % 40 == 0) {
      auto ids = Value::array();
      ids->append(Value::string(id));
      EXPECT_TRUE(plat::apps::postEvent(plat::apps::kApplicationRegistered, Value::dictionary({{"bundleIDs", ids}})).ok());
    }
    return false;
  });
}

GXAppMonitor* vendedMonitor() {
  GXAppMonitor* seen = nullptr;
  GXAppMonitor::doSync([&](GXAppMonitor* m) { seen = m; });
  return seen;
}

TEST(GXAppMonitorAdapter, RetiredMonitorIsDestroyedAndARestartedOneDelivers) {
  auto silo = GXDispatchSilo::create("GXAppMonitorListenerSilo");
  Listener first;
  std::unique_ptr<GXAppMonitor_Type::Client> client;
  silo->sync([&] {
    client = GXAppMonitor_Type::Client::create(&Listener::onNotification, &first, silo);
    ASSERT_TRUE(client);
    client->registerForNotification(GXAppMonitor_Type::kNotificationRegistered);
  });
  ASSERT_TRUE(installUntilHeard(first, "com.example.first"));
  GXAppMonitor* running = vendedMonitor();
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(GXAppMonitor::instance(nullptr), running);

  GXServiceVendor::retireServiceWithName("GXAppMonitor");
  EXPECT_FALSE(GXServiceVendor::isServiceRunning("GXAppMonitor"));
  EXPECT_EQ(GXAppMonitor::instance(nullptr), nullptr);
  silo->sync([&] { client.reset(); });

  // A lookup starts the service again with a monitor of its own (the old one
  // is gone: LeakSanitizer would report it otherwise).
  Listener second;
  silo->sync([&] {
    client = GXAppMonitor_Type::Client::create(&Listener::onNotification, &second, silo);
    ASSERT_TRUE(client);
    client->registerForNotification(GXAppMonitor_Type::kNotificationRegistered);
  });
  ASSERT_TRUE(installUntilHeard(second, "com.example.second"));
  EXPECT_TRUE(GXServiceVendor::isServiceRunning("GXAppMonitor"));
  GXAppMonitor* restarted = vendedMonitor();
  ASSERT_NE(restarted, nullptr);
  EXPECT_EQ(GXAppMonitor::instance(nullptr), restarted);
  EXPECT_FALSE(first.heard("com.example.second"));
  silo->sync([&] { client.reset(); });
  GXServiceVendor::retireServiceWithName("GXAppMonitor");
}

}  // namespace
