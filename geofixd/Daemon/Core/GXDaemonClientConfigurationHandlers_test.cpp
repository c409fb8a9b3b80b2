// The session configuration messages, over a real channel (GXSessionTest).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "geofixd/Daemon/Core/GXDaemonClientLocationDelivery.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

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
  // Either flag is enough, but the accuracy has to be strictly below 1000: exactly 1000 is out,
  // and 5000 is out even with both flags set. An accuracy of -1 passes as a number below the
  // limit.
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
    // The inner scope ends this capture before the second one starts, keeping the lines of the two
    // messages apart.
    GXLogCapture log;
    // A new session's activity type is 0, so this message repeats the current value. The missing
    // "PAUSE:" line shows that the handler returned before it reached checkPauseState.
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
    // Granted before connect, so the second session is entitled from its start. The first pass,
    // without the grant, covers the refusal.
    if (entitled) grant({{"com.zarvo.geofixd.private_info", true}});
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    ASSERT_NE(session, nullptr);
    GXLogCapture log;
    in([&] {
      // Match info is switched on before the fix is delivered, because its effect is checked on
      // that fix: the LocationsPrivate key is present for the entitled client and absent for the
      // other.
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
    // The right is checked before the message is read.
    GXLogCapture without;
    in([&] {
      // This message has no key at all, so the log line tells which check came first. The
      // unentitled client gets the refusal and no complaint about the key; the entitled one gets
      // past the entitlement and is told the key is missing.
      session->handleMessageMatchInfoEnabled(
          std::make_shared<GXConnectionMessage>("kGXConnectionMessageMatchInfoEnabled", GXNameValuePair()));
    });
    const std::string refused = without.text();
    EXPECT_EQ(refused.find("does not have appropriate entitlement to enable match info") != std::string::npos,
              !entitled);
    EXPECT_EQ(refused.find("Couldn't get value for key kGXConnectionMessageEnabledKey") != std::string::npos, entitled);
  }
}

// The companion record of a reduced fix never carries the precise matched
// position: where it has one, it is the reduced coordinate.
TEST_F(ConfigurationTest, AReducedFixsMatchedPositionIsReducedToo) {
  // One grant before the loop serves all the sessions connected inside it.
  grant({{"com.zarvo.geofixd.private_info", true}});
  struct Case {
    bool reduction;
    GXClientLocationCoordinate match;
    bool matchIsFix;  // else the match as sent
  };
  // In the first case a match is present and reduction is on, so the match must equal the reduced
  // fix. In the second the match is 0,0 and has to stay so even with reduction on, rather than be
  // filled with the fix. In the third reduction is off and the match arrives exactly as sent.
  const Case cases[] = {
      {true, {37.33181234, -122.03121234}, true},
      {true, {0, 0}, false},
      {false, {37.33181234, -122.03121234}, false},
  };
  for (const Case& c : cases) {
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    ASSERT_NE(session, nullptr);
    // The fix has the same latitude as the match in the first and third cases, so a precise
    // latitude leaking through the match would be the very one that reduction hides.
    GXLocationProvider_Type::NotificationData data = single(37.33181234, 1000);
    data.locationPrivate.matchCoordinate = c.match;
    data.locationPrivate.matchQuality = kGXClientLocationMatchQualityStrong;
    in([&] {
      session->handleMessageMatchInfoEnabled(
          setting("kGXConnectionMessageMatchInfoEnabled", "kGXConnectionMessageEnabledKey", true));
      session->handleRequestLocation(true, locationRequest(10, -1, c.reduction));
      session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data);
    });
    MessagePtr fixes = next("kGXConnectionMessageLocation");
    ASSERT_NE(fixes, nullptr);
    int count = 0;
    const std::vector<GXClientLocation> got = records(fixes, count);
    ASSERT_EQ(got.size(), 1u);
    // Confirms that reduction really happened, or really did not, before the match is compared
    // with the delivered fix. Otherwise the first case could pass with two precise positions.
    EXPECT_EQ(got[0].coordinate.latitude != 37.33181234, c.reduction);
    GXNameValuePair payload;
    ASSERT_TRUE(fixes->getNameValuePair(payload));
    const char* bytes = nullptr;
    unsigned int length = 0;
    ASSERT_TRUE(payload.get("LocationsPrivate", bytes, length, -1));
    std::vector<GXClientLocationPrivate> extras;
    ASSERT_TRUE(GXClientLocationPrivatesFromBytes(reinterpret_cast<const uint8_t*>(bytes), length, extras));
    ASSERT_EQ(extras.size(), 1u);
    // The expected position is read from the delivered record instead of being worked out here, so
    // the test does not depend on how the reduction picks its coordinate.
    const GXClientLocationCoordinate expected = c.matchIsFix ? got[0].coordinate : c.match;
    EXPECT_EQ(extras[0].matchCoordinate.latitude, expected.latitude) << c.reduction;
    EXPECT_EQ(extras[0].matchCoordinate.longitude, expected.longitude) << c.reduction;
    // Reduction replaces the position alone; the quality goes through unchanged in all three
    // cases, the one with a 0,0 match included.
    EXPECT_EQ(extras[0].matchQuality, kGXClientLocationMatchQualityStrong);
  }
}

TEST_F(ConfigurationTest, BackgroundUpdatesAndMapCorrectionAreAppliedOnlyWhenChanged) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  // The subscription has to exist first: it gives the map correction handler the accuracy of 10
  // seen in its log line, and lets it go on to change the registration. The log capture starts
  // afterwards, so lines from the request itself do not count.
  in([&] { session->handleRequestLocation(true, locationRequest(10)); });
  GXLogCapture log;
  in([&] {
    session->handleMessageAllowsBackgroundLocationUpdates(setting("kGXConnectionMessageAllowsBackgroundLocationUpdates",
                                                                  "kGXConnectionMessageAllowsBackgroundLocationUpdatesKey",
                                                                  true));
    // The handler returns at its comparison with the current value, before the log line, so this
    // call leaves no trace with "= 1". The next call differs from the stored value and runs to the
    // end.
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
