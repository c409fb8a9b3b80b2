// The companion's streamer against the watch's streamed provider at the other
// end of the messaging link: requests choose the companion's subscription,
// fixes cross with their remaining validity, and the streamer stops by
// itself. The companion's controller is a simulated provider of the test's
// own (the real class), recording what the streamer registers for.
#include "geofixd/Daemon/Providers/Location/GXLocationStreamer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Location/GXSimulatedLocationProvider.h"
#include "geofixd/Daemon/Providers/Location/GXStreamedLocationProvider.h"
#include "geofixd/Shared/testing/GXLogFileCapture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXPowerAssertion.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

using namespace GXLocationProvider_Type;

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The companion's controller: what its clients are registered for.
class Controller : public GXSimulatedLocationProvider {
 public:
  using GXSimulatedLocationProvider::GXSimulatedLocationProvider;
  // Touched in the streamer's silo, where the controller lives. Being a set, it shows which levels
  // are registered but not how often one was asked for.
  std::set<Notification> registered;
  // Notes the level and then lets the real provider do its work, so fixes still reach the client.
  // Overriding one overload hides the others of that name, hence the using declaration that
  // follows.
  bool registerForNotification(int32_t client, const Notification& n, const RegInfo& info) override {
    registered.insert(n);
    return GXSimulatedLocationProvider::registerForNotification(client, n, info);
  }
  using GXSimulatedLocationProvider::registerForNotification;
  bool unregisterForNotification(int32_t client, const Notification& n) override {
    registered.erase(n);
    return GXSimulatedLocationProvider::unregisterForNotification(client, n);
  }
};

// The watch's user of locations. It is passed as the callback's context pointer, so it must
// outlive its client.
struct Listener {
  std::vector<GXClientLocation> fixes;
  std::unique_ptr<GXLocationProvider_Type::Client> client;
  static void onNotification(int32_t, const Notification& n, const NotificationData& d, void* context) {
    // Only kNotificationLocation is collected: fixes delivered at the Fine or Coarse level do not
    // count in fixesAtWatch.
    if (n == kNotificationLocation) static_cast<Listener*>(context)->fixes.push_back(d.location);
  }
};

// The streamer's own JSON records of the category "Stream" (the connection
// managers write some under the same messages).
std::vector<plat::ValueRef> streamerRecords(const std::string& text) {
  std::vector<plat::ValueRef> out;
  // The function name written in "_fn" carries the class name, which tells the streamer's records
  // from the managers'. Records without the member are passed over.
  for (const plat::ValueRef& r : jsonRecords(text, "Stream"))
    if (r->entry("_fn") && r->entry("_fn")->str().find("GXLocationStreamer::") != std::string::npos) out.push_back(r);
  return out;
}

// Whether a record has exactly the members `expected` (its header aside);
// numbers match to the millisecond that reference times are written with.
bool hasMembers(const plat::ValueRef& record, const plat::Value::Dict& expected) {
  // Counting makes the match exact in both directions: a member that is not expected fails at
  // once, and a missing one leaves the count short, as with 2 found of 3 expected.
  size_t count = 0;
  for (const auto& [key, value] : record->entries()) {
    // Names starting with an underscore are the record's header, such as "_msg" and "_lvl".
    if (key.starts_with("_")) continue;
    ++count;
    auto want = expected.find(key);
    if (want == expected.end()) return false;
    if (want->second->is(plat::Kind::Number)) {
      double a = 0, b = 0;
      if (!value->numberAs(a) || !want->second->numberAs(b) || std::abs(a - b) > 0.002) return false;
    } else if (!value->equals(*want->second)) {
      return false;
    }
  }
  return count == expected.size();
}

GXClientLocation fixAged(double age, double lifespan) {
  GXClientLocation l;
  l.coordinate = {47.6062, -122.3321};
  l.horizontalAccuracy = 8;
  // A negative age stamps the fix in the future: -3600 puts it one hour ahead of the clock.
  l.timestamp = GXCommonGetCurrentReferenceTime() - age;
  l.lifespan = lifespan;
  l.type = kGXLocationTypeGPS;
  return l;
}

// Builds the whole path: listener, streamed provider and manager on the watch's side, the link,
// then manager, streamer and controller on the companion's. The two managers and the provider have
// a silo each, the streamer and its controller share one, and the tests reach each object through
// its own silo.
class GXLocationStreamerTest : public ::testing::Test {
 protected:
  // The streamer is not made here but in start(), so that a test can first set the time of the
  // last alive-again message in the cache.
  void SetUp() override {
    auto [w, c] = plat::paireddevice::MessagingLink::createPair();
    watchEnd = w;
    companionEnd = c;
    watchEnd->setNearby(true);
    watchManager = GXLocationStreamingConnectionManager::create(watchManagerSilo, watchEnd);
    companionManager = GXLocationStreamingConnectionManager::create(companionManagerSilo, companionEnd);
    watchManagerSilo->sync([&] { watchManager->beginService(); });
    companionManagerSilo->sync([&] { companionManager->beginService(); });
    providerSilo->sync([&] { provider = std::make_unique<GXStreamedLocationProvider>(providerSilo, watchManager); });
    streamerSilo->sync([&] {
      controller = std::make_unique<Controller>(streamerSilo);
      controller->setSimulationEnabled(true);
    });
  }
  // Users go before what they use: the streamer, whose client is attached to the controller,
  // before the controller, and the listener's client before its provider. The managers end last,
  // since the streamer still posts its retirement to one of them.
  void TearDown() override {
    // A test may already have ended and dropped its streamer, as the throttling test does.
    if (streamer) streamerSilo->sync([&] { streamer->endService(); });
    streamerSilo->sync([&] {
      streamer.reset();
      controller.reset();
    });
    providerSilo->sync([&] {
      listener.client.reset();
      provider->shutdown();
      provider.reset();
    });
    watchManagerSilo->sync([&] { watchManager->endService(); });
    companionManagerSilo->sync([&] { companionManager->endService(); });
    // Lets blocks still queued run while the fixture's objects exist.
    settle();
  }
  // Can be called again within a test after the previous streamer was ended, which is how a daemon
  // restart is played.
  void start() {
    streamerSilo->sync([&] {
      streamer = GXLocationStreamer::create(
          streamerSilo, companionManager, [this](Client::Callback cb, void* context, std::shared_ptr<GXSilo> silo) {
            // The streamer's client is attached to the test's controller instead of the vended
            // one, so its registrations land in Controller::registered.
            return GXLocationProvider_Type::Client::create(std::move(cb), context, std::move(silo), controller.get());
          });
      streamer->beginService();
    });
    settle();
  }
  void settle() {
    // An empty sync returns once the silo has worked through what was queued before it. A message
    // hops over several silos and may cause an answer, so one round is not enough; four cover the
    // usual chains, and waitFor takes care of longer ones.
    for (int i = 0; i < 4; ++i)
      for (auto* s : {&providerSilo, &watchManagerSilo, &companionManagerSilo, &streamerSilo}) (*s)->sync([] {});
  }
  // Polls, settling before each look, for effects that reach the other end in a number of hops the
  // test does not know.
  bool waitFor(const std::function<bool()>& done) {
    return plat::testing::eventually([&] {
      settle();
      return done();
    });
  }
  template <class F>
  auto inStreamer(F f) {
    // The result is made first and filled inside the silo, so f must return a
    // default-constructible type, not void. The call is synchronous, so f may capture locals by
    // reference.
    decltype(f()) r{};
    streamerSilo->sync([&] { r = f(); });
    return r;
  }
  // Leaves the watch's client registered for n alone. The client is made on first use and kept, so
  // a second call is a change of level and not a second client.
  void watchWants(Notification n) {
    providerSilo->sync([&] {
      if (!listener.client)
        listener.client = GXLocationProvider_Type::Client::create(&Listener::onNotification, &listener, providerSilo,
                                                                  provider.get());
      for (Notification level : {kNotificationLocation, kNotificationLocationFine, kNotificationLocationCoarse})
        if (level != n) listener.client->unregisterForNotification(level);
      listener.client->registerForNotification(n);
    });
    settle();
  }
  // Read in the provider's silo, because the listener's callback appends there.
  size_t fixesAtWatch() {
    size_t n = 0;
    providerSilo->sync([&] { n = listener.fixes.size(); });
    return n;
  }
  std::set<Notification> registered() {
    return inStreamer([&] { return controller->registered; });
  }
  // The time-out of the last message the companion sent, whatever its type, or -1 if there was
  // none or it carried no time-out. Wait for the message in question before reading it.
  double lastTimeout() {
    plat::ValueRef options = companionEnd->lastSendOptions(GXLocationStreamingConnectionManager::kChannelName);
    double timeout = -1;
    if (options && options->entry(kGXLocationStreamingOptionTimeout))
      options->entry(kGXLocationStreamingOptionTimeout)->numberAs(timeout);
    return timeout;
  }
  void companionFix(const GXClientLocation& fix) {
    // The controller lives in the streamer's silo, so the fix has to be put in there.
    streamerSilo->sync([&] { controller->sendSimulatedLocation(fix); });
    settle();
  }

  std::shared_ptr<plat::paireddevice::MessagingLink::End> watchEnd, companionEnd;
  // Declared before the objects that use them: members are destroyed in reverse order, so the
  // silos outlive the managers, the provider and the streamer.
  std::shared_ptr<GXSilo> watchManagerSilo = GXDispatchSilo::create("WatchStreamingSilo");
  std::shared_ptr<GXSilo> companionManagerSilo = GXDispatchSilo::create("CompanionStreamingSilo");
  std::shared_ptr<GXSilo> providerSilo = GXDispatchSilo::create("GXStreamedLocationProviderSilo");
  std::shared_ptr<GXSilo> streamerSilo = GXDispatchSilo::create("GXLocationStreamerSilo");
  std::shared_ptr<GXLocationStreamingConnectionManager> watchManager, companionManager;
  std::unique_ptr<GXStreamedLocationProvider> provider;
  std::unique_ptr<Controller> controller;
  std::shared_ptr<GXLocationStreamer> streamer;
  Listener listener;
};

TEST_F(GXLocationStreamerTest, BestSubscribesLocationHoldsTheAssertionAndARepeatOnlyRenews) {
  // A last time of 0 lies far more than 15 s back, so the alive-again message goes at once and no
  // throttle timer is left beside what this test looks at.
  GXDaemonCache::instance()->set(GXLocationStreamer::kLastAliveAgainKey, 0.0);
  start();
  watchWants(kNotificationLocation);
  // 3 is the Best level, which the watch requests for a kNotificationLocation client.
  ASSERT_TRUE(waitFor([&] { return inStreamer([&] { return streamer->currentGranularity(); }) == 3; }));
  EXPECT_EQ(registered(), std::set<Notification>{kNotificationLocation});
  EXPECT_TRUE(inStreamer([&] { return streamer->holdsPowerAssertion(); }));
  // The allowance of 2 s covers the time between the request and this look at the clock.
  EXPECT_NEAR(inStreamer([&] { return streamer->stopFireTime(); }), GXCommonGetCurrentReferenceTime() + 60, 2);
  const GXPowerAssertion* first = inStreamer([&] { return streamer->powerAssertion(); });
  // The name is copied because the renewal destroys the assertion. Comparing pointers would not do
  // either: the new object may get the address of the old one.
  const std::string firstName = inStreamer([&] { return streamer->powerAssertion()->name(); });

  // The watch's 30 s refresh: the same level, a new stop time and assertion.
  providerSilo->sync([&] { provider->fireRefreshTimer(); });
  ASSERT_TRUE(waitFor([&] { return inStreamer([&] { return streamer->powerAssertion()->name(); }) != firstName; }));
  EXPECT_EQ(registered(), std::set<Notification>{kNotificationLocation});
  // The new assertion has been taken exactly once.
  EXPECT_EQ(inStreamer([&] { return streamer->powerAssertion()->refCount(); }), 1);
  (void)first;

  // Fixes cross with what remains of their validity as the time-out; one
  // stamped ahead of the clock (set back since) counts as taken now. The
  // clock stands still meanwhile: a fix's hop to the streamer takes no time
  // off its validity however loaded the machine.
  plat::ManualClock clock;
  struct Case {
    double age, lifespan, timeout;  // timeout < 0: not sent
  } cases[] = {{2, 5, 3}, {0, 0, 15}, {0, -1, 15}, {10, 5, -1}, {-3600, 5, 5}};
  size_t expected = 0;
  for (const Case& c : cases) {
    const std::string text = logFileText([&] { companionFix(fixAged(c.age, c.lifespan)); });
    if (c.timeout < 0) {
      EXPECT_EQ(jsonRecords(text, "Stream", "Dropping location due to expiration").size(), 1u)
          << c.age << " " << c.lifespan;
      // The count has not moved, so the dropped fix did not cross.
      EXPECT_EQ(fixesAtWatch(), expected);
      continue;
    }
    ++expected;
    // The fix must have arrived before the time-out is read, otherwise lastTimeout would still
    // show the message before it.
    ASSERT_TRUE(waitFor([&] { return fixesAtWatch() == expected; })) << c.age << " " << c.lifespan;
    EXPECT_NEAR(lastTimeout(), c.timeout, 1e-3) << c.age << " " << c.lifespan;
  }
}

TEST_F(GXLocationStreamerTest, LevelChangesAndEveryWayOfStopping) {
  start();
  watchWants(kNotificationLocation);
  ASSERT_TRUE(waitFor([&] { return registered() == std::set<Notification>{kNotificationLocation}; }));
  watchWants(kNotificationLocationCoarse);  // the watch asks for 1 after 3
  // Comparing the whole set proves both halves of the change: Coarse is registered and the former
  // level is gone.
  ASSERT_TRUE(waitFor([&] { return registered() == std::set<Notification>{kNotificationLocationCoarse}; }));
  EXPECT_EQ(inStreamer([&] { return streamer->currentGranularity(); }), 1);

  // 7: subscriptions dropped, the level and the stop timer stay.
  {
    const double stop = inStreamer([&] { return streamer->stopFireTime(); });
    // The odd level is given to the streamer directly, inside its silo, so the result can be
    // checked without waiting for the link.
    const std::string text =
        logFileText([&] { streamerSilo->sync([&] { streamer->startUpdatingLocationWithGranularity(7); }); });
    EXPECT_EQ(jsonRecords(text, "Stream", "Unexpected granularity").size(), 1u) << text;
    EXPECT_TRUE(registered().empty());
    EXPECT_EQ(inStreamer([&] { return streamer->currentGranularity(); }), 1);
    // Compared exactly, as the timer must not be touched at all; a renewal would give a later
    // time.
    EXPECT_EQ(inStreamer([&] { return streamer->stopFireTime(); }), stop);
  }
  // The watch's next refresh at its level subscribes again: each refresh
  // renews the stop timer, so waiting for it would stream nothing for good.
  streamerSilo->sync([&] { streamer->startUpdatingLocationWithGranularity(1); });
  // The level was 1 all along, so only the dropped registration makes the streamer register here.
  EXPECT_EQ(registered(), std::set<Notification>{kNotificationLocationCoarse});
  EXPECT_EQ(inStreamer([&] { return streamer->currentGranularity(); }), 1);
  // The stop timer ends it.
  streamerSilo->sync([&] { streamer->fireStopTimer(); });
  EXPECT_EQ(inStreamer([&] { return streamer->currentGranularity(); }), 0);
  EXPECT_FALSE(inStreamer([&] { return streamer->holdsPowerAssertion(); }));
  EXPECT_EQ(inStreamer([&] { return streamer->stopFireTime(); }), GXTimer::kNever);

  // The paired device leaving ends it.
  streamerSilo->sync([&] { streamer->startUpdatingLocationWithGranularity(2); });
  EXPECT_EQ(registered(), std::set<Notification>{kNotificationLocationFine});
  // Set at the watch's end: the companion learns of it through the link and its manager, hence the
  // wait.
  watchEnd->setNearby(false);
  ASSERT_TRUE(waitFor([&] { return inStreamer([&] { return streamer->currentGranularity(); }) == 0; }));
  EXPECT_TRUE(registered().empty());
  EXPECT_FALSE(inStreamer([&] { return streamer->holdsPowerAssertion(); }));

  // None from the watch ends it.
  watchEnd->setNearby(true);
  watchWants(kNotificationLocationFine);
  ASSERT_TRUE(waitFor([&] { return inStreamer([&] { return streamer->currentGranularity(); }) == 2; }));
  // With its last client gone the watch has no use for fixes and asks for None. The wait is for
  // the level, which the request brings to 0.
  providerSilo->sync([&] { listener.client->unregisterForNotification(kNotificationLocationFine); });
  ASSERT_TRUE(waitFor([&] { return inStreamer([&] { return streamer->currentGranularity(); }) == 0; }));
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(inStreamer([&] { return streamer->stopFireTime(); }), GXTimer::kNever);
}

// Calls the streamer directly with input that the watch's provider would not produce, and checks
// that each piece leaves one record and starts nothing.
TEST_F(GXLocationStreamerTest, MalformedRequestsAreLoggedAndIgnored) {
  start();
  const std::string text = logFileText([&] {
    streamerSilo->sync([&] {
      // Two forms of missing data: a dictionary without the granularity key, then one holding the
      // string "3", which is not converted to a number.
      streamer->receivedMessageOfType(kGXLocationStreamingMessageTypeRequestLocation, plat::Value::dictionary());
      streamer->receivedMessageOfType(
          kGXLocationStreamingMessageTypeRequestLocation,
          plat::Value::dictionary({{kGXLocationStreamingMessageGranularityKey, plat::Value::string("3")}}));
      // A type that goes from companion to watch; the streamer accepts requests only. The null
      // payload is not looked at, since the type is checked first.
      streamer->receivedMessageOfType(kGXLocationStreamingMessageTypeLocation, nullptr);
      streamer->onLocationNotification(kNotificationLocationUnavailable, NotificationData{});
    });
  });
  EXPECT_EQ(jsonRecords(text, "Stream", "Missing data").size(), 2u) << text;
  EXPECT_EQ(jsonRecords(text, "Stream", "Unrecognized message type").size(), 1u) << text;
  EXPECT_EQ(jsonRecords(text, "Stream", "Unexpected notification").size(), 1u) << text;
  EXPECT_EQ(inStreamer([&] { return streamer->currentGranularity(); }), 0);
  EXPECT_TRUE(registered().empty());
}

// The manager may still hand on a request it dispatched before it saw the
// streamer retire: after endService it must start nothing, since no stop
// timer is left to end it.
TEST_F(GXLocationStreamerTest, ARequestAfterEndServiceTakesNoAssertion) {
  start();
  // Both calls share one block, so nothing else can run in the silo between the end and the late
  // request.
  streamerSilo->sync([&] {
    streamer->endService();
    // The request itself is well formed and would start the Best level on a streamer in service;
    // only the ended service stops it.
    streamer->receivedMessageOfType(
        kGXLocationStreamingMessageTypeRequestLocation,
        plat::Value::dictionary({{kGXLocationStreamingMessageGranularityKey, plat::Value::int64(3)}}));
  });
  EXPECT_FALSE(inStreamer([&] { return streamer->holdsPowerAssertion(); }));
  // Still the None that beginService set.
  EXPECT_EQ(inStreamer([&] { return streamer->currentGranularity(); }), 0);
}

// AliveAgain is spaced 15 s across restarts through the daemon cache.
TEST_F(GXLocationStreamerTest, AliveAgainIsThrottledAcrossRestarts) {
  // One case on each side of the 15 s limit: 5 s since the last message delays the next, 20 s does
  // not.
  struct Case {
    double sinceLast;
    bool delayed;
  } cases[] = {{5, true}, {20, false}};
  auto lastOptions = [&] { return companionEnd->lastSendOptions(GXLocationStreamingConnectionManager::kChannelName); };
  auto aliveAgainSentSince = [&](const plat::ValueRef& before) {
    // Both conditions are needed: new options show that something was sent, and the time-out of 30
    // s marks it as an alive-again message.
    return waitFor([&] { return lastOptions() != before && lastTimeout() == 30; });
  };
  for (const Case& c : cases) {
    const double now = GXCommonGetCurrentReferenceTime();
    GXDaemonCache::instance()->set(GXLocationStreamer::kLastAliveAgainKey, now - c.sinceLast);
    // Taken before the start, because the first case leaves options with the same 30 s time-out
    // that would otherwise pass for the second case's message.
    const plat::ValueRef before = lastOptions();
    const std::string text = logFileText([&] { start(); });
    const double fire = inStreamer([&] { return streamer->aliveAgainFireTime(); });
    double stored = 0;
    GXDaemonCache::instance()->get(GXLocationStreamer::kLastAliveAgainKey, stored, -1);
    if (c.delayed) {
      // Due 15 s from the start, not 10 s, which would be the rest of the interval.
      EXPECT_NEAR(fire, now + 15, 2) << c.sinceLast;
      EXPECT_EQ(jsonRecords(text, "Stream", "Sending alive again after a delay").size(), 1u) << text;
      // The stored time is still the one put in above, and below no new options appear: waiting
      // neither sends nor stamps.
      EXPECT_NEAR(stored, now - c.sinceLast, 0.01);  // not sent yet
      EXPECT_EQ(lastOptions(), before);
      streamerSilo->sync([&] { streamer->fireAliveAgainTimer(); });
      // The timer is gone once it has done its work, so the message is not repeated.
      EXPECT_EQ(inStreamer([&] { return streamer->aliveAgainFireTime(); }), GXTimer::kNever);
      GXDaemonCache::instance()->get(GXLocationStreamer::kLastAliveAgainKey, stored, -1);
    } else {
      EXPECT_EQ(fire, GXTimer::kNever) << c.sinceLast;
      EXPECT_EQ(jsonRecords(text, "Stream", "Sending alive again").size(), 1u) << text;
    }
    // Holds for both cases: stored was read after the start when sent at once, and read again
    // after the timer when delayed.
    EXPECT_GE(stored, now);  // sent, and its time kept
    EXPECT_TRUE(aliveAgainSentSince(before)) << c.sinceLast;
    // Dropped inside its silo, so that the next case starts a new streamer and TearDown finds none
    // after the last.
    streamerSilo->sync([&] {
      streamer->endService();
      streamer.reset();
    });
  }
}

// Every record of the streamer is a JSON record of the category "Stream" at
// its level, with exactly its named members.
TEST_F(GXLocationStreamerTest, RecordsAreStreamJsonRecordsWithTheirMembers) {
  using plat::Value;
  // Makes the first start send at once, giving the "Sending alive again" record; the second start
  // then comes within 15 s and gives the delayed one.
  GXDaemonCache::instance()->set(GXLocationStreamer::kLastAliveAgainKey, 0.0);
  const auto message = std::make_shared<GXLocationStreamingMessage>(GXLocationStreamingMessage::aliveAgain());
  const GXClientLocation expired = fixAged(10, 5);
  double aliveAgainAt = 0;
  const std::string text = logFileText([&] {
    start();  // at once
    // The time the first start stored is what the restarted streamer must log as "last timestamp",
    // so it is read between the two.
    GXDaemonCache::instance()->get(GXLocationStreamer::kLastAliveAgainKey, aliveAgainAt, -1);
    streamerSilo->sync([&] {
      streamer->endService();
      streamer.reset();
    });
    start();  // a restart right after: delayed
    streamerSilo->sync([&] {
      // The calls are made directly and in this order on purpose: 3 comes before 7 so that the
      // second "Starting" record has Best as its current level.
      streamer->successfullySentMessage(message);
      streamer->failedToSendMessage(message, "timed out", true);
      streamer->failedToSendMessage(nullptr, "unknown", false);
      streamer->receivedMessageOfType(kGXLocationStreamingMessageTypeRequestLocation, Value::dictionary());
      streamer->receivedMessageOfType(kGXLocationStreamingMessageTypeAliveAgain, nullptr);
      streamer->startUpdatingLocationWithGranularity(3);
      streamer->startUpdatingLocationWithGranularity(7);
      streamer->onLocationNotification(kNotificationLocationUnavailable, NotificationData{});
      NotificationData data;
      // The fix is 10 s old with a lifespan of 5 s, so it is dropped with a record and nothing is
      // sent.
      data.location = expired;
      streamer->onLocationNotification(kNotificationLocation, data);
      streamer->fireStopTimer();
      streamer->pairedDeviceIsNearby(false);
    });
  });
  const std::string best = "kGXLocationStreamingGranularityBest";
  const std::string alive = kGXLocationStreamingMessageTypeAliveAgain;
  // One entry for each record to be found, with its level and its exact members. A failure without
  // a message has a null type, and 7 appears as a number because it has no name.
  const struct {
    const char* msg;
    const char* level;
    Value::Dict members;
  } expected[] = {
      {"Sending alive again", "STATUS", {}},
      {"Sending alive again after a delay", "STATUS", {{"last timestamp", Value::float64(aliveAgainAt)}}},
      {"Message sent", "STATUS", {{"type", Value::string(alive)}}},
      {"Message failed to send",
       "WARNING",
       {{"type", Value::string(alive)}, {"error", Value::string("timed out")}, {"fatal", Value::boolean(true)}}},
      {"Message failed to send",
       "WARNING",
       {{"type", Value::null()}, {"error", Value::string("unknown")}, {"fatal", Value::boolean(false)}}},
      {"Missing data", "ERROR", {{"key", Value::string(kGXLocationStreamingMessageGranularityKey)}}},
      {"Unrecognized message type", "ERROR", {{"type", Value::string(alive)}}},
      {"Starting",
       "STATUS",
       {{"new granularity", Value::string(best)},
        {"current granularity", Value::string("kGXLocationStreamingGranularityNone")}}},
      {"Starting", "STATUS", {{"new granularity", Value::int32(7)}, {"current granularity", Value::string(best)}}},
      {"Unexpected granularity", "ERROR", {{"granularity", Value::int32(7)}}},
      {"Unexpected notification",
       "ERROR",
       {{"notification", Value::int32(static_cast<int32_t>(kNotificationLocationUnavailable))}}},
      {"Dropping location due to expiration",
       "STATUS",
       {{"timestamp", Value::float64(expired.timestamp)}, {"lifespan", Value::float64(5)}}},
      {"Stop timer fired", "STATUS", {}},
      {"Shut down location", "STATUS", {}},
      {"Nearby status change", "STATUS", {{"is nearby", Value::boolean(false)}}},
      {"Paired device has left us, stopping location", "STATUS", {}},
  };
  const std::vector<plat::ValueRef> records = streamerRecords(text);
  // Each entry needs at least one match; order and repeats do not matter. "Shut down location",
  // for one, is written twice, by the stop timer and by the device leaving.
  for (const auto& e : expected) {
    SCOPED_TRACE(e.msg);
    bool found = false;
    // All records are searched by message, level and members together, as "Starting" and "Message
    // failed to send" each occur with different members.
    for (const plat::ValueRef& r : records)
      found = found || (r->entry("_msg")->str() == e.msg && r->entry("_lvl") && r->entry("_lvl")->str() == e.level &&
                        hasMembers(r, e.members));
    EXPECT_TRUE(found) << text;
  }
}

}  // namespace
