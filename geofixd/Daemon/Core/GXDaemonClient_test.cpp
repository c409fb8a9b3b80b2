// Peer identity questions of a connected client: entitlements from the
// trusted registry only, foreground state from the application stand-in.
#include "geofixd/Daemon/Core/GXDaemonClient.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/apps/AppEvents.h"
#include "platform/apps/AppRegistry.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using plat::Value;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    ::testing::AddGlobalTestEnvironment(new plat::testing::PlatformRootEnvironment(true));

TEST(DaemonClientTest, ForegroundUnlessTheStateStandInSaysOtherwise) {
  GXDaemonClient client(GXClientManager_Type::Name("", "com.example.fg", ""), 10, 0, "");
  EXPECT_TRUE(client.isInForeground());
  auto post = [](int raw) {
    ASSERT_TRUE(plat::apps::postEvent(plat::apps::kStateChangedNotification,
                                      Value::dictionary({{plat::apps::kStateKey, Value::int32(raw)},
                                                         {plat::apps::kProcessIdKey, Value::int32(10)},
                                                         {plat::apps::kDisplayIdKey, Value::string("com.example.fg")}})));
  };
  post(plat::apps::kRawStateBackgroundRunning);
  EXPECT_FALSE(client.isInForeground());
  post(plat::apps::kRawStateForegroundRunning);
  EXPECT_TRUE(client.isInForeground());
}

TEST(DaemonClientTest, NoRegistryNoEntitlement) {
  GXDaemonClient client(GXClientManager_Type::Name("/usr/bin/x", "", ""), 10, getuid(), "/usr/bin/x");
  bool value = true;
  EXPECT_FALSE(client.checkEntitlement("com.zarvo.geofixd.preauthorized", value));
  EXPECT_TRUE(value);  // untouched
}

}  // namespace
