// Automatic pausing of a session, over a real channel (GXSessionTest): the
// rules of whom it applies to, and when the provider's verdict pauses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "geofixd/Daemon/Core/GXDaemonClientAutopause.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "geofixd/Daemon/Providers/Location/Autopause/GXAutopauseProvider_Type.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "platform/notice/UserNotice.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/value/Value.h"

namespace {

// Initialised before main runs, and wanted for that side effect alone: nothing reads the pointer,
// hence the maybe_unused.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

TEST(DaemonClientAutopauseRules, ModeAndOverrideDecideWhetherPausingApplies) {
  struct Case {
    int32_t mode, override;
    bool applicable, forced;
  };
  // The forced column is the part to watch. It is true for override 2 whatever the mode, and for
  // override 3 with mode 2. So 5/2 is both applicable and forced, while 7/3 applies through its
  // mode alone and is not forced. No row is forced without being applicable.
  const Case cases[] = {
      {5, 0, true, false},  {7, 0, true, false},  {7, 1, false, false}, {5, 2, true, true},
      {4, 0, false, false}, {0, 2, true, true},   {2, 3, true, true},   {3, 3, false, false},
      {7, 3, true, false},  {2, 1, false, false}, {0, 0, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GXDaemonClientAutopause::isAutopauseApplicable(c.mode, c.override), c.applicable)
        << c.mode << "/" << c.override;
    EXPECT_EQ(GXDaemonClientAutopause::isAutopauseForcedOn(c.mode, c.override), c.forced)
        << c.mode << "/" << c.override;
  }
}

class AutopauseTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.autopause-test"; }

  void SetUp() override {
    // Pausing may start as soon as the client is in the background.
    ASSERT_TRUE(GXDaemonSettings::instance()->set("GXDaemonClient.AutopauseThreshold", 0.0));
    // The threshold is already 0 when the base fixture and, later, the session come up. A failed
    // set leaves SetUp here, and gtest then skips the test body but still runs TearDown.
    GXSessionTest::SetUp();
  }
  void TearDown() override {
    GXSessionTest::TearDown();
    // The settings object is shared by the whole process, so the 0 from SetUp would reach later
    // tests if it were not put back to 900.
    GXDaemonSettings::instance()->set("GXDaemonClient.AutopauseThreshold", 900.0);
  }

  // An authorized location client asking for pausing with `mode`.
  GXDaemonClient* pausingClient(int mode) {
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    // Null is handed on to the test, which has to assert on it before using the session.
    if (!session) return nullptr;
    GXNameValuePair info;
    info.set("kGXConnectionMessagePausesLocationUpdatesAutomaticallyKey", mode);
    auto message = std::make_shared<GXConnectionMessage>("kGXConnectionMessagePausesLocationUpdatesAutomatically", info);
    in([&] {
      // The request goes first so that the mode message finds a location subscription. Without one
      // its handler stores the mode and returns before the step that registers for autopause.
      session->handleRequestLocation(true, locationRequest(10));
      session->handleMessagePausesLocationUpdatesAutomatically(message);
    });
    return session;
  }

  static void verdict(GXDaemonClient* session, bool pause) {
    GXAutopauseProvider_Type::NotificationData data;
    // The `other` flag is the verdict for activity types apart from 2 and 3. These tests send no
    // activity type and a new session starts at 0, so this is the flag that counts.
    data.other = pause;
    session->onPauseNotification(0, GXAutopauseProvider_Type::kNotificationPauseState, data);
  }
};

TEST_F(AutopauseTest, ForegroundClientNeverPauses) {
  GXDaemonClient* session = pausingClient(5);
  ASSERT_NE(session, nullptr);
  in([&] {
    session->enteredForeground();
    // With a threshold of 0, a registered client and a verdict to pause, being in the foreground
    // is the one thing left that holds the pause back.
    EXPECT_TRUE(session->autopause().isRegistered());
    verdict(session, true);
    EXPECT_FALSE(session->isPaused());
    EXPECT_EQ(session->getRegisteredLocationNotification(), GXLocationProvider_Type::kNotificationLocation);
  });
  // Null is the passing result here: no status message arrived within 300 ms.
  EXPECT_EQ(next("kGXConnectionMessageAutopauseStatus", std::chrono::milliseconds(300)), nullptr);
}

TEST_F(AutopauseTest, BackgroundClientPausesOnlyAfterTheProvidersFirstVerdictAndStaysPaused) {
  GXDaemonClient* session = pausingClient(5);
  ASSERT_NE(session, nullptr);
  in([&] {
    session->enteredBackground();
    // A failed ASSERT inside a lambda returns from the lambda, not from the test, so the steps
    // after this block would still run.
    ASSERT_EQ(session->getAutopauseThreshold(), 0.0);
    // No verdict yet: nothing to pause on.
    session->checkPauseState();
    EXPECT_FALSE(session->isPaused());
    EXPECT_FALSE(session->autopause().pauseStateValid());
  });
  // The monotonic clock must have moved past the background entry.
  EXPECT_TRUE(plat::testing::eventually([&] {
    bool paused = false;
    in([&] {
      // The verdict is delivered again on every try, so a try made before the clock has moved on
      // is followed by a fresh evaluation.
      verdict(session, true);
      paused = session->isPaused();
    });
    return paused;
  }));
  MessagePtr status = next("kGXConnectionMessageAutopauseStatus");
  ASSERT_NE(status, nullptr);
  GXNameValuePair payload;
  status->getNameValuePair(payload);
  // Both start as the opposite of what is expected, so a value that was never filled in fails the
  // checks below.
  bool paused = false, forced = true;
  EXPECT_TRUE(payload.get("kGXConnectionMessageAutopauseStatusKey", paused, -1));
  EXPECT_TRUE(payload.get("kGXConnectionMessageAutopauseOverrideKey", forced, -1));
  EXPECT_TRUE(paused);
  EXPECT_FALSE(forced);
  in([&] {
    EXPECT_EQ(session->getRegisteredLocationNotification(), -1);  // delivery stopped
    verdict(session, false);  // a later verdict does not resume it
    EXPECT_TRUE(session->isPaused());
    // Back in the foreground it resumes, telling the client first.
    session->enteredForeground();
    EXPECT_FALSE(session->isPaused());
    EXPECT_EQ(session->getRegisteredLocationNotification(), GXLocationProvider_Type::kNotificationLocation);
  });
  status = next("kGXConnectionMessageAutopauseStatus");
  ASSERT_NE(status, nullptr);
  // `paused` is still true from the first message, so the false checked below has to come from
  // this second one.
  status->getNameValuePair(payload);
  EXPECT_TRUE(payload.get("kGXConnectionMessageAutopauseStatusKey", paused, -1));
  EXPECT_FALSE(paused);
}

// The notice names the client; a long name of many-byte characters (the
// peer's) neither cuts the notice inside a character nor loses its end.
TEST_F(AutopauseTest, TheNoticeOfALongClientNameIsWholeText) {
  ASSERT_TRUE(GXDaemonSettings::instance()->set("AutoPauseLogUI", true));
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  // The setting is on just while the session connects, and the notice still appears later, so the
  // session takes the value at connection. It is switched off before the assert so that a failed
  // connection does not leave it on.
  GXDaemonSettings::instance()->set("AutoPauseLogUI", false);
  ASSERT_NE(session, nullptr);
  std::vector<std::string> notices;
  plat::notice::setObserverForTesting(
      [&](int, std::string_view, std::string_view message) { notices.emplace_back(message); });
  GXLog::instance()->setNoticeSwitches(false, true);
  in([&] {
    GXClientManager_Type::Name name = session->getClientName();
    name.bundleId.clear();
    name.extensionId.clear();
    name.bundlePath = "/Applications/A";
    // The path becomes 15 plain bytes followed by 300 two-byte characters, 615 bytes in all, so a
    // cut at a byte count can land in the middle of a character.
    for (int i = 0; i < 300; ++i) name.bundlePath += "\xc3\xa9";  // "é"
    session->setClientName(name);
    session->sendAutopauseStatusMessage(true);
  });
  GXLog::instance()->setNoticeSwitches(false, false);
  // The observer refers to the local `notices`, so it is removed before the first assert that
  // could leave the test.
  plat::notice::setObserverForTesting(nullptr);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(plat::Value::isValidUtf8(notices[0]));
  // Cutting the finished notice at a character boundary would pass the UTF-8 check and still lose
  // these closing words, so the end is checked as well.
  EXPECT_THAT(notices[0], ::testing::EndsWith("your geofixd.log"));
}

}  // namespace
