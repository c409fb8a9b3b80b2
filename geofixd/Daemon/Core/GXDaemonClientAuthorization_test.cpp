// Entitlements of a session's pinned peer when the peer is this process,
// over a real channel (GXSessionTest).
#include <gtest/gtest.h>

#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXDaemonClientAuthorization.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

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

class ReRegistrationTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.re-registration-test"; }
};

// A second registration that is refused (a bundle identifier without the
// entitlement) leaves the session unregistered; a WhenInUse client's location
// still stops once it becomes invisible, so no fix of its background is kept
// for it.
TEST_F(ReRegistrationTest, ARefusedSecondRegistrationStillStopsLocationInTheBackground) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedWhenInUse);
  ASSERT_NE(session, nullptr);
  in([&] {
    session->handleMessageRegistration(
        std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", GXNameValuePair()));
    session->enteredForeground();
    session->handleRequestLocation(true, locationRequest(10));
  });
  ASSERT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }),
            GXLocationProvider_Type::kNotificationLocation);
  in([&] {
    GXNameValuePair info;
    info.set("kGXConnectionMessageBundleIdentifierKey", std::string("com.example.not-mine"));
    session->handleMessageRegistration(std::make_shared<GXConnectionMessage>("kGXConnectionMessageRegistration", info));
  });
  EXPECT_FALSE(ask([&] { return session->isRegistered(); }));
  in([&] {
    session->enteredBackground();
    session->onEnteredBackgroundGraceExpired();
  });
  EXPECT_EQ(ask([&] { return session->getAuthorizationMask(); }), 0u);
  EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }), -1);
}

}  // namespace
