// Location subscriptions and delivery of a session, over a real channel: a
// GXConnectionServer in the client manager's silo makes the sessions, a
// GXConnectionClient in this process receives what they send. Entitlements
// come from a real registry file for this process's uid and executable.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Core/GXClientManager.h"
#include "geofixd/Daemon/Core/GXClientManagerAdapter.h"
#include "geofixd/Daemon/Core/GXConnection.h"
#include "geofixd/Daemon/Core/GXConnectionClient.h"
#include "geofixd/Daemon/Core/GXConnectionMessage.h"
#include "geofixd/Daemon/Core/GXConnectionServer.h"
#include "geofixd/Daemon/Core/GXDaemonClient.h"
#include "geofixd/Daemon/Core/testing/GXChannelTestSupport.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXNotifierData.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Providers/Location/GXLocationProvider_Type.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/entitlements/Entitlements.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/power/PowerRegistry.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"

#include "geofixd/Daemon/Core/testing/GXSessionTest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Notification = GXLocationProvider_Type::Notification;
using plat::Value;
using plat::ValueRef;

// Nothing reads this pointer. The variable is there so that its initializer runs during static
// initialization, ahead of the tests, which is why it is marked as possibly unused.
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

constexpr const char* kLocation = "kGXConnectionMessageLocation";

// Adds to the session fixture its own service name and a way to keep several sessions side by
// side. The tests change the session inside in(), read its state through ask(), and take what the
// client received from inbox_ through next(), so inbox_ decides whose messages a test sees.
class DeliveryTest : public GXSessionTest {
 protected:
  const char* service() const override { return "com.zarvo.geofixd.delivery-test"; }

  // A session kept beside the fixture's next ones, with its own client and
  // inbox; connected while the daemon's ForceMapMatching is `forced`.
  struct KeptSession {
    GXDaemonClient* session = nullptr;
    // Held here because the fixture has a single client_ slot, which the next connect() needs for
    // itself.
    std::unique_ptr<GXConnectionClient> client;
    std::shared_ptr<GXTestInbox<MessagePtr>> inbox;
  };
  // The setting is on only around connect(), so a session takes its ForceMapMatching value from
  // the moment it was made and keeps it after the setting has changed.
  KeptSession connectKept(bool forced) {
    KeptSession kept;
    if (forced) {
      EXPECT_TRUE(GXDaemonSettings::instance()->set("ForceMapMatching", true));
    }
    kept.session = connect(kGXClientRegistrationResultAllowedAlways);
    // Put back at once, so that the sessions a test connects afterwards start with the setting
    // off.
    if (forced) {
      EXPECT_TRUE(GXDaemonSettings::instance()->set("ForceMapMatching", false));
    }
    // The client is moved out and leaves client_ empty, while the inbox is shared: inbox_ goes on
    // pointing at this session's messages until something replaces it.
    kept.client = std::move(client_);
    kept.inbox = inbox_;
    return kept;
  }
};

// The three name sets are checked side by side because they overlap. An always-delivered name
// holds no transaction, while kGXConnectionMessageInUseAssertion is a motion message and holds one
// as well.
TEST(DaemonClientSubscriptionSets, AlwaysDeliveredTransactionAndMotionNames) {
  struct Case {
    const char* name;
    bool always, transaction, motion;
  };
  // Location and WakeClient are in none of the sets, though a subscription to either is recorded
  // like the others. The location transaction is made when location starts, not when the
  // subscription is recorded.
  const Case cases[] = {
      {"kGXConnectionMessageAuthorizationStatus", true, false, false},
      {"kGXConnectionMessageSignificantLocationVisit", true, false, false},
      {"kGXConnectionMessageLocation", false, false, false},
      {"kGXConnectionMessageWakeClient", false, false, false},
      {"kGXConnectionMessageHeading", false, true, false},
      {"kGXConnectionMessageMotionActivityUpdate", false, false, true},
      {"kGXConnectionMessageInUseAssertion", false, true, true},
      {"kGXConnectionMessageMotionState", false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GXDaemonClient::isAlwaysDeliveredMessage(c.name), c.always) << c.name;
    EXPECT_EQ(GXDaemonClient::holdsTransactionWhileSubscribed(c.name), c.transaction) << c.name;
    EXPECT_EQ(GXDaemonClient::isMotionMessage(c.name), c.motion) << c.name;
  }
}

// Checks the pure heading arithmetic without a session. From 10 to 350 the plain difference is
// 340, more than half a circle, so the distance is 10 + (360 - 350) = 20 degrees, and the filter
// compares against that.
TEST(DaemonClientHeadingFilter, ShortestAngleAgainstTheFilter) {
  struct Case {
    double last, next, filter;
    bool sent;
  };
  // The last row stands on the edge of the wrap rule: 180 is not greater than 180, so the plain
  // difference is used and passes a filter of 179.
  const Case cases[] = {
      {10, 12, 5, false},   // 2 degrees under a 5 degree filter
      {10, 350, 15, true},  // across north: 20 degrees
      {350, 10, 25, false},
      {10, 15, 5, true},    // exactly the filter passes
      {-1, 12, 5, true},    // no heading sent yet
      {10, 12, -1, true},   // no filter
      {0, 180, 179, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GXDaemonClient::headingPassesFilter(c.last, c.next, c.filter), c.sent)
        << c.last << " -> " << c.next << " / " << c.filter;
  }
  EXPECT_DOUBLE_EQ(GXDaemonClient::headingDistance(10, 350), 20);
}

// Separates two answers of modifySubscription: what it returns, which says whether the verdict
// lets the request be served, and what it records, which is the same for each verdict.
TEST_F(DeliveryTest, SubscriptionsAreRecordedWhateverTheVerdictAndServedByIt) {
  struct Case {
    int32_t result;
    bool served;
  };
  // AllowedWhenInUse does not cover the background type of an invisible session either, but only
  // the denied and blacklisted verdicts make modifySubscription return false.
  const Case cases[] = {
      {kGXClientRegistrationResultAllowedAlways, true},
      {kGXClientRegistrationResultAllowedWhenInUse, true},
      {kGXClientRegistrationResultFailedUserDenied, false},  // invisible: not asked again
      {kGXClientRegistrationResultFailedBlacklisted, false},
  };
  for (const Case& c : cases) {
    GXDaemonClient* session = connect(c.result);
    ASSERT_NE(session, nullptr);
    char prefix[64];
    // Builds the start of the name that the session gives its transactions, from the same pointer.
    // With a 14-character pointer the whole "GXDC.<session>.Heading" has 27 characters, under the
    // limit of 46, so nothing is cut and the names can be compared whole.
    std::snprintf(prefix, sizeof prefix, "GXDC.%p.", static_cast<void*>(session));
    in([&] {
      EXPECT_EQ(session->modifySubscription(kLocation, true), c.served) << c.result;
      // A heading needs no authorization type, so the mask test in modifySubscription passes with
      // type 0 and the result is true even for a denied session.
      EXPECT_TRUE(session->modifySubscription("kGXConnectionMessageHeading", true));
      EXPECT_TRUE(session->isSubscribed(kLocation));
      EXPECT_TRUE(transactionHeld(std::string(prefix) + "Heading"));
      // No location transaction is expected, because modifySubscription alone does not start
      // location; startLocation_nl creates that transaction under the name of its level.
      EXPECT_FALSE(transactionHeld(std::string(prefix) + "Location"));
      // Invisible: locations need the background type; headings need none.
      EXPECT_EQ(session->getSubscriptionAuthorizationMask(), 32u);
      EXPECT_TRUE(session->modifySubscription(kLocation, false));
      // On unsubscribing the mask is rebuilt from the subscriptions that remain. Only the heading
      // is left here, and it adds no bits, so the result is 0.
      EXPECT_EQ(session->getSubscriptionAuthorizationMask(), 0u);
      EXPECT_FALSE(session->isSubscribed(kLocation));
      EXPECT_TRUE(session->modifySubscription("kGXConnectionMessageHeading", false));
      // The transaction lives in the subscription's map entry, so erasing the entry is what ends
      // it.
      EXPECT_FALSE(transactionHeld(std::string(prefix) + "Heading"));
    });
  }
}

// Walks one session through the accuracy bands and the special values, and checks for each what
// hangs on the level: the registration, the transaction, the metric session and the error line.
TEST_F(DeliveryTest, DesiredAccuracyChoosesTheLevelAndSpectatorValuesNeedTheEntitlement) {
  struct Case {
    double accuracy;
    bool entitled;
    int32_t level;
    const char* error;
  };
  // The upper bounds are exclusive: 99.9 is still the finest level and 100 is the next one. Level
  // -1 means registered nowhere. Without the entitlement each value from 6378135 up is "too high",
  // even one that has a level. With it, a value that matches none of the special ones, such as
  // 1e9, gets the other error.
  const Case cases[] = {
      {-1, false, GXLocationProvider_Type::kNotificationLocation, nullptr},
      {99.9, false, GXLocationProvider_Type::kNotificationLocation, nullptr},
      {100, false, GXLocationProvider_Type::kNotificationLocationFine, nullptr},
      {999.9, false, GXLocationProvider_Type::kNotificationLocationFine, nullptr},
      {1000, false, GXLocationProvider_Type::kNotificationLocationCoarse, nullptr},
      {6378134.9, false, GXLocationProvider_Type::kNotificationLocationCoarse, nullptr},
      {6378135, false, -1, "desiredAccuracy is too high"},
      {2147483647, false, -1, "desiredAccuracy is too high"},
      {2147483646, true, GXLocationProvider_Type::kNotificationLocationBystander, nullptr},
      {2147483647, true, GXLocationProvider_Type::kNotificationLocationLeech, nullptr},
      {2147483645, true, GXLocationProvider_Type::kNotificationWifiLocationBatched, nullptr},
      {2147483644, true, GXLocationProvider_Type::kNotificationWifiLocationBatched, nullptr},
      {1e9, true, -1, "the planets don't align"},
  };
  for (bool entitled : {false, true}) {
    // Granted before connect(), so that the session of this pass is made with the entitlement in
    // place; the first pass runs without it.
    if (entitled) grant({{"com.zarvo.geofixd.spectator", true}});
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    ASSERT_NE(session, nullptr);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "GXDC.%p.", static_cast<void*>(session));
    const std::string prefix = buffer;
    for (const Case& c : cases) {
      if (c.entitled != entitled) continue;
      // A new capture for each row keeps the log checks to the lines of this one request.
      GXLogCapture log;
      // The rows go to the same session in turn, so each request also has to clear away what the
      // level of the row before had set up.
      in([&] { session->handleRequestLocation(true, locationRequest(c.accuracy)); });
      EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }), c.level) << c.accuracy;
      // Active levels keep the daemon's transaction; passive and refused ones hold none.
      bool anyHeld = false;
      for (const char* level : {"Location", "LocationFine", "LocationCoarse"}) {
        const bool held = transactionHeld(prefix + level);
        anyHeld = anyHeld || held;
        // The range check stands first in the chain, so toString() is not asked about level -1.
        EXPECT_EQ(held, c.level >= 0 && c.level <= 2 &&
                            std::string(level) == GXLocationProvider_Type::toString(static_cast<Notification>(c.level)))
            << c.accuracy << " " << level;
      }
      if (c.level < 0 || c.level > 2) {
        EXPECT_FALSE(anyHeld) << c.accuracy;
      }
      const std::string text = log.text();
      // The session statistics follow the active levels only.
      EXPECT_EQ(text.find("starting metric session (LocationUpdateSession)") != std::string::npos,
                c.level >= 0 && c.level <= 2)
          << c.accuracy;
      if (c.error) {
        EXPECT_THAT(text, HasSubstr(std::string("Not registering for location updates for ") +
                                    ask([&] { return session->getClientName().description(); }) + "; " + c.error))
            << c.accuracy;
      } else {
        EXPECT_THAT(text, Not(HasSubstr("Not registering for location updates"))) << c.accuracy;
      }
    }
    // Stopping leaves the session registered nowhere.
    GXNameValuePair stop;
    // The empty info is enough, since an unsubscribe request does not read its options.
    in([&] { session->handleRequestLocation(false, stop); });
    EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }), -1);
  }
}

// Follows fixes from the provider's notification to the client's payload, then checks the batch
// rule, the unavailable message and the statistics that go out at the end.
TEST_F(DeliveryTest, FixesTravelAsRecordsAndOnlyBatchesFromThisStartAreSentWhole) {
  // The statistics take only fixes within 3 s of the session's clock: held
  // still, it keeps the fixes of now in that window however long a loaded
  // machine takes between them.
  plat::ManualClock clock;
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  in([&] { session->handleRequestLocation(true, locationRequest(10)); });
  EXPECT_FALSE(ask([&] { return session->hasReceivedLocation(); }));
  const double now = GXCommonGetCurrentReferenceTime();
  // An hour-old fix reaches the client but says nothing to the statistics.
  GXLocationProvider_Type::NotificationData old = single(36.0, now - 3600);
  // Better than the 5 m of the other fixes on purpose: if the statistics took this old fix, the
  // achieved accuracy at the end would read 1.00 instead of 5.00.
  old.location.horizontalAccuracy = 1;
  in([&] { session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, old); });
  // Also takes the old fix out of the inbox, so that the next read gets the fix sent after it.
  ASSERT_TRUE(next(kLocation));

  GXLocationProvider_Type::NotificationData one = single(37.5, now);
  one.locationPrivate.isFitnessMatch = false;
  in([&] { session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, one); });
  MessagePtr m = next(kLocation);
  ASSERT_TRUE(m);
  int count = 0;
  std::vector<GXClientLocation> got = records(m, count);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(got[0].coordinate.latitude, 37.5);
  EXPECT_EQ(got[0].timestamp, now);
  GXNameValuePair payload;
  ASSERT_TRUE(m->getNameValuePair(payload));
  // Both start as the opposite of what is expected, so the checks fail if the payload does not
  // write them.
  bool fitness = true, force = true;
  EXPECT_TRUE(payload.get("IsFitnessMatch", fitness, -1));
  EXPECT_FALSE(fitness);
  EXPECT_TRUE(payload.get("ForceMapMatching", force, -1));
  EXPECT_FALSE(force);
  // The companion records are added only for a session with match info enabled, which this one is
  // not.
  EXPECT_FALSE(payload.hasKey("LocationsPrivate"));
  EXPECT_TRUE(ask([&] { return session->hasReceivedLocation(); }));

  // A batch from after the start goes whole; one that begins before it gives
  // only the notification's own fix.
  struct Case {
    double firstTime;
    bool reduction;
    size_t expected;
  };
  // The batch holds fixes at latitudes 38 and 39, the notification's own fix is at 40. The first
  // row gives two records starting at 38. The second begins an hour before the start of delivery,
  // and the third asks for reduced accuracy, so both give the single fix at 40.
  const Case cases[] = {{now + 1, false, 2}, {now - 3600, false, 1}, {now + 1, true, 1}};
  for (const Case& c : cases) {
    // The new request has the same accuracy and so the same level, which leaves the start time of
    // delivery alone. The batch is still newer than the start, and only the reduction can keep it
    // from going whole.
    if (c.reduction) in([&] { session->handleRequestLocation(true, locationRequest(10, -1, true)); });
    // Two seconds ahead of the held clock is inside the 3 s window, so these fixes count for the
    // statistics too.
    GXLocationProvider_Type::NotificationData data = single(40.0, now + 2);
    data.batchedLocations = std::make_shared<GXBatchedLocations>(2);
    data.batchedLocations->locations()[0] = fix(38.0, c.firstTime);
    data.batchedLocations->locations()[1] = fix(39.0, now + 2);
    // Sent as the fine level although the session is registered at the finest one: delivery treats
    // the location levels alike and does not compare them with its own registration.
    in([&] { session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocationFine, data); });
    m = next(kLocation);
    ASSERT_TRUE(m);
    got = records(m, count);
    ASSERT_EQ(got.size(), c.expected);
    EXPECT_EQ(count, static_cast<int>(c.expected));
    EXPECT_EQ(got.front().coordinate.latitude, c.expected == 2 ? 38.0 : 40.0);
  }

  in([&] {
    session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocationUnavailable,
                                    GXLocationProvider_Type::NotificationData());
  });
  // Gets through because a location request subscribes to the unavailable message along with the
  // fixes.
  EXPECT_TRUE(next("kGXConnectionMessageLocationUnavailable"));

  // Unsubscribed: the statistics go out (the best accuracy of the fixes of
  // now, the two fixes of the one batch sent whole), and a late fix is not
  // interesting to the client any more.
  GXNameValuePair stop;
  {
    GXLogCapture capture;
    in([&] { session->handleRequestLocation(false, stop); });
    const std::string statistics = capture.text();
    EXPECT_THAT(statistics, HasSubstr("achievedAccuracy,5.00,"));
    // Only the first batch counted as deferred. The other two went out as one fix each, and a
    // single fix adds nothing to this total.
    EXPECT_THAT(statistics, HasSubstr("deferredLocations,2,"));
  }
  EXPECT_FALSE(ask([&] { return session->hasReceivedLocation(); }));
  GXLogCapture log;
  // The message is still built for a session without a subscription; the outbox is told that it is
  // not subscribed and drops it with this log line.
  in([&] { session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, one); });
  EXPECT_THAT(log.text(), HasSubstr("is not interested in kGXConnectionMessageLocation\n"));
  // That nothing arrives can only be shown by waiting, here for 200 ms.
  EXPECT_FALSE(next(kLocation, std::chrono::milliseconds(200)));
}

// One publication is archived once for sessions whose payload is the same;
// a session whose own settings change the payload never gets another's.
TEST_F(DeliveryTest, SharedEncodingKeepsEachSessionsOwnFields) {
  KeptSession plainSession = connectKept(false);
  GXDaemonClient* plain = plainSession.session;
  ASSERT_NE(plain, nullptr);
  const auto plainInbox = plainSession.inbox;
  KeptSession forcedSession = connectKept(true);
  GXDaemonClient* forced = forcedSession.session;
  ASSERT_NE(forced, nullptr);
  const auto forcedInbox = forcedSession.inbox;
  // Both ask for the same accuracy, so the payloads of one fix differ only in ForceMapMatching.
  in([&] {
    plain->handleRequestLocation(true, locationRequest(10));
    forced->handleRequestLocation(true, locationRequest(10));
  });
  const double now = GXCommonGetCurrentReferenceTime();
  // Points the fixture at one session's inbox before reading, because next() looks only at inbox_.
  // The flag starts false, so for the forced session a payload without it fails the caller's
  // check.
  auto forceOf = [&](const std::shared_ptr<GXTestInbox<MessagePtr>>& inbox) {
    inbox_ = inbox;
    MessagePtr m = next(kLocation);
    EXPECT_TRUE(m);
    GXNameValuePair payload;
    bool force = false;
    if (m && m->getNameValuePair(payload)) {
      EXPECT_TRUE(payload.get("ForceMapMatching", force, -1));
    }
    return force;
  };
  for (double latitude : {37.5, 37.6}) {
    const GXLocationProvider_Type::NotificationData data = single(latitude, now);
    // The forced session comes between two sends of the plain one, so the plain message must be
    // found again after another with nearly the same bytes was stored. These calls carry no
    // publication and so exercise only the cache keyed by payload bytes.
    in([&] {
      plain->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data);
      forced->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data);
      plain->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, data);
    });
    EXPECT_FALSE(forceOf(plainInbox));
    EXPECT_TRUE(forceOf(forcedInbox));
    EXPECT_FALSE(forceOf(plainInbox));
  }
}

// The sessions of one publication share the message the first of them
// built, each with its own settings; a later publication, whose shared data
// may take the earlier one's place in memory, is never taken for it.
TEST_F(DeliveryTest, APublicationIsSharedByItsSessionsAndNeverTakenForALaterOne) {
  // Three sessions take the same publications: one plain, one with forced map matching and one
  // with reduced accuracy. The first two may share by settings, the last must build its own
  // message.
  KeptSession plainSession = connectKept(false);
  GXDaemonClient* plain = plainSession.session;
  ASSERT_NE(plain, nullptr);
  const auto plainInbox = plainSession.inbox;
  KeptSession forcedSession = connectKept(true);
  GXDaemonClient* forced = forcedSession.session;
  ASSERT_NE(forced, nullptr);
  const auto forcedInbox = forcedSession.inbox;
  GXDaemonClient* reduced = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(reduced, nullptr);
  auto reducedInbox = inbox_;
  in([&] {
    plain->handleRequestLocation(true, locationRequest(10));
    forced->handleRequestLocation(true, locationRequest(10));
    reduced->handleRequestLocation(true, locationRequest(10, -1, true));
  });
  struct Reading {
    double latitude = 0;
    double accuracy = 0;
    bool force = false;
  };
  // Reads one message of the given inbox and decodes it. Without a message the zero reading is
  // returned, and the caller's latitude check fails as well.
  auto read = [&](const std::shared_ptr<GXTestInbox<MessagePtr>>& inbox) {
    inbox_ = inbox;
    Reading r;
    MessagePtr m = next(kLocation);
    EXPECT_TRUE(m);
    if (!m) return r;
    int count = 0;
    const std::vector<GXClientLocation> got = records(m, count);
    EXPECT_EQ(got.size(), 1u);
    if (!got.empty()) {
      r.latitude = got[0].coordinate.latitude;
      r.accuracy = got[0].horizontalAccuracy;
    }
    GXNameValuePair payload;
    EXPECT_TRUE(m->getNameValuePair(payload) && payload.get("ForceMapMatching", r.force, -1));
    return r;
  };
  const double now = GXCommonGetCurrentReferenceTime();
  // Each publication's copy of its data takes the memory of the one before,
  // as the allocator may give it.
  using Data = GXLocationProvider_Type::NotificationData;
  // Raw memory for a single object, used again in each round, so that each publication's data has
  // the same address as the one before.
  alignas(Data) unsigned char storage[sizeof(Data)];
  for (double latitude : {37.5, 37.6, 37.7}) {
    Data* copy = new (storage) Data(single(latitude, now));
    // The release function only runs the destructor, since the memory is the array above and is
    // not the heap's to free.
    auto publication = GXNotifierData::create(copy, [copy] { copy->~Data(); });
    // The plain session comes first and last, so its second message has to be found after the
    // forced session stored its own. Each round stores two messages and there are four slots, so
    // the third round overwrites those of the first.
    in([&] {
      plain->onLocationPublication(GXLocationProvider_Type::kNotificationLocation, publication);
      forced->onLocationPublication(GXLocationProvider_Type::kNotificationLocation, publication);
      reduced->onLocationPublication(GXLocationProvider_Type::kNotificationLocation, publication);
      plain->onLocationPublication(GXLocationProvider_Type::kNotificationLocation, publication);
    });
    // Drops the test's reference before the next round constructs a new object on the same
    // storage. The cache of recent publications holds only a weak reference and does not keep the
    // data alive.
    publication.reset();
    // Two reads, because the publication was given to the plain session twice.
    for (int i = 0; i < 2; ++i) {
      const Reading p = read(plainInbox);
      EXPECT_EQ(p.latitude, latitude);
      EXPECT_FALSE(p.force);
    }
    const Reading f = read(forcedInbox);
    EXPECT_EQ(f.latitude, latitude);
    EXPECT_TRUE(f.force);
    // Its own reduced fix, not the others' message.
    const Reading r = read(reducedInbox);
    // The other sessions' fix has an accuracy of 5 m, so a larger value shows that this one went
    // through the reduction.
    EXPECT_GT(r.accuracy, 5.0);
    EXPECT_FALSE(r.force);
  }
  plainSession.client.reset();
  forcedSession.client.reset();
}

// Checks that fixes arriving before the session is authorized wait in order, go out on the
// verdict, and are dropped instead if the subscription has ended by then.
TEST_F(DeliveryTest, HeldBackFixesGoOutInOrderOnceAuthorized) {
  // WhenInUse and invisible: nothing is authorized yet.
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedWhenInUse);
  ASSERT_NE(session, nullptr);
  GXLogCapture log;
  // The subscription is recorded though location cannot start, and that record is what makes the
  // outbox hold the fixes rather than drop them.
  in([&] {
    session->handleRequestLocation(true, locationRequest(10));
    for (double latitude : {1.0, 2.0, 3.0}) {
      session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(latitude, 1000));
    }
  });
  EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }), -1);
  EXPECT_EQ(ask([&] { return session->pendingMessageCount(); }), 3u);
  EXPECT_FALSE(next(kLocation, std::chrono::milliseconds(200)));

  // The verdict alone must release the held fixes; no new request or fix follows it.
  in([&] { session->setRegistrationResult(kGXClientRegistrationResultAllowedAlways); });
  for (double latitude : {1.0, 2.0, 3.0}) {
    MessagePtr m = next(kLocation);
    ASSERT_TRUE(m);
    int count = 0;
    std::vector<GXClientLocation> got = records(m, count);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].coordinate.latitude, latitude);
  }
  EXPECT_EQ(ask([&] { return session->pendingMessageCount(); }), 0u);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("not authorized for location; not starting yet\n"));
  EXPECT_THAT(text, HasSubstr("client authorized; sending out cached message kGXConnectionMessageLocation\n"));

  // A held fix whose subscription ended by the time of the verdict is dropped.
  in([&] {
    // Takes the authorization away again, so that the next fix is held, and then ends the
    // subscription while it waits.
    session->setRegistrationResult(kGXClientRegistrationResultAllowedWhenInUse);
    session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(4.0, 1000));
    session->handleRequestLocation(false, GXNameValuePair());
  });
  // Opened after the fix was held, so that it sees only what the verdict does.
  GXLogCapture later;
  in([&] { session->setRegistrationResult(kGXClientRegistrationResultAllowedAlways); });
  EXPECT_THAT(later.text(), HasSubstr("no longer interested in cached message kGXConnectionMessageLocation"));
  EXPECT_FALSE(next(kLocation, std::chrono::milliseconds(200)));
}

// Fixes held back while the client was not authorized (as those of a
// publication already on its way when location stopped) are not sent once
// the client has been refused, nor are those that reach it while refused: a
// later verdict that allows it again starts delivery afresh, without them.
TEST_F(DeliveryTest, FixesHeldBackBeforeARefusalAreNeverSent) {
  for (int32_t refusal : {kGXClientRegistrationResultFailedUserDenied, kGXClientRegistrationResultFailedBlacklisted,
                          kGXClientRegistrationResultFailedUnavailable}) {
    // A new session for each refusal, so that nothing held for the one before can mix in.
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedWhenInUse);
    ASSERT_NE(session, nullptr);
    in([&] {
      session->handleRequestLocation(true, locationRequest(10));
      session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(1.0, 1000));
    });
    ASSERT_EQ(ask([&] { return session->pendingMessageCount(); }), 1u) << refusal;
    in([&] { session->setRegistrationResult(refusal); });
    // All three verdicts empty the queue, the unavailable one too; they differ only in what
    // happens to a fix that arrives afterwards.
    EXPECT_EQ(ask([&] { return session->pendingMessageCount(); }), 0u) << refusal;
    // A fix of a publication that was on its way reaches a refused session
    // after its location stopped; one of an undecided session waits.
    in([&] { session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(2.0, 1000)); });
    // Unavailable leaves the session undecided, so the second fix waits. The denial that follows
    // has to drop it, and from there the three cases run alike.
    if (refusal == kGXClientRegistrationResultFailedUnavailable) {
      EXPECT_EQ(ask([&] { return session->pendingMessageCount(); }), 1u) << refusal;
      in([&] { session->setRegistrationResult(kGXClientRegistrationResultFailedUserDenied); });
    }
    EXPECT_EQ(ask([&] { return session->pendingMessageCount(); }), 0u) << refusal;
    in([&] { session->setRegistrationResult(kGXClientRegistrationResultAllowedAlways); });
    // The subscription was recorded before the refusal and survives it, so the allowing verdict
    // starts location without a new request.
    EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }),
              GXLocationProvider_Type::kNotificationLocation)
        << refusal;
    // Neither the fix held before the refusal nor the one that came during it may show up.
    EXPECT_FALSE(next(kLocation, std::chrono::milliseconds(200))) << refusal;
  }
}

TEST_F(DeliveryTest, DeniedSubscriberIsToldOnceTheVerdictIsAppliedAndGetsNoFix) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultFailedUserDenied);
  ASSERT_NE(session, nullptr);
  in([&] {
    session->handleRequestLocation(true, locationRequest(10));
    // The refused request returns before it tries to start location. Calling the start directly,
    // as happens when a verdict is applied, is what sends the client its error.
    session->startLocation_nl();
    session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocation, single(1.0, 1000));
  });
  EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }), -1);
  MessagePtr error = next("kGXConnectionMessageError");
  ASSERT_TRUE(error);
  GXNameValuePair payload;
  ASSERT_TRUE(error->getNameValuePair(payload));
  // Starts at 0, so the expected 1 has to come from the payload.
  long long code = 0;
  EXPECT_TRUE(payload.get("kGXConnectionMessageErrorKey", code, -1));
  EXPECT_EQ(code, 1);
  EXPECT_FALSE(next(kLocation, std::chrono::milliseconds(200)));
}

TEST_F(DeliveryTest, SpectatorSpectatesWhileFixesComeAndStopsAfterTheLast) {
  grant({{"com.zarvo.geofixd.spectator", true}});
  // In place before the session, whose spectating timer is driven by this clock.
  plat::ManualClock clock;
  // Sets the value for the whole process, not only for this session.
  GXDaemonClient::setSpectatingTimeout(0.3);
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  in([&] { session->handleRequestLocation(true, locationRequest(2147483647)); });
  ASSERT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }), GXLocationProvider_Type::kNotificationLocationLeech);
  GXLogCapture log;
  // Six fixes 0.1 s apart span more than the 0.3 s timeout. The session still spectates at the
  // last one only because each fix sets the timer again.
  for (int i = 0; i < 6; ++i) {
    in([&] {
      session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocationLeech, single(1.0 + i, 1000));
    });
    EXPECT_TRUE(ask([&] { return session->isActivelySpectating(); })) << i;
    clock.advance(0.1);
  }
  // With the 0.1 s advanced after the last fix this makes 0.4 s without one, past the timeout.
  clock.advance(0.3);
  // Polled, since the timer's handler runs in the session's silo and need not be done when
  // advance() returns.
  EXPECT_TRUE(GXTestRunLoopUntil([&] { return !ask([&] { return session->isActivelySpectating(); }); }));
  const std::string text = log.text();
  const std::string name = ask([&] { return session->getClientName().description(); });
  auto occurrences = [&](const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  };
  // One start and one stop for the whole run: fixes that come while the session already spectates
  // must not log another start.
  EXPECT_EQ(occurrences(name + " started actively spectating\n"), 1u);
  EXPECT_EQ(occurrences(name + " stopped actively spectating\n"), 1u);
}

// Only the "active" Wi-Fi batch value asks the Wi-Fi service for background
// scanning: a move to the "opportunistic" one, at the same level, ends it.
TEST_F(DeliveryTest, OnlyTheActiveWifiBatchValueKeepsBackgroundScanning) {
  ASSERT_TRUE(GXServiceVendor::ensureServiceIsRunning("GXWifiService"));
  // Counts the clients registered for the scan cache. It gives -1 when the service does not
  // answer, which the check below tells apart from no clients.
  auto scanners = [] {
    int count = -1;
    GXWifiService::doSync([&](GXWifiService* s) {
      const GXWifiService_Type::Notification cache = GXWifiService_Type::kNotificationScanCache;
      if (s) count = s->countClientsForNotifications(&cache, 1);
    });
    return count;
  };
  // The counts below are compared with this one, so registrations that others hold do not matter.
  const int before = scanners();
  ASSERT_GE(before, 0);
  grant({{"com.zarvo.geofixd.spectator", true}});
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  // One session goes through the steps in turn. The second keeps the batched level, so the scan
  // registration has to be ended by itself; the last leaves that level, which ends it on another
  // path.
  const struct {
    double accuracy;
    int scanning;
  } steps[] = {{2147483644, 1}, {2147483645, 0}, {2147483644, 1}, {10, 0}};
  for (const auto& step : steps) {
    in([&] { session->handleRequestLocation(true, locationRequest(step.accuracy)); });
    // Waited for, since the registration may reach the service some time after the request
    // returns.
    EXPECT_TRUE(plat::testing::eventually([&] { return scanners() == before + step.scanning; }))
        << step.accuracy << ": " << scanners() - before;
  }
}

TEST_F(DeliveryTest, VehicleSpeedNeedsTheEntitlementAndTravelsAsTwoDoubles) {
  for (bool entitled : {false, true}) {
    if (entitled) grant({{"com.zarvo.geofixd.vehicle_data", true}});
    GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
    ASSERT_NE(session, nullptr);
    in([&] { session->handleRequestVehicleSpeed(true, GXNameValuePair()); });
    // Without the entitlement the request leaves nothing behind, not even a recorded subscription.
    EXPECT_EQ(ask([&] { return session->isSubscribed("kGXConnectionMessageVehicleSpeed"); }), entitled);
    if (!entitled) continue;
    GXLocationProvider_Type::NotificationData data;
    data.vehicleSpeed = {12.5, 1000.25};
    in([&] { session->onLocationNotification(0, GXLocationProvider_Type::kNotificationVehicleSpeed, data); });
    MessagePtr m = next("kGXConnectionMessageVehicleSpeed");
    ASSERT_TRUE(m);
    GXNameValuePair payload;
    ASSERT_TRUE(m->getNameValuePair(payload));
    const char* bytes = nullptr;
    unsigned int length = 0;
    ASSERT_TRUE(payload.get("kGXConnectionMessageVehicleSpeedKey", bytes, length, -1));
    ASSERT_EQ(length, 16u);
    // Two little-endian doubles: speed, then its time.
    const uint8_t expected[16] = {0, 0, 0, 0, 0, 0, 0x29, 0x40, 0, 0, 0, 0, 0, 0x42, 0x8f, 0x40};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
  }
}

// A session that gets regular locations has no use for the coarse change message, so the same call
// is silent during the location subscription and sends after it.
TEST_F(DeliveryTest, SignificantChangeIsNotSentWhileRegularLocationsFlow) {
  GXDaemonClient* session = connect(kGXClientRegistrationResultAllowedAlways);
  ASSERT_NE(session, nullptr);
  const char* kChange = "kGXConnectionMessageSignificantLocationChange";
  GXLogCapture log;
  in([&] {
    // Subscribed directly, because the request handler for significant changes records nothing on
    // this platform.
    session->modifySubscription(kChange, true);
    session->handleRequestLocation(true, locationRequest(10));
    session->sendSignificantLocationChange(single(5.0, 1000));
  });
  EXPECT_THAT(log.text(), HasSubstr("of significant location change because regular location updates are enabled\n"));
  // The first change, at latitude 5, must stay out. The one read at the end has latitude 6, so it
  // cannot be the first arriving late.
  EXPECT_FALSE(next(kChange, std::chrono::milliseconds(200)));
  in([&] {
    session->handleRequestLocation(false, GXNameValuePair());
    session->sendSignificantLocationChange(single(6.0, 1000));
  });
  MessagePtr m = next(kChange);
  ASSERT_TRUE(m);
  int count = 0;
  std::vector<GXClientLocation> got = records(m, count);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].coordinate.latitude, 6.0);
}

}  // namespace

// A subscription refused by the verdict is still recorded and starts once
// the client is allowed: at the accuracy it asked for and reduced as it
// asked, not at the best accuracy with precise fixes.
TEST_F(DeliveryTest, ARefusedSubscriptionStartsAsAskedOnceAllowed) {
  for (int32_t refused : {kGXClientRegistrationResultFailedUserDenied, kGXClientRegistrationResultFailedBlacklisted}) {
    GXDaemonClient* session = connect(refused);
    ASSERT_NE(session, nullptr);
    // An accuracy of 3000 lies between 1000 and 6378135 and so selects the coarse level, which the
    // checks below can tell from the finest level that an empty request would give.
    in([&] { session->handleRequestLocation(true, locationRequest(3000, -1, true)); });
    EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }), -1) << refused;

    in([&] { session->setRegistrationResult(kGXClientRegistrationResultAllowedAlways); });
    EXPECT_EQ(ask([&] { return session->getRegisteredLocationNotification(); }),
              GXLocationProvider_Type::kNotificationLocationCoarse)
        << refused;
    in([&] {
      session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocationCoarse,
                                      single(37.123456, GXCommonGetCurrentReferenceTime()));
    });
    MessagePtr m = next(kLocation);
    ASSERT_TRUE(m) << refused;
    int count = 0;
    const std::vector<GXClientLocation> got = records(m, count);
    ASSERT_EQ(got.size(), 1u);
    // The precise latitude must not come through, and the accuracy must be worse than the 5 m the
    // fix was made with; together they show that the reduction survived the refusal.
    EXPECT_NE(got[0].coordinate.latitude, 37.123456) << refused;
    EXPECT_GT(got[0].horizontalAccuracy, 5.0) << refused;
    // The location subscription carries its unavailability messages too.
    in([&] {
      session->onLocationNotification(0, GXLocationProvider_Type::kNotificationLocationUnavailable,
                                      GXLocationProvider_Type::NotificationData());
    });
    EXPECT_TRUE(next("kGXConnectionMessageLocationUnavailable")) << refused;
  }
}
