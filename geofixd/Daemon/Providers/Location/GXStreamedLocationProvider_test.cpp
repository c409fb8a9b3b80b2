// A watch and a companion in one process over the loopback link: the watch's
// streamed provider asks for the finest level its subscribers want, the
// companion's fixes arrive whole and are published, and what the link hands
// over malformed is refused with an error record.
#include "geofixd/Daemon/Providers/Location/GXStreamedLocationProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXLocationRecordBytes.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/Eventually.h"

using namespace GXLocationProvider_Type;
using ::testing::HasSubstr;

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

// The companion's side: records what arrives, in its own silo.
class Companion : public GXLocationStreamingConnectionManagerClientProtocol {
 public:
  // These members are written in companionSilo, so tests read them inside a sync on that silo.
  std::vector<std::string> types;
  std::vector<int32_t> granularities;
  std::vector<bool> nearby;
  void receivedMessageOfType(const std::string& type, const plat::ValueRef& payload) override {
    types.push_back(type);
    int32_t g = -1;
    std::string why;
    // Only payloads that hold a granularity are counted, so requests() lists the watch's location
    // requests and ignores other messages.
    if (GXLocationStreamingMessage::granularityFromPayload(payload, g, why)) granularities.push_back(g);
  }
  void failedToSendMessage(const std::shared_ptr<GXLocationStreamingMessage>& m, const std::string&,
                           bool isFatal) override {
    failures.push_back({m != nullptr, isFatal});
  }
  void successfullySentMessage(const std::shared_ptr<GXLocationStreamingMessage>&) override { ++successes; }
  void pairedDeviceIsNearby(bool n) override { nearby.push_back(n); }
  std::vector<std::pair<bool, bool>> failures;  // (message known, fatal)
  int successes = 0;
};

// Collects one subscriber's notifications. The client is given the listener's address as its
// context, so a Listener must not move while its client exists.
struct Listener {
  std::vector<std::pair<Notification, GXClientLocation>> received;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  static void onNotification(int32_t, const Notification& n, const NotificationData& d, void* context) {
    static_cast<Listener*>(context)->received.push_back({n, d.location});
  }
  int count(Notification n) const {
    int c = 0;
    for (const auto& r : received) c += r.first == n;
    return c;
  }
};

// A fix taken age seconds ago; a negative age stamps it in the future. With age 3 and lifespan 10
// it expires 7 s from now. Most optional fields are filled as well, so that one lost on the way
// shows up in the byte comparison.
GXClientLocation fixAged(double age, double lifespan) {
  GXClientLocation l;
  l.coordinate = {47.6062, -122.3321};
  l.horizontalAccuracy = 8;
  l.altitude = 40;
  l.verticalAccuracy = 3;
  l.speed = 2;
  l.course = 45;
  l.timestamp = GXCommonGetCurrentReferenceTime() - age;
  l.lifespan = lifespan;
  l.confidence = 70;
  l.type = kGXLocationTypeGPS;
  l.rawCoordinate = {47.6061, -122.3322};
  l.floor = 2;
  l.integrity = kGXLocationIntegrityHigh;
  l.referenceFrame = kGXClientLocationReferenceFrameWGS84;
  return l;
}

// Comparing the byte records checks every field the record carries at once.
std::vector<uint8_t> wire(const GXClientLocation& l) {
  std::vector<uint8_t> out(GXClientLocationWire::kSize);
  GXClientLocationToBytes(l, out.data());
  return out;
}

// Joins two connection managers by an in-process link, with a silo for each manager, for the
// provider and for the companion's client, so messages cross the same silo boundaries as between
// two devices. Objects bound to a silo are used only through sync on it.
class GXStreamedLocationProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [w, c] = plat::paireddevice::MessagingLink::createPair();
    watchEnd = w;
    companionEnd = c;
    watchEnd->setNearby(true);
    watchManagerSilo = GXDispatchSilo::create("WatchStreamingSilo");
    companionManagerSilo = GXDispatchSilo::create("CompanionStreamingSilo");
    providerSilo = GXDispatchSilo::create("GXStreamedLocationProviderSilo");
    companionSilo = GXDispatchSilo::create("CompanionClientSilo");
    watchManager = GXLocationStreamingConnectionManager::create(watchManagerSilo, watchEnd);
    companionManager = GXLocationStreamingConnectionManager::create(companionManagerSilo, companionEnd);
    watchManagerSilo->sync([&] { watchManager->beginService(); });
    companionManagerSilo->sync([&] {
      companionManager->beginService();
      companionManager->addClient(companion, companionSilo);
    });
    // The constructor must run in the provider's silo. It posts its addClient to the manager's
    // silo, and the settle() that follows lets that happen before a test begins.
    providerSilo->sync([&] { provider = std::make_unique<GXStreamedLocationProvider>(providerSilo, watchManager); });
    settle();
  }
  void TearDown() override {
    providerSilo->sync([&] {
      // The clients were created with a bare pointer to the provider, so they go first. shutdown()
      // then queues retireClient at the watch's manager ahead of the endService() below.
      for (auto& l : listeners) l->client.reset();
      provider->shutdown();
      provider.reset();
    });
    watchManagerSilo->sync([&] { watchManager->endService(); });
    companionManagerSilo->sync([&] { companionManager->endService(); });
    settle();
  }
  // Lets every hop of the link run: provider, managers, link, clients.
  void settle() {
    // An empty sync waits for what a silo has already queued. That work may post to a silo this
    // pass has already visited, so one pass is not enough; the repeats carry a message over
    // several hops.
    for (int i = 0; i < 4; ++i) {
      for (auto* s : {&providerSilo, &watchManagerSilo, &companionManagerSilo, &companionSilo}) (*s)->sync([] {});
    }
  }
  // Settles before each look, so the condition sees the work that has arrived by then. Use it for
  // whatever must happen; settle() alone is for checks that nothing happened.
  bool waitFor(const std::function<bool()>& done) {
    return plat::testing::eventually([&] {
      settle();
      return done();
    });
  }
  // A timer armed `delay` after something that happened between the two
  // readings `before` and `after` of the clock: read against both, so that
  // however long the hops took on a loaded machine it is judged the same.
  void expectArmedWithin(double fireTime, double before, double after, double delay) {
    // The arming took place somewhere between the two readings, so the fire time lies between both
    // sums. With before 100, after 100.4 and a delay of 15, it must be within 115 to 115.4.
    EXPECT_GE(fireTime, before + delay);
    EXPECT_LE(fireTime, after + delay);
  }
  double unavailableFireTime() {
    double t = 0;
    providerSilo->sync([&] { t = provider->unavailableFireTime(); });
    return t;
  }
  template <class F>
  auto inProvider(F f) {
    // The result is created first and assigned inside the silo, so the type f returns must be
    // default constructible and assignable.
    decltype(f()) r{};
    providerSilo->sync([&] { r = f(); });
    return r;
  }
  std::vector<int32_t> requests() {
    std::vector<int32_t> r;
    // Copied inside the companion's silo, so the caller can inspect the list while more requests
    // arrive.
    companionSilo->sync([&] { r = companion->granularities; });
    return r;
  }
  // Subscribes to one level and also to LocationUnavailable, which has no effect on the level
  // requested. The returned pointer stays valid as more listeners are added, because the vector
  // holds owning pointers and not the listeners themselves.
  Listener* listen(Notification n) {
    listeners.push_back(std::make_unique<Listener>());
    Listener* l = listeners.back().get();
    providerSilo->sync([&] {
      l->client = GXLocationProvider_Type::Client::create(&Listener::onNotification, l, providerSilo, provider.get());
      l->client->registerForNotification(n);
      l->client->registerForNotification(kNotificationLocationUnavailable);
    });
    settle();
    return l;
  }
  // Drops only the level; the listener still hears of outages.
  void unlisten(Listener* l, Notification n) {
    providerSilo->sync([&] { l->client->unregisterForNotification(n); });
    settle();
  }
  void companionSends(const GXLocationStreamingMessage& m) {
    companionManagerSilo->sync([&] { companionManager->sendMessage(m); });
    settle();
  }

  std::shared_ptr<plat::paireddevice::MessagingLink::End> watchEnd, companionEnd;
  std::shared_ptr<GXSilo> watchManagerSilo, companionManagerSilo, providerSilo, companionSilo;
  std::shared_ptr<GXLocationStreamingConnectionManager> watchManager, companionManager;
  std::shared_ptr<Companion> companion = std::make_shared<Companion>();
  std::unique_ptr<GXStreamedLocationProvider> provider;
  std::vector<std::unique_ptr<Listener>> listeners;
};

TEST_F(GXStreamedLocationProviderTest, RequestFollowsTheFinestSubscribedLevel) {
  // Read before subscribing, as the timers are armed during the registration and the allowed
  // window has to include that moment.
  const double before = GXCommonGetCurrentReferenceTime();
  Listener* coarse = listen(kNotificationLocationCoarse);
  // One change of level sends exactly one request, so the size of the list also shows that no
  // extra request went out.
  ASSERT_TRUE(waitFor([&] { return requests().size() == 1; }));
  const double after = GXCommonGetCurrentReferenceTime();
  EXPECT_EQ(requests().back(), kGXLocationStreamingGranularityCoarse);
  expectArmedWithin(inProvider([&] { return provider->refreshFireTime(); }), before, after, 30);
  expectArmedWithin(unavailableFireTime(), before, after, 15);

  Listener* fine = listen(kNotificationLocationFine);
  Listener* best = listen(kNotificationLocation);
  // Coarse, then Fine, then Best: each new subscriber is finer than those before, so each causes
  // one more request.
  ASSERT_TRUE(waitFor([&] { return requests().size() == 3; }));
  EXPECT_EQ(requests()[1], kGXLocationStreamingGranularityFine);
  EXPECT_EQ(requests()[2], kGXLocationStreamingGranularityBest);

  // Fine and Coarse stay separate levels: dropping Location leaves Fine.
  unlisten(best, kNotificationLocation);
  ASSERT_TRUE(waitFor([&] { return requests().size() == 4; }));
  EXPECT_EQ(requests()[3], kGXLocationStreamingGranularityFine);
  unlisten(fine, kNotificationLocationFine);
  unlisten(coarse, kNotificationLocationCoarse);
  // Dropping Fine leaves Coarse as the fifth request, and dropping Coarse gives None as the sixth.
  // The list goes to six because the end of interest is sent as well.
  ASSERT_TRUE(waitFor([&] { return requests().size() == 6; }));
  EXPECT_EQ(requests()[5], kGXLocationStreamingGranularityNone);
  // With no level wanted neither timer may stay armed; otherwise the watch would go on sending
  // None or report an outage to nobody.
  EXPECT_EQ(inProvider([&] { return provider->refreshFireTime(); }), GXTimer::kNever);
  EXPECT_EQ(inProvider([&] { return provider->unavailableFireTime(); }), GXTimer::kNever);
}

TEST_F(GXStreamedLocationProviderTest, StreamedFixesArriveWholeAndSetTheUnavailableTimer) {
  Listener* l = listen(kNotificationLocation);
  double before = GXCommonGetCurrentReferenceTime();
  const GXClientLocation fix = fixAged(3, 10);
  companionSends(GXLocationStreamingMessage::location(fix, 7));
  ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocation); }) == 1; }));
  double after = GXCommonGetCurrentReferenceTime();
  // Compares the whole record, not just the coordinate, so a field altered on the way is noticed.
  providerSilo->sync([&] { EXPECT_EQ(wire(l->received.back().second), wire(fix)); });
  // At the fix's expiry, wherever the hops took their time.
  expectArmedWithin(unavailableFireTime(), fix.timestamp + 10, fix.timestamp + 10 + (after - before), 0);

  // Without a positive lifespan a fix counts for 15 s.
  before = GXCommonGetCurrentReferenceTime();
  companionSends(GXLocationStreamingMessage::location(fixAged(0, 0), 15));
  ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocation); }) == 2; }));
  after = GXCommonGetCurrentReferenceTime();
  // Kept to show below that dropped fixes leave the deadline exactly where it was.
  const double armed = unavailableFireTime();
  expectArmedWithin(armed, before, after, 15);

  // Expired on arrival: dropped, timers untouched.
  const GXClientLocation expired = fixAged(20, 10);
  const std::string text = logFileText([&] {
    companionSends(GXLocationStreamingMessage::location(expired, 1));
    settle();
  });
  const std::vector<plat::ValueRef> dropped = jsonRecords(text, "Stream", "Dropping expired location");
  ASSERT_EQ(dropped.size(), 1u) << text;
  double timestamp = 0, lifespan = 0;
  ASSERT_TRUE(dropped[0]->entry("timestamp") && dropped[0]->entry("timestamp")->numberAs(timestamp));
  ASSERT_TRUE(dropped[0]->entry("lifespan") && dropped[0]->entry("lifespan")->numberAs(lifespan));
  // The stamp passes through the text of the log, so it is compared to a millisecond and not bit
  // for bit.
  EXPECT_NEAR(timestamp, expired.timestamp, 0.001);
  EXPECT_EQ(lifespan, 10);
  EXPECT_EQ(inProvider([&] { return l->count(kNotificationLocation); }), 2);
  // Exact equality is meant: re-arming, even for the same length, would give a later time.
  EXPECT_EQ(unavailableFireTime(), armed);
  // Off the globe, however long it claims to last: dropped, timers untouched.
  GXClientLocation offGlobe = fixAged(0, 1e9);
  // The lifespan of 1e9 s gets it past the expiry check, so only the check of the coordinate can
  // stop it.
  offGlobe.coordinate.latitude = 300;
  companionSends(GXLocationStreamingMessage::location(offGlobe, 1));
  settle();
  EXPECT_EQ(inProvider([&] { return l->count(kNotificationLocation); }), 2);
  EXPECT_EQ(unavailableFireTime(), armed);

  // The unavailable timer's work: once per outage.
  providerSilo->sync([&] { provider->fireUnavailableTimer(); });
  settle();
  providerSilo->sync([&] { provider->fireUnavailableTimer(); });
  settle();
  EXPECT_EQ(inProvider([&] { return l->count(kNotificationLocationUnavailable); }), 1);
}

// A fix stamped ahead of the watch's clock (the companion's clock runs ahead,
// or the watch's was set back) counts as taken now: by its stamp it would keep
// LocationUnavailable away for the whole difference, and the filtered
// controller would wait that long on a stream that has stopped.
TEST_F(GXStreamedLocationProviderTest, AFixStampedAheadIsLiveForNoLongerThanItsLifespan) {
  Listener* l = listen(kNotificationLocation);
  const double before = GXCommonGetCurrentReferenceTime();
  // Stamped an hour ahead with a lifespan of 10: counted from the stamp the deadline would be 3610
  // s away, counted from now it is 10.
  companionSends(GXLocationStreamingMessage::location(fixAged(-3600, 10), 10));
  ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocation); }) == 1; }));
  expectArmedWithin(unavailableFireTime(), before, GXCommonGetCurrentReferenceTime(), 10);
}

// A fix without a positive lifespan counts as live for 15 s here, so it ends
// an outage like any other: the outage after it is reported again.
TEST_F(GXStreamedLocationProviderTest, AFixWithoutALifespanEndsAnOutage) {
  // Negative and zero are both lifespans that are not positive and must give the same 15 s.
  for (double lifespan : {-1.0, 0.0}) {
    SCOPED_TRACE(lifespan);
    Listener* l = listen(kNotificationLocation);
    // Starts an outage by hand, so that the fix has one to end.
    providerSilo->sync([&] { provider->fireUnavailableTimer(); });
    settle();
    // The second round begins in the outage the first one left behind, so this count is a baseline
    // and not assumed to be 1.
    const int outages = inProvider([&] { return l->count(kNotificationLocationUnavailable); });
    ASSERT_GE(outages, 1);
    const int fixes = inProvider([&] { return l->count(kNotificationLocation); });
    const double before = GXCommonGetCurrentReferenceTime();
    companionSends(GXLocationStreamingMessage::location(fixAged(0, lifespan), 15));
    ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocation); }) == fixes + 1; }));
    expectArmedWithin(unavailableFireTime(), before, GXCommonGetCurrentReferenceTime(), 15);
    // Its 15 s run out with no fix after it.
    providerSilo->sync([&] { provider->fireUnavailableTimer(); });
    settle();
    // Had the fix not ended the first outage, this report would be taken for a repeat and the
    // count would stay at its baseline.
    EXPECT_EQ(inProvider([&] { return l->count(kNotificationLocationUnavailable); }), outages + 1);
  }
}

TEST_F(GXStreamedLocationProviderTest, PairedDeviceLeavingIsReportedOncePerOutage) {
  Listener* l = listen(kNotificationLocation);
  // The report comes from the loss of the device itself, well before the 15 s of the unavailable
  // timer are over.
  watchEnd->setNearby(false);
  ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocationUnavailable); }) == 1; }));
  // The timer running out while the device is away is still the same outage, so the count must
  // stay at 1.
  providerSilo->sync([&] { provider->fireUnavailableTimer(); });
  settle();
  EXPECT_EQ(inProvider([&] { return l->count(kNotificationLocationUnavailable); }), 1);
  // Coming back publishes nothing but lets the next outage through.
  watchEnd->setNearby(true);
  settle();
  EXPECT_EQ(inProvider([&] { return l->count(kNotificationLocationUnavailable); }), 1);
  // The second report can only get through if the return in between cleared the first.
  watchEnd->setNearby(false);
  ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocationUnavailable); }) == 2; }));
}

TEST_F(GXStreamedLocationProviderTest, AliveAgainResendsOnlyAnActiveRequest) {
  // Nobody has subscribed yet, so the level is None and the message must not provoke a request.
  companionSends(GXLocationStreamingMessage::aliveAgain());
  settle();
  EXPECT_TRUE(requests().empty());
  listen(kNotificationLocationFine);
  ASSERT_TRUE(waitFor([&] { return requests().size() == 1; }));
  companionSends(GXLocationStreamingMessage::aliveAgain());
  // The second request can only come from the message, since the level has not changed and the
  // refresh is 30 s away.
  ASSERT_TRUE(waitFor([&] { return requests().size() == 2; }));
  EXPECT_EQ(requests()[1], kGXLocationStreamingGranularityFine);
}

TEST_F(GXStreamedLocationProviderTest, MalformedMessagesFromTheLinkAreRefused) {
  Listener* l = listen(kNotificationLocation);
  // Wraps any value as the location of a message that is otherwise well formed, so that it passes
  // the manager and is refused by the provider.
  auto payloadWith = [](plat::ValueRef archive) {
    GXLocationStreamingMessage m(kGXLocationStreamingMessageTypeLocation, plat::Value::dictionary(), 5);
    m.payload->setEntry(kGXLocationStreamingMessageLocationKey, archive);
    return m.encodeEnvelope();
  };
  // Default constructed and given only a payload, so its envelope decodes but names no type.
  GXLocationStreamingMessage untyped;
  untyped.payload = plat::Value::dictionary();
  auto untypedBytes = untyped.encodeEnvelope();
  // The cases fail one layer after another: at decoding the envelope, at its missing type, and at
  // the location inside a complete message. Each layer leaves its own log entry, which shows how
  // far the bytes got.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* record;  // the text line, or the message of a JSON record
    const char* key;     // the JSON record's member, or null for a text line
  } cases[] = {
      {"garbage", {0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xde, 0xad}, "Malformed message", nullptr},
      {"no type", untypedBytes, "Missing message type", "message"},
      {"archive of a short record", payloadWith(plat::Value::data(std::vector<uint8_t>(40, 1))), "Missing data",
       "payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = logFileText([&] {
      // Hands the bytes straight to the watch's end of the link, bypassing the companion's
      // manager, which could not send them in this form.
      watchEnd->inject(GXLocationStreamingConnectionManager::kChannelName, c.bytes);
      settle();
    });
    if (!c.key) {
      EXPECT_THAT(text, HasSubstr(c.record));
      continue;
    }
    const std::vector<plat::ValueRef> records = jsonRecords(text, "Stream", c.record);
    // Exactly one record, so a refused message is reported once and not again by a later layer.
    ASSERT_EQ(records.size(), 1u) << text;
    EXPECT_EQ(records[0]->entry("_lvl")->str(), "ERROR");
    EXPECT_TRUE(records[0]->entry(c.key)) << text;
  }
  // A sender other than the default paired device is not listened to.
  watchEnd->inject(GXLocationStreamingConnectionManager::kChannelName, GXLocationStreamingMessage::location(fixAged(0, 5), 5).encodeEnvelope(), false);
  settle();
  // Covers the malformed messages above as well: none of them may have been published as a fix.
  EXPECT_EQ(inProvider([&] { return l->count(kNotificationLocation); }), 0);
  // The stream still works afterwards.
  watchEnd->inject(GXLocationStreamingConnectionManager::kChannelName, GXLocationStreamingMessage::location(fixAged(0, 5), 5).encodeEnvelope());
  ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocation); }) == 1; }));
}

TEST_F(GXStreamedLocationProviderTest, ManagerReportsNearbyAndKeepsOnlyTheNewestQueuedFix) {
  // The client was told the current state when it was added, before any change had taken place.
  companionSilo->sync([&] { EXPECT_EQ(companion->nearby, std::vector<bool>{true}); });
  watchEnd->setNearby(false);
  settle();
  companionSilo->sync([&] { EXPECT_EQ(companion->nearby, (std::vector<bool>{true, false})); });
  Listener* l = listen(kNotificationLocation);
  // Sent while the watch is away, so they have to queue. The lifespans 30, 31 and 32 tell the
  // three fixes apart.
  for (int i = 0; i < 3; ++i) companionSends(GXLocationStreamingMessage::location(fixAged(0, 30 + i), 30));
  // Each new fix replaces the one still waiting, so the queue does not grow while the watch is
  // away.
  EXPECT_EQ(companionEnd->waitingCount(), 1u);
  watchEnd->setNearby(true);
  ASSERT_TRUE(waitFor([&] { return inProvider([&] { return l->count(kNotificationLocation); }) == 1; }));
  // A lifespan of 32 identifies the last of the three.
  providerSilo->sync([&] { EXPECT_EQ(l->received.back().second.lifespan, 32); });
  // Replaced messages must be struck off as well as delivered ones; otherwise the manager would
  // keep them for good.
  companionManagerSilo->sync([&] { EXPECT_EQ(companionManager->unacknowledgedCount(), 0u); });
  // The two replaced messages failed, not fatally; the newest succeeded.
  companionSilo->sync([&] {
    EXPECT_EQ(companion->failures, (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}}));
    EXPECT_EQ(companion->successes, 1);
  });

  // A send the link refuses is a fatal failure; a result for an unknown
  // identifier still reaches the clients, without its message.
  companionEnd->setRefuseSends(true);
  companionSends(GXLocationStreamingMessage::aliveAgain());
  // Reports a result for an identifier no message was sent under, so there is no message to pass
  // on to the clients.
  companionManagerSilo->sync([&] { companionManager->onDeliveryResult("unknown-7", false, "timed out"); });
  settle();
  companionSilo->sync([&] {
    // Two failures from the replaced fixes, then the refused send and the unknown result. The size
    // is asserted first because the indexing below depends on it.
    ASSERT_EQ(companion->failures.size(), 4u);
    EXPECT_EQ(companion->failures[2], std::make_pair(true, true));
    EXPECT_EQ(companion->failures[3], std::make_pair(false, false));
  });
}

// The managers' records are JSON records of the category "Stream" with the
// members that name the message, its identifier and the outcome.
TEST_F(GXStreamedLocationProviderTest, ManagersWriteStreamJsonRecords) {
  // Each step brings out some of the records listed below: the first message gives the hand-off,
  // its arrival and its success; then come the change of nearness, the refused send and two
  // results reported directly, one of them without an identifier.
  const std::string text = logFileText([&] {
    companionSends(GXLocationStreamingMessage::aliveAgain());
    settle();
    watchEnd->setNearby(false);
    settle();
    companionEnd->setRefuseSends(true);
    companionSends(GXLocationStreamingMessage::aliveAgain());
    companionManagerSilo->sync([&] {
      companionManager->onDeliveryResult("unknown-7", false, "timed out");
      companionManager->onDeliveryResult("", true, "");
    });
    settle();
  });
  const std::string alive = kGXLocationStreamingMessageTypeAliveAgain;
  // Gives a marker for a member that is missing or of another kind, so a mismatch shows up as a
  // readable difference and not as a null access.
  auto text_of = [](const plat::ValueRef& r, const char* key) {
    const plat::ValueRef v = r->entry(key);
    if (!v) return std::string("<none>");
    if (v->is(plat::Kind::String)) return v->str();
    if (v->is(plat::Kind::Boolean)) return std::string(v->boolValue() ? "true" : "false");
    return std::string("<other>");
  };
  const struct {
    const char* msg;
    const char* level;
    std::vector<std::pair<const char*, std::string>> members;
  } expected[] = {
      {"Handed off message to Wispnet", "STATUS", {{"message type", alive}}},
      {"Got message", "STATUS", {{"type", alive}}},
      {"Send success", "STATUS", {{"type", alive}}},
      {"Nearby status change", "STATUS", {{"is nearby", "false"}}},
      {"Got error from Wispnet", "WARNING", {{"message type", alive}}},
      {"Send failure", "WARNING", {{"identifier", "unknown-7"}, {"success", "false"}, {"error", "timed out"}}},
      {"Missing identifier", "ERROR", {}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.msg);
    const std::vector<plat::ValueRef> records = jsonRecords(text, "Stream", e.msg);
    // Both managers write to the same log, so a message may appear more than once; the first
    // record is the one checked.
    ASSERT_FALSE(records.empty()) << text;
    EXPECT_EQ(records[0]->entry("_lvl")->str(), e.level);
    for (const auto& [key, value] : e.members) EXPECT_EQ(text_of(records[0], key), value) << key;
  }
  // The handed-off message and its success share the link's identifier.
  const std::string id = text_of(jsonRecords(text, "Stream", "Handed off message to Wispnet")[0], "identifier");
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(text_of(jsonRecords(text, "Stream", "Send success")[0], "identifier"), id);
}

TEST_F(GXStreamedLocationProviderTest, NothingIsSentToAWatchOlderThanTwo) {
  // Set before anyone subscribes, so the very first request already meets the old version.
  watchEnd->setPairedDeviceOSVersion(0x1FFFF);
  const std::string text = logFileText([&] {
    listen(kNotificationLocation);
    settle();
  });
  EXPECT_EQ(jsonRecords(text, "Stream", "Dropping message due to incompatible remote device").size(), 1u) << text;
  // The request it dropped was the provider's change to the finest level.
  const std::vector<plat::ValueRef> changes = jsonRecords(text, "Stream", "Changing requested granularity");
  // The provider still changes its level and records it, because the message is dropped only
  // later, in the manager. One record of each kind shows that the drop causes no retry.
  ASSERT_EQ(changes.size(), 1u) << text;
  EXPECT_EQ(changes[0]->entry("granularity")->str(), "kGXLocationStreamingGranularityBest");
  EXPECT_TRUE(requests().empty());
}

}  // namespace
