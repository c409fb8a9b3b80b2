/*
 * Checks the status rules twice: first as pure functions over a table of flag words, then through
 * live wrappers reading this machine's routes. The second part is skipped when no monitor can be
 * created.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWMReachability.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t bit(int n) { return 1u << n; }

TEST(RWMReachability, FlagRules) {
  struct Case {
    uint32_t flags;
    RWMNetworkStatus network;
    RWMNetworkStatus local;
  } cases[] = {
      {0, RWMNotReachable, RWMNotReachable},
      {bit(1), RWMReachableViaWiFi, RWMNotReachable},
      {bit(1) | bit(18), RWMReachableViaWWAN, RWMNotReachable},
      {bit(1) | bit(2), RWMNotReachable, RWMNotReachable},
      {bit(1) | bit(2) | bit(5), RWMReachableViaWiFi, RWMNotReachable},
      {bit(1) | bit(2) | bit(3), RWMReachableViaWiFi, RWMNotReachable},
      {bit(1) | bit(2) | bit(5) | bit(4), RWMNotReachable, RWMNotReachable},
      {bit(1) | bit(5) | bit(4), RWMReachableViaWiFi, RWMNotReachable},  // no connection required
      {bit(1) | bit(17), RWMReachableViaWiFi, RWMReachableViaWiFi},
      {bit(1) | bit(17) | bit(18), RWMReachableViaWWAN, RWMReachableViaWiFi},
      {bit(17), RWMNotReachable, RWMNotReachable},
      {bit(18) | bit(5), RWMNotReachable, RWMNotReachable},
  };
  for (const Case& c : cases) {
    // A failure prints the flag word in decimal, so bits 1 and 2 together show as 6.
    EXPECT_EQ(RWMReachability::networkStatusForFlags(c.flags), c.network) << c.flags;
    EXPECT_EQ(RWMReachability::localWiFiStatusForFlags(c.flags), c.local) << c.flags;
  }
}

TEST(RWMReachability, TargetsAndTheirRules) {
  auto internet = RWMReachability::reachabilityForInternetConnection();
  if (!internet) GTEST_SKIP() << "routing sockets cannot be opened here";
  auto local = RWMReachability::reachabilityForLocalWiFi();
  ASSERT_TRUE(local);
  EXPECT_FALSE(internet->alwaysReturnLocalWiFiStatus());
  EXPECT_TRUE(local->alwaysReturnLocalWiFiStatus());
  EXPECT_NE(internet->identity(), local->identity());
  // Both read the same routes; the link-local rule never says cellular.
  const RWMNetworkStatus net = internet->currentReachabilityStatus();
  // A second, separate read: the comparison below assumes the routes did not change since the
  // first.
  const RWMNetworkStatus lan = local->currentReachabilityStatus();
  // A cellular result of 2 for the internet target pairs with 1 here, because flags() swaps the
  // cellular bit for the direct one.
  EXPECT_EQ(lan, net == RWMNotReachable ? RWMNotReachable : RWMReachableViaWiFi);
  EXPECT_FALSE(internet->connectionRequired());
  // Only creation is checked. The temporary is destroyed within this statement, so stopNotifier
  // also runs on a wrapper that was never started.
  EXPECT_TRUE(RWMReachability::reachabilityWithHostName("never.looked.up.example"));
}

}  // namespace
