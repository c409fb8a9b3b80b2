// The authorization cache through the vendor's proxy, as other silos use it.
#include "geofixd/Daemon/Core/GXClientAuthorizationCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloProxy.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXClientAuthorizationCache>("GXClientAuthorizationCache");
}));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

using P = GXClientAuthorizationCacheProtocol;

plat::ValueRef entry(uint32_t auth, uint64_t mask) {
  return plat::Value::dictionary(
      {{"auth", plat::Value::int64(auth)}, {"mask", plat::Value::int64(static_cast<int64_t>(mask))}});
}

class AuthorizationCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXServiceVendor::retireServiceWithName("GXClientAuthorizationCache");
    proxy_ = GXServiceVendor::proxyForService("GXClientAuthorizationCache");
    ASSERT_TRUE(proxy_);
  }
  void TearDown() override { GXServiceVendor::retireServiceWithName("GXClientAuthorizationCache"); }

  int32_t lookup(const std::string& key, uint64_t mask) {
    return proxy_->syncget(&P::syncgetAuthorizationOfClientForServiceMask, key, mask);
  }

  std::shared_ptr<GXIntersiloProxy> proxy_;
};

TEST_F(AuthorizationCacheTest, LookupsFollowTheServiceMask) {
  EXPECT_EQ(lookup("never.written", 0), kGXClientRegistrationResultFailedUnavailable);
  plat::ValueRef all = plat::Value::dictionary({{"com.example.maps", entry(1, 255)}});
  proxy_->async(&P::setAllClients, all);
  struct Case {
    uint64_t requested;
    int32_t expected;
  };
  for (Case c : {Case{0, 1}, Case{16, 1}, Case{64, 1}, Case{255, 1}, Case{256, 2}, Case{257, 2}}) {
    EXPECT_EQ(lookup("com.example.maps", c.requested), c.expected) << c.requested;
  }
  // A full load replaces everything.
  proxy_->async(&P::setAllClients, plat::Value::dictionary({{"other", entry(0, 255)}}));
  EXPECT_EQ(lookup("com.example.maps", 0), kGXClientRegistrationResultFailedUnavailable);
  EXPECT_EQ(lookup("other", 0), kGXClientRegistrationResultAllowedAlways);
  proxy_->async(&P::clearAuthorizationOfClient, std::string("other"));
  EXPECT_EQ(lookup("other", 0), kGXClientRegistrationResultFailedUnavailable);
}

TEST_F(AuthorizationCacheTest, RepliesWaitForTheFirstFullLoadInOrder) {
  auto service = std::dynamic_pointer_cast<GXClientAuthorizationCache>(
      GXServiceVendor::getServiceWithName("GXClientAuthorizationCache"));
  ASSERT_TRUE(service);
  std::vector<int> order;  // touched only inside the cache's silo
  auto inSilo = [&](const std::function<void()>& block) { service->silo()->sync(block); };
  inSilo([&] {
    service->notifyWhenCacheIsPopulatedWithReply([&] { order.push_back(1); });
    service->notifyWhenCacheIsPopulatedWithReply([&] { order.push_back(2); });
    // Before the load: an entry set alone is readable, the replies still wait.
    service->setClientAuthorizationForMask("early", 0, 255);
    EXPECT_EQ(service->syncgetAuthorizationOfClientForServiceMask("early", 64), 0);
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(service->populated());
    service->setAllClients(plat::Value::dictionary());  // empty still populates
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    service->clearAuthorizationOfClients();
    EXPECT_TRUE(service->populated());
    service->notifyWhenCacheIsPopulatedWithReply([&] { order.push_back(3); });  // at once
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(service->syncgetAuthorizationOfClientForServiceMask("early", 0),
              kGXClientRegistrationResultFailedUnavailable);
  });
}

}  // namespace
