// Reachability of a daemon status notifier whose routing sockets live in a
// network namespace made by the test: default routes added and removed there
// become Reachability publications. The host's own routes are never touched.
// Needs root and `ip`; without them the test is skipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedNetns.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using namespace std::chrono_literals;
using Type = GXDaemonStatus_Type;

using plat::testing::ScopedNetns;

class GXDaemonStatusReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!netns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
    setenv("PLATFORM_NETNS", netns.name().c_str(), 1);
    silo = GXDispatchSilo::create("GXDaemonStatusReachabilityTest");
    silo->sync([&] { status = std::make_unique<GXDaemonStatus>(silo); });
  }
  void TearDown() override {
    if (status) silo->sync([&] { status.reset(); });
    unsetenv("PLATFORM_NETNS");
  }

  int32_t reachability() {
    int32_t r = -1;
    silo->sync([&] { r = status->getReachability(); });
    return r;
  }
  Type::ReachabilityChange remembered() {
    Type::NotificationData data;
    silo->sync([&] { EXPECT_TRUE(status->getNotification(Type::kNotificationReachability, data)); });
    return data.reachabilityChange;
  }
  bool waitForReachability(int32_t expected) {
    return plat::testing::runMainUntil([&] { return reachability() == expected; });
  }

  plat::testing::ScopedPlatformRoot root;
  ScopedNetns netns{"gxw3a"};
  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<GXDaemonStatus> status;
};

TEST_F(GXDaemonStatusReachabilityTest, FollowsTheDefaultRoute) {
  // A fresh namespace has no usable route: published at construction as
  // Unavailable from Unavailable.
  EXPECT_EQ(reachability(), Type::kReachabilityUnavailable);
  Type::ReachabilityChange initial = remembered();
  EXPECT_EQ(initial.previous, Type::kReachabilityUnavailable);
  EXPECT_EQ(initial.current, Type::kReachabilityUnavailable);
  EXPECT_FALSE(initial.recentlyWoke);

  ASSERT_TRUE(netns.run("ip link add v0 type veth peer name v1"));
  ASSERT_TRUE(netns.run("ip link set v1 up"));
  ASSERT_TRUE(netns.run("ip link set v0 up"));
  ASSERT_TRUE(netns.run("ip route add default dev v0"));
  ASSERT_TRUE(waitForReachability(Type::kReachabilityLarge));
  Type::ReachabilityChange up = remembered();
  EXPECT_EQ(up.previous, Type::kReachabilityUnavailable);
  EXPECT_EQ(up.current, Type::kReachabilityLarge);
  EXPECT_FALSE(up.aboutToSleep);
  EXPECT_FALSE(up.recentlyWoke);  // no wake announced yet

  ASSERT_TRUE(netns.run("ip route del default dev v0"));
  ASSERT_TRUE(waitForReachability(Type::kReachabilityUnavailable));
  EXPECT_EQ(remembered().previous, Type::kReachabilityLarge);

  // Only over a cellular modem's interface: Small.
  ASSERT_TRUE(netns.run("ip link add wwan0 type veth peer name w1"));
  ASSERT_TRUE(netns.run("ip link set w1 up"));
  ASSERT_TRUE(netns.run("ip link set wwan0 up"));
  ASSERT_TRUE(netns.run("ip route add default dev wwan0"));
  ASSERT_TRUE(waitForReachability(Type::kReachabilitySmall));

  // A route over an interface that goes down does not count.
  ASSERT_TRUE(netns.run("ip link set wwan0 down"));
  ASSERT_TRUE(waitForReachability(Type::kReachabilityUnavailable));
}

}  // namespace

namespace {

// Without a reachability monitor the construction stops early: the later
// observations are never set up and the queries answer their initial values.
TEST(GXDaemonStatusWithoutReachability, StopsAfterTheMonitorFails) {
  plat::testing::ScopedPlatformRoot root;
  setenv("PLATFORM_NETNS", "/nonexistent/netns", 1);
  auto silo = GXDispatchSilo::create("GXDaemonStatusNoReachability");
  std::unique_ptr<GXDaemonStatus> status;
  silo->sync([&] { status = std::make_unique<GXDaemonStatus>(silo); });
  unsetenv("PLATFORM_NETNS");
  silo->sync([&] {
    Type::NotificationData data;
    EXPECT_FALSE(status->getNotification(Type::kNotificationReachability, data));
    EXPECT_FALSE(status->getNotification(Type::kNotificationDisplay, data));
    EXPECT_FALSE(status->getNotification(Type::kNotificationThermal, data));
    EXPECT_FALSE(status->getNotification(Type::kNotificationRestrictedPowerMode, data));
    EXPECT_EQ(status->getReachability(), Type::kReachabilityUnavailable);
    bool flag = true;
    EXPECT_TRUE(status->getAirplaneMode(flag));
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_TRUE(status->isPushServiceConnected(flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(status->isRestrictedPowerModeEnabled());
    status.reset();
  });
}

}  // namespace
