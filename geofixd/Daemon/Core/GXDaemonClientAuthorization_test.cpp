// Entitlements of a session's pinned peer when the peer is this process,
// over a real channel (GXSessionTest).
#include <gtest/gtest.h>

#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    ::testing::AddGlobalTestEnvironment(new plat::testing::PlatformRootEnvironment(true));

class OwnProcessTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.own-process-test"; }
  void TearDown() override {
    GXDaemonClientAuthorization::setThisProcessIsTheDaemon(false);
    GXSessionTest::TearDown();
  }
};

TEST_F(OwnProcessTest, TheDaemonsOwnConnectionsHoldOnlyTheEffectiveBundleEntitlement) {
  for (bool daemon : {false, true}) {
    GXDaemonClientAuthorization::setThisProcessIsTheDaemon(daemon);
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    ASSERT_NE(session, nullptr);
    in([&] {
      bool effective = !daemon, ranging = true;
      EXPECT_TRUE(session->checkEntitlement("com.zarvo.geofixd.effective_bundle", effective) || !daemon);
      EXPECT_EQ(effective, daemon);
      // Nothing else comes with it: the registry has no grant.
      session->checkEntitlement("com.zarvo.geofixd.ranging", ranging);
      EXPECT_FALSE(ranging);
    });
  }
}

}  // namespace
