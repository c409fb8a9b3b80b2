// Deferred updates of a session, over a real channel (GXSessionTest): what
// the deferral arms, what reaches the location controller's registration and
// which end codes the client receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "geofixd/Daemon/Core/GXDaemonClientDeferral.h"
#include "geofixd/Daemon/Core/testing/GXSessionTest.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerAlarm.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPersistentTimer.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/ManualClock.h"
#include "platform/device/DeviceInfo.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr double kNoLimit = std::numeric_limits<double>::max();

class DeferralTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.deferral-test"; }

  // A box whose row supports batched locations, until the test ends.
  void supportBatching() {
    ValueRef device = Value::dictionary({{"IsSimulator", Value::boolean(false)},
                                         {"HardwareModel", Value::string("J99AP")}});
    ValueRef types = Value::array();
    types->append(Value::string("TV13,1"));
    device->setEntry("DeviceTypes", types);
    ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, device));
    GXPlatformInfo::resetCachesForTesting();
    batchingDevice_ = true;
  }
  void TearDown() override {
    if (batchingDevice_) {
      std::filesystem::remove(plat::paths::map(plat::device::kInfoPath));
      GXPlatformInfo::resetCachesForTesting();
    }
    GXSessionTest::TearDown();
  }
  static std::shared_ptr<GXConnectionMessage> batchRequest(double distance, double timeout) {
    GXNameValuePair info;
    info.set("kGXConnectionMessageBatchAllowedKey", true);
    info.set("kGXConnectionMessageBatchDistanceKey", distance);
    info.set("kGXConnectionMessageBatchTimeoutKey", timeout);
    info.set("kGXConnectionMessageOperatingModeKey", 1);
    return std::make_shared<GXConnectionMessage>("kGXConnectionMessageBatch", info);
  }

  // A session receiving fine locations.
  GXDaemonClient* located() {
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    if (session) in([&] { session->handleRequestLocation(true, locationRequest(10)); });
    return session;
  }

  // The end code of the next deferral message; -100 when none came.
  int endCode(std::chrono::milliseconds wait = plat::testing::kEventuallyLimit) {
    MessagePtr message = next("kGXConnectionMessageBatch", wait);
    if (!message) return -100;
    GXNameValuePair payload;
    message->getNameValuePair(payload);
    int code = -100;
    payload.get("kGXConnectionMessageErrorKey", code, -1);
    return code;
  }

  bool batchingDevice_ = false;
  // Made before the session starts its location: the controller's catch-all
  // "unavailable" timer, armed then, would otherwise end a deferral (11) once
  // a slow run takes its 15 s, and these tests count the end codes.
  plat::ManualClock clock_;
};

TEST_F(DeferralTest, StartingArmsAWakeTimerAndRegistersBatchedFixesByOperatingMode) {
  GXDaemonClient* session = located();
  ASSERT_NE(session, nullptr);
  const double exit = GXCommonGetCurrentReferenceTime() + 600;
  in([&] {
    session->startBatching(kNoLimit, exit, 1);
    GXDaemonClientDeferral& deferral = session->deferral();
    EXPECT_TRUE(session->isBatching_nl());
    ASSERT_NE(deferral.batchTimer(), nullptr);
    EXPECT_THAT(deferral.batchTimer()->identifier(), StartsWith("BatchAlarm."));
    EXPECT_TRUE(deferral.batchTimer()->wakesDevice());
    EXPECT_EQ(deferral.odometerAlarm(), nullptr);  // no distance criterion
    ASSERT_TRUE(deferral.batchedRegistration());
    EXPECT_EQ(deferral.batchedRegistration()->operatingMode, 20);
    EXPECT_TRUE(session->hasProcessAssertion_nl() || !session->supportsBackgroundLocationUpdates());
  });
  // Started again while running: the client hears 15 first.
  in([&] { session->startBatching(kNoLimit, exit, 0); });
  EXPECT_EQ(endCode(), 15);
  in([&] {
    GXDaemonClientDeferral& deferral = session->deferral();
    ASSERT_TRUE(deferral.batchedRegistration());
    EXPECT_EQ(deferral.batchedRegistration()->operatingMode, 0);
    // Stopping tears the off-boarding down but the deferral still runs.
    session->stopBatching();
    EXPECT_EQ(deferral.batchTimer(), nullptr);
    EXPECT_FALSE(deferral.batchedRegistration());
    EXPECT_TRUE(session->isBatching_nl());
    session->sendBatchDidFinish(-1);
    EXPECT_FALSE(session->isBatching_nl());
  });
  EXPECT_EQ(endCode(), -1);
}

TEST_F(DeferralTest, DistanceCriterionWithoutAnOdometerEndsAtOnceWithEleven) {
  GXDaemonClient* session = located();
  ASSERT_NE(session, nullptr);
  in([&] { session->startBatching(1500, GXCommonGetCurrentReferenceTime() + 600, 0); });
  EXPECT_EQ(endCode(), 11);
  in([&] {
    EXPECT_FALSE(session->isBatching_nl());
    EXPECT_FALSE(session->deferral().batchedRegistration());
  });
}

TEST_F(DeferralTest, OdometerAlarmThatIsNoLongerCurrentChangesNothing) {
  GXDaemonClient* session = located();
  ASSERT_NE(session, nullptr);
  auto stale = std::make_shared<GXOdometerAlarm>(500, nullptr);
  GXOdometerAlarm::Error failed{3, "odometer failed"};
  GXLogCapture log;
  in([&] {
    session->startBatching(kNoLimit, GXCommonGetCurrentReferenceTime() + 600, 0);
    session->stopBatching();
    session->deferral().onOdometerAlarm(stale, nullptr);
    session->deferral().onOdometerAlarm(stale, &failed);
    EXPECT_TRUE(session->isBatching_nl());
  });
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("BATCH: Odometer fired (500.0,GXOdometerAlarm(500.0)) but no longer relevant to us"));
  EXPECT_THAT(text, Not(HasSubstr("Odometer errored")));
  EXPECT_EQ(endCode(std::chrono::milliseconds(300)), -100);
}

TEST_F(DeferralTest, FixAfterTheExitTimeEndsTheRequestedDeferralAndStoppingLocationEndsItWithTwelve) {
  supportBatching();
  GXDaemonClient* session = located();
  ASSERT_NE(session, nullptr);
  auto request = batchRequest(kNoLimit, 600);
  const double now = GXCommonGetCurrentReferenceTime();
  in([&] {
    session->handleMessageBatch(request);
    ASSERT_TRUE(session->deferral().batchedRegistration());  // off-boarded
    EXPECT_EQ(session->deferral().batchedRegistration()->operatingMode, 20);
    session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(1.0, now + 1));
    EXPECT_TRUE(session->isBatching_nl());  // before the exit time
    session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(1.0, now + 700));
    EXPECT_FALSE(session->isBatching_nl());
    EXPECT_FALSE(session->deferral().batchedRegistration());
  });
  EXPECT_EQ(endCode(), -1);
  in([&] {
    session->handleMessageBatch(request);
    EXPECT_TRUE(session->isBatching_nl());
    session->stopLocation_nl();
    EXPECT_FALSE(session->isBatching_nl());
    EXPECT_EQ(session->deferral().batchTimer(), nullptr);
  });
  EXPECT_EQ(endCode(), 12);
}

TEST_F(DeferralTest, CriteriaThatAreNotPositiveEndTheRequestAtOnceAsMet) {
  supportBatching();
  GXDaemonClient* session = located();
  ASSERT_NE(session, nullptr);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    double distance, timeout;
  } cases[] = {{"no time", kNoLimit, 0}, {"time NaN", kNoLimit, nan}, {"distance NaN", nan, 600},
               {"distance negative", -1, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    in([&] {
      session->handleMessageBatch(batchRequest(c.distance, c.timeout));
      EXPECT_FALSE(session->isBatching_nl());
      EXPECT_FALSE(session->deferral().batchedRegistration());
    });
    EXPECT_EQ(endCode(), -1);
  }
}

// What the session's location state allows decides a request's answer:
// each refusal is one completion code, and a short deferral runs without
// off-boarding. A request with no time-out follows each case: it ends a
// running deferral with 15 before its own answer, so the first code heard
// is the case's; the location state refuses that one too, and only the
// criteria met leave -1.
TEST_F(DeferralTest, ARequestIsRefusedByTheSessionsLocationStateOrRunsWithoutOffBoarding) {
  supportBatching();
  const struct {
    const char* what;
    double accuracy, filter;  // accuracy < 0: no location request at all
    double odometerAge;       // < 0: no odometer reading
    double distance, timeout;
    bool runs;
    int code, then;
  } cases[] = {
      {"not updating", -1, -1, -1, kNoLimit, 600, false, 12, 12},
      {"coarse accuracy", 3000, -1, -1, kNoLimit, 600, false, 13, 13},
      {"distance filter", 10, 50, -1, kNoLimit, 600, false, 14, 14},
      {"distance without an odometer", 10, -1, -1, 500, 600, false, 11, -1},
      {"distance with a stale odometer", 10, -1, 60, 500, 600, false, 11, -1},
      {"short distance", 10, -1, 0, 50, 600, true, 15, -1},
      {"short time-out", 10, -1, 0, kNoLimit, 10, true, 15, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    ASSERT_NE(session, nullptr);
    const double now = GXCommonGetCurrentReferenceTime();
    in([&] {
      if (c.accuracy >= 0) session->handleRequestLocation(true, locationRequest(c.accuracy, c.filter));
      if (c.odometerAge >= 0) {
        GXLocationProvider_Type::NotificationData data = single(1.0, now - c.odometerAge);
        data.locationPrivate.odometer = 0;
        session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data);
      }
      session->handleMessageBatch(batchRequest(c.distance, c.timeout));
      EXPECT_EQ(session->isBatching_nl(), c.runs);
      EXPECT_FALSE(session->deferral().batchedRegistration());
      EXPECT_EQ(session->deferral().batchTimer(), nullptr);
      session->handleMessageBatch(batchRequest(kNoLimit, 0));
    });
    EXPECT_EQ(endCode(), c.code);
    EXPECT_EQ(endCode(), c.then);
  }
}

// A request while a deferral runs ends that one first (15), then is taken
// on its own terms.
TEST_F(DeferralTest, ARequestDuringADeferralEndsItWithFifteenFirst) {
  supportBatching();
  GXDaemonClient* session = located();
  ASSERT_NE(session, nullptr);
  in([&] { session->handleMessageBatch(batchRequest(kNoLimit, 600)); });
  in([&] {
    EXPECT_TRUE(session->isBatching_nl());
    session->handleMessageBatch(batchRequest(kNoLimit, 0));
    EXPECT_FALSE(session->isBatching_nl());
    EXPECT_FALSE(session->deferral().batchedRegistration());
  });
  EXPECT_EQ(endCode(), 15);
  EXPECT_EQ(endCode(), -1);
}

// Every session re-applies its authorization whenever any client's changes
// (and a when-in-use one at each move to or from the background): that
// re-registers at the level the session already holds, which is no new
// start, so the fixes batched since the deferral began still go out whole.
TEST_F(DeferralTest, AReappliedAuthorizationDuringADeferralKeepsItsBatchWhole) {
  supportBatching();
  GXDaemonClient* session = located();
  ASSERT_NE(session, nullptr);
  const double start = GXCommonGetCurrentReferenceTime();
  // The location controller may tell it "unavailable" at any time, which
  // ends the deferral (11) but not its delivery: what is checked is the batch.
  in([&] { session->handleMessageBatch(batchRequest(kNoLimit, 600)); });
  clock_.advance(60);
  in([&] { session->handleAuthorizationStatusChange(); });
  clock_.advance(60);
  GXLocationProvider_Type::NotificationData data = single(40.0, start + 120);
  data.batchedLocations = std::make_shared<GXBatchedLocations>(3);
  data.batchedLocations->locations()[0] = fix(38.0, start + 10);
  data.batchedLocations->locations()[1] = fix(39.0, start + 70);
  data.batchedLocations->locations()[2] = fix(40.0, start + 120);
  in([&] { session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data); });
  MessagePtr m = next("kGXConnectionMessageLocation");
  ASSERT_TRUE(m);
  int count = 0;
  std::vector<GXClientLocation> got = records(m, count);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(got.front().coordinate.latitude, 38.0);
}

}  // namespace
