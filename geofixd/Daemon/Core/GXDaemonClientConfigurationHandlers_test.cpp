// The session configuration messages, over a real channel (GXSessionTest).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    ::testing::AddGlobalTestEnvironment(new plat::testing::PlatformRootEnvironment(true));

template <class T>
MessagePtr setting(const char* name, const char* key, const T& value) {
  GXNameValuePair info;
  info.set(key, value);
  return std::make_shared<GXConnectionMessage>(name, info);
}

class ConfigurationTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.configuration-test"; }
};

TEST(DaemonClientMapMatching, CorrectionOrTheForcingSettingBelowOneKilometre) {
  struct Case {
    bool allows, force;
    double accuracy;
    bool registered;
  };
  const Case cases[] = {
      {true, false, 10, true},    {false, false, 10, false}, {false, true, 10, true},
      {true, false, 1000, false}, {true, true, 5000, false}, {true, false, -1, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GXDaemonClientLocationDelivery::wantsMapMatching(c.allows, c.force, c.accuracy), c.registered)
        << c.allows << c.force << " " << c.accuracy;
  }
}

TEST_F(ConfigurationTest, ActivityTypeOfTheCurrentValueChangesNothing) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  const char* name = "kGXConnectionMessageActivityType";
  const char* key = "kGXConnectionMessageActivityTypeKey";
  {
    GXLogCapture log;
    in([&] { session->handleMessageActivityType(setting(name, key, 0LL)); });
    const std::string text = log.text();
    EXPECT_THAT(text, Not(HasSubstr("changed activity type")));
    EXPECT_THAT(text, Not(HasSubstr("PAUSE:")));
  }
  GXLogCapture log;
  in([&] { session->handleMessageActivityType(setting(name, key, 2LL)); });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("changed activity type from 0 to 2"));
  EXPECT_THAT(text, HasSubstr("PAUSE: "));  // pausing re-evaluated
}

TEST_F(ConfigurationTest, MatchInfoNeedsThePrivateInfoEntitlement) {
  for (bool entitled : {false, true}) {
    if (entitled) grant({{"com.zarvo.geofixd.private_info", true}});
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    ASSERT_NE(session, nullptr);
    GXLogCapture log;
    in([&] {
      session->handleMessageMatchInfoEnabled(
          setting("kGXConnectionMessageMatchInfoEnabled", "kGXConnectionMessageEnabledKey", true));
      session->handleRequestLocation(true, locationRequest(10));
      session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(1.0, 1000));
    });
    const std::string text = log.text();
    EXPECT_EQ(text.find("does not have appropriate entitlement to enable match info") != std::string::npos,
              !entitled);
    MessagePtr fixes = next("kGXConnectionMessageLocation");
    ASSERT_NE(fixes, nullptr);
    GXNameValuePair payload;
    fixes->getNameValuePair(payload);
    EXPECT_EQ(payload.hasKey("LocationsPrivate"), entitled);
  }
}

TEST_F(ConfigurationTest, BackgroundUpdatesAndMapCorrectionAreAppliedOnlyWhenChanged) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  in([&] { session->handleRequestLocation(true, locationRequest(10)); });
  GXLogCapture log;
  in([&] {
    session->handleMessageAllowsBackgroundLocationUpdates(setting("kGXConnectionMessageAllowsBackgroundLocationUpdates",
                                                                  "kGXConnectionMessageAllowsBackgroundLocationUpdatesKey",
                                                                  true));
    session->handleMessageAllowsMapCorrection(
        setting("kGXConnectionMessageAllowsMapCorrection", "kGXConnectionMessageAllowsMapCorrectionKey", true));
    session->handleMessageAllowsMapCorrection(
        setting("kGXConnectionMessageAllowsMapCorrection", "kGXConnectionMessageAllowsMapCorrectionKey", false));
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("is setting ContinuousBackgroundLocationRequested to 1"));
  // The status indicator and the process assertion are looked at again.
  EXPECT_THAT(text, HasSubstr("Started:Y"));
  // True was the value already: only the change to false is logged.
  EXPECT_THAT(text, HasSubstr("allowsMapCorrection = 0 && desiredAccuracy = 10.000000 < 1000.000000"));
  EXPECT_THAT(text, Not(HasSubstr("allowsMapCorrection = 1 && desiredAccuracy = 10.000000")));
}

}  // namespace
