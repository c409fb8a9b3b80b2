/*
 * Checks how the companion service behaves when its adapter is registered but reports itself
 * unsupported: the vendor has no proxy, a client can register and unregister without hearing
 * anything, and doSync() still runs its block.
 */
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Motion/Companion/GXCompanionNotifier.h"

#include <gtest/gtest.h>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "platform/testing/FileEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXCompanionNotifierAdapter>("GXCompanionNotifierAdapter");
}));

// No paired-device messaging here: the service is not vended, its clients
// register nothing and its synchronous query answers with no notifier.
TEST(GXCompanionNotifierTest, WithoutTheServiceClientsHearNothingAndDoSyncGivesNull) {
  EXPECT_EQ(GXServiceVendor::proxyForService(GXCompanionNotifier::kServiceName), nullptr);
  auto silo = GXDispatchSilo::create("GXCompanionNotifierTestSilo");
  int heard = 0;
  silo->sync([&] {
    // The client lives only inside this block, so it is made and destroyed in its silo, as its
    // class requires. The connection registration is still in place when it goes.
    auto client = GXCompanionNotifier_Type::Client::create(
        [](int32_t, const GXCompanionNotifier_Type::Notification&, const GXCompanionNotifier_Type::NotificationData&,
           void* context) { ++*static_cast<int*>(context); },
        &heard, silo);
    client->registerForNotification(GXCompanionNotifier_Type::kNotificationConnectionUpdate);
    client->registerForNotification(GXCompanionNotifier_Type::kNotificationTrackUpdate,
                                    GXCompanionNotifier_Type::RegistrationInfo{7});
    client->unregisterForNotification(GXCompanionNotifier_Type::kNotificationTrackUpdate);
  });
  bool ran = false;
  // Starts as a non-null marker that is never dereferenced, so finding null afterwards proves that
  // doSync() passed it.
  GXCompanionNotifier* seen = reinterpret_cast<GXCompanionNotifier*>(1);
  GXCompanionNotifier::doSync([&](GXCompanionNotifier* n) {
    ran = true;
    seen = n;
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen, nullptr);
  // Gives a callback already queued in the silo its turn before the count is read.
  silo->sync([] {});
  EXPECT_EQ(heard, 0);
}

}  // namespace
