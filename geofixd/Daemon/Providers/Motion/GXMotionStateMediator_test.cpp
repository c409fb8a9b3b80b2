/*
 * Drives the vended mediator end to end: reports are announced on the software coprocessor, pass
 * through the mediator's silo and reach a client in a silo of its own, which records them under a
 * lock. Tests act through report or doSync, wait with waitFor until enough deliveries are in, and
 * read them back by notification number. Where silence is the expected outcome, settle drains the
 * same path first.
 */
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediatorAdapter.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionStateOverride.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"
#include "geofixd/Quillet/MVMotionContext.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/power/PowerRegistry.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
namespace Type = GXMotionStateMediator_Type;
using M = MVMotionContext::MotionType;
using plat::testing::eventually;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
// Registers the adapter class, which is what lets the proxy in doSync find a mediator to run on.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(
    [] { GXIntersiloServiceClass::registerClass<GXMotionStateMediatorAdapter>("GXMotionStateMediatorAdapter"); }));

// One delivery as the client got it; the notification number tells which member of the union to
// read.
struct Event {
  int32_t notification;
  Type::NotificationData data;
};

// The vended mediator over the software coprocessor, as the daemon runs it
// with "QuilletEmulation"; a client of both notifications in its own silo.
class MediatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before instance(0) is asked for, because the cast on the next line relies on getting the
    // emulator back.
    GXMotionCore::getSettings()->set("QuilletEmulation", true);
    coprocessor = static_cast<GXQuilletEmulator*>(GXMotionCoprocessorInterface::instance(0));
    ASSERT_NE(coprocessor, nullptr);
    silo = GXDispatchSilo::create("GXMotionStateMediatorTestListener");
    // The client has to be made, and later destroyed, inside its own silo.
    silo->sync([&] {
      client = Type::Client::create(
          [](int32_t, const Type::Notification& n, const Type::NotificationData& d, void* context) {
            auto* self = static_cast<MediatorTest*>(context);
            // Deliveries come in on the listener's silo while the test body reads from its own
            // thread.
            std::lock_guard<std::mutex> guard(self->lock);
            self->events.push_back({n, d});
          },
          this, silo);
      client->registerForNotification(Type::kNotificationMediatedActivitySpectator);
      client->registerForNotification(Type::kNotificationActivityOverride);
    });
    // Waits for both registrations to reach the mediator; otherwise a test's first report could be
    // published before anyone listens.
    settle();
  }
  void TearDown() override {
    // Waiting for the destruction here keeps callbacks from writing to a fixture that is going
    // away.
    silo->sync([&] { client.reset(); });
  }

  // Every call queued so far has reached the mediator and its deliveries us.
  void settle() {
    // The order follows a report's path: motion core, mediator, listener. Draining a later stage
    // first would miss what an earlier one still had to pass on.
    GXMotionCore::runSync([] {});
    GXMotionStateMediator::doSync([](GXMotionStateMediator*) {});
    silo->sync([] {});
  }
  // Timestamp and start time get the same number, so a start time found in a delivery identifies
  // the report it came from.
  void report(uint32_t type, double startTime, bool batched = false) {
    GXMotionCoprocessorInterface::MotionStateUpdate u{};
    u.timestamp = startTime;
    u.startTime = startTime;
    u.state.type = static_cast<int32_t>(type);
    u.state.confidence = 1;
    // Announced inside the motion core, as notification 1 for a batched state and 0 for the
    // current one, the two numbers the mediator listens to.
    GXMotionCore::runSync([&] { coprocessor->announceMotionStateUpdate(batched ? 1 : 0, u); });
  }
  // Returns copies, so a test can look through them without the lock while deliveries go on.
  std::vector<Event> received(int32_t notification) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.notification == notification) out.push_back(e);
    return out;
  }
  // Satisfied by n or more; a test that must rule out extra deliveries compares the size as well.
  bool waitFor(int32_t notification, size_t n) {
    return eventually([&] { return received(notification).size() >= n; });
  }
  std::vector<int32_t> mediatedTypes() {
    std::vector<int32_t> out;
    for (const Event& e : received(Type::kNotificationMediatedActivitySpectator))
      out.push_back(e.data.mediated.activity.type);
    return out;
  }
  void clearEvents() {
    std::lock_guard<std::mutex> guard(lock);
    events.clear();
  }
  // Matches by prefix, as the rest of the name is the session's address. Searching backwards from
  // position 0 can match nowhere but at the start.
  static size_t overrideAssertions() {
    size_t n = 0;
    for (const auto& a : plat::power::heldAssertions())
      if (a.name.rfind("com.zarvo.geofixd.GXMotionStateOverride.", 0) == 0) ++n;
    return n;
  }
  std::unique_ptr<GXMotionStateOverride> createOverride() {
    std::unique_ptr<GXMotionStateOverride> session;
    GXMotionStateMediator::doSync([&](GXMotionStateMediator* m) {
      // A failure here leaves just the lambda; the session then stays null for the caller to
      // notice.
      ASSERT_NE(m, nullptr);
      session = m->createOverride();
    });
    return session;
  }

  // Borrowed from the coprocessor interface; the fixture does not free it.
  GXQuilletEmulator* coprocessor = nullptr;
  std::shared_ptr<GXSilo> silo;
  std::unique_ptr<Type::Client> client;
  std::mutex lock;
  std::vector<Event> events;
};

constexpr int32_t W = GXMotionActivity::kTypeWalking;
constexpr int32_t R = GXMotionActivity::kTypeRunning;

// The steadying over the last three reports, case by case: (coprocessor
// type, start time) in, the published type and start time out.
TEST_F(MediatorTest, TheActivityIsSteadiedOverTheLastThreeReports) {
  struct Step {
    uint32_t type;
    double start;
    // An activity code, not a coprocessor type: static goes in as M::kTypeStatic and comes out as
    // 2.
    int32_t published;
  };
  // Cases lie 100 s apart, so the three reports a case leaves behind are all
  // 9 s or more before the next case's first reports, which become current
  // at once; the first case runs on a fresh history.
  const struct {
    const char* name;
    // Two traces. Running at 203 finds walking 200, running 201 and walking 202 held: 3 s after
    // the oldest with one match, so walking stays and takes start 203. Running at 309 is exactly 9
    // s after 300, which is already outside the window, so it becomes current at once.
    std::vector<Step> steps;
  } cases[] = {
      {"the first three at once", {{M::kTypeWalking, 0, W}, {M::kTypeRunning, 1, R}, {M::kTypeStatic, 2, 2}}},
      {"two held of its type", {{M::kTypeWalking, 100, W}, {M::kTypeWalking, 101, W}, {M::kTypeRunning, 102, R},
                                {M::kTypeWalking, 103, W}}},
      {"one held of its type", {{M::kTypeWalking, 200, W}, {M::kTypeRunning, 201, R}, {M::kTypeWalking, 202, W},
                                {M::kTypeRunning, 203, W}}},
      {"nine seconds after the oldest", {{M::kTypeWalking, 300, W}, {M::kTypeRunning, 301, R},
                                         {M::kTypeWalking, 302, W}, {M::kTypeRunning, 309, R}}},
      {"at the oldest's start", {{M::kTypeWalking, 400, W}, {M::kTypeRunning, 401, R}, {M::kTypeWalking, 402, W},
                                 {M::kTypeRunning, 400, R}}},
      {"before the oldest", {{M::kTypeWalking, 500, W}, {M::kTypeRunning, 501, R}, {M::kTypeWalking, 502, W},
                             {M::kTypeRunning, 499, R}}},
  };
  for (const auto& c : cases) {
    // Clears the recorded events, so the indexes below count from the case's first report. The
    // filter's history is not cleared and runs on from case to case.
    clearEvents();
    for (const Step& s : c.steps) report(s.type, s.start);
    ASSERT_TRUE(waitFor(Type::kNotificationMediatedActivitySpectator, c.steps.size())) << c.name;
    const auto published = received(Type::kNotificationMediatedActivitySpectator);
    ASSERT_EQ(published.size(), c.steps.size()) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Type::MediatedMotionActivity& m = published[i].data.mediated;
      EXPECT_EQ(m.activity.type, c.steps[i].published) << c.name << " #" << i;
      EXPECT_EQ(m.startTime, c.steps[i].start) << c.name << " #" << i;  // the type may stay, the start moves
      EXPECT_FALSE(m.sessionActive);
      EXPECT_FALSE(m.isBatched);
    }
  }
}

// Compares start times rather than types, since steadying applies to batched states as well:
// walking at 4 comes 3 s after the oldest and finds one walking held, so the published type stays
// static.
TEST_F(MediatorTest, EarlierStatesOfABatchArePublishedAsBatchedInArrivalOrder) {
  report(M::kTypeWalking, 1, true);
  report(M::kTypeRunning, 2, true);
  report(M::kTypeStatic, 3, true);
  report(M::kTypeWalking, 4, false);
  ASSERT_TRUE(waitFor(Type::kNotificationMediatedActivitySpectator, 4));
  const auto published = received(Type::kNotificationMediatedActivitySpectator);
  std::vector<std::pair<double, bool>> order;
  for (const Event& e : published) order.emplace_back(e.data.mediated.startTime, e.data.mediated.isBatched);
  EXPECT_EQ(order, (std::vector<std::pair<double, bool>>{{1, true}, {2, true}, {3, true}, {4, false}}));
}

// One session at a time; its override shows in every mediated activity and
// its power assertion is held exactly while it lasts.
TEST_F(MediatorTest, AWorkoutSessionOverridesTheActivityWhileItLasts) {
  GXLogCapture log;
  // Gives the filter a measured activity to fall back on when the session ends.
  report(M::kTypeWalking, 100);
  ASSERT_TRUE(waitFor(Type::kNotificationMediatedActivitySpectator, 1));
  EXPECT_EQ(overrideAssertions(), 0u);

  std::unique_ptr<GXMotionStateOverride> session = createOverride();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(overrideAssertions(), 1u);
  EXPECT_EQ(session->powerAssertion().refCount(), 1);
  // The prefix takes 40 characters and a 64-bit address at most 16 hex digits, so 96 leave room to
  // spare.
  char expected[96];
  std::snprintf(expected, sizeof expected, "com.zarvo.geofixd.GXMotionStateOverride.%" PRIxPTR,
                reinterpret_cast<uintptr_t>(session.get()));
  EXPECT_EQ(session->powerAssertion().name(), expected);
  // A second client gets nothing while the first holds the session.
  EXPECT_EQ(createOverride(), nullptr);
  EXPECT_EQ(overrideAssertions(), 1u);

  EXPECT_TRUE(GXMotionStateMediator::setSessionActivity(2));  // running
  ASSERT_TRUE(waitFor(Type::kNotificationActivityOverride, 1));
  Type::MotionOverride set = received(Type::kNotificationActivityOverride)[0].data.motionOverride;
  EXPECT_EQ(set.overrideAction, 1);
  EXPECT_EQ(set.activity.type, R);

  // Measured as walking, but published as running while the session lasts.
  report(M::kTypeWalking, 105);
  ASSERT_TRUE(waitFor(Type::kNotificationMediatedActivitySpectator, 2));
  const Type::MediatedMotionActivity during = received(Type::kNotificationMediatedActivitySpectator)[1].data.mediated;
  EXPECT_EQ(during.activity.type, R);
  // High confidence and timestamp 0 are the session activity's own values; from the report it
  // takes the start time alone.
  EXPECT_EQ(during.activity.confidence, GXMotionActivity::kConfidenceHigh);
  EXPECT_EQ(during.activity.timestamp, 0);
  EXPECT_EQ(during.startTime, 105);
  EXPECT_TRUE(during.sessionActive);

  // The power assertion is gone when reset returns and is checked at once, while the notification
  // still has to reach the listener's silo and is waited for.
  session.reset();  // the session ends
  EXPECT_EQ(overrideAssertions(), 0u);
  ASSERT_TRUE(waitFor(Type::kNotificationActivityOverride, 2));
  Type::MotionOverride cleared = received(Type::kNotificationActivityOverride)[1].data.motionOverride;
  EXPECT_EQ(cleared.overrideAction, 0);
  EXPECT_EQ(cleared.activity.type, W);  // the steadied activity, kept current meanwhile

  report(M::kTypeWalking, 110);
  ASSERT_TRUE(waitFor(Type::kNotificationMediatedActivitySpectator, 3));
  const Type::MediatedMotionActivity after = received(Type::kNotificationMediatedActivitySpectator)[2].data.mediated;
  EXPECT_EQ(after.activity.type, W);
  // Clearing the override has reset the session flag too.
  EXPECT_FALSE(after.sessionActive);
  // And a new session may start.
  EXPECT_NE(createOverride(), nullptr);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Taking power assertion due to session start."));
  EXPECT_THAT(text, HasSubstr("Setting activity override, 8"));
  EXPECT_THAT(text, HasSubstr("Clearing activity override"));
  EXPECT_THAT(text, HasSubstr("Releasing power assertion due to session end."));
}

TEST_F(MediatorTest, ClearingWithoutAnOverrideStillPublishesActionZero) {
  // No report came before, so the effective activity is the filter's initial one, of unknown type.
  // The mediator publishes the clearing without asking whether an override was set.
  GXMotionStateMediator::doSync([](GXMotionStateMediator* m) { m->clearActivityOverride(); });
  ASSERT_TRUE(waitFor(Type::kNotificationActivityOverride, 1));
  const Type::MotionOverride cleared = received(Type::kNotificationActivityOverride)[0].data.motionOverride;
  EXPECT_EQ(cleared.overrideAction, 0);
  EXPECT_EQ(cleared.activity.type, GXMotionActivity::kTypeUnknown);
}

TEST_F(MediatorTest, NothingIsPublishedAfterShutdown) {
  GXLogCapture log;
  report(M::kTypeWalking, 1);
  ASSERT_TRUE(waitFor(Type::kNotificationMediatedActivitySpectator, 1));
  // Returns once the shutdown has run, so both reports below come after it.
  GXMotionStateMediator::doSync([](GXMotionStateMediator* m) { m->shutdown(); });
  report(M::kTypeRunning, 2);
  report(M::kTypeRunning, 3, true);
  // The service is still vended after the shutdown, so the block gets a mediator and not null;
  // what has stopped is the publishing.
  GXMotionStateMediator::doSync([](GXMotionStateMediator* m) { m->clearActivityOverride(); });
  // There is no delivery to wait for, so the path is drained before the counts are read. The
  // single mediated activity is the one from before the shutdown.
  settle();
  EXPECT_EQ(received(Type::kNotificationMediatedActivitySpectator).size(), 1u);
  EXPECT_TRUE(received(Type::kNotificationActivityOverride).empty());
  EXPECT_THAT(log.text(), HasSubstr("GXMotionStateMediator is shutting down."));
}

}  // namespace
