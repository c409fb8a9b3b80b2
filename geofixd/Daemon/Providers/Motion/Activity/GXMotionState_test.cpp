/*
 * Drives the motion state service on its own silo under a manual clock and checks which
 * notifications reach its clients and with which activity. Probe opens the protected steps of the
 * shared base, so a test can feed the history and start the dominant computation itself. Service
 * owns clock, silo, service and clients, and collects what the clients hear. Tests touch the
 * service inside in(), call drain() to let queued deliveries finish, and then read the received
 * list.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState6.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using A = GXMotionActivity;
using N = GXMotionState_Type::Notification;

// The pointer is not read again; it exists so that its initialiser runs before the tests start,
// hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The shared part as a variant drives it.
class Probe : public GXMotionState {
 public:
  using GXMotionState::addToDominantHistory;
  using GXMotionState::GXMotionState;
  using GXMotionState::processDominantActivity;
  using GXMotionState::setMotionActivity;
  // Writes the field directly under the mutex, past the dominant computation, so a test can choose
  // the earlier result that the next computation is compared with.
  void setStoredDominant(const A& a) {
    GXMutexGuard guard(fMutex);
    fDominantActivity = a;
  }

 protected:
  // The new client is served before the base class registers it, so this order belongs to what the
  // tests observe.
  bool registerForNotificationInternal(const Notification& n) override {
    notifyNewClient(n);
    return GXMotionState::registerForNotificationInternal(n);
  }
};

// start is an absolute reference time, so callers pass now() minus an age in seconds.
A activity(int32_t type, double start, int32_t confidence = A::kConfidenceLow) {
  A a = A::getInit();
  a.type = type;
  a.confidence = confidence;
  a.startTime = start;
  return a;
}

// A service in its own silo, with clients there.
template <class T>
struct Service {
  // Declared first, so the clock is built before the silo and the service and destroyed after
  // them. Time moves only through advance(), which lets a test compare a start time with now() -
  // 30 exactly.
  plat::ManualClock clock;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXMotionStateTestSilo");
  std::unique_ptr<T> service;
  std::vector<std::unique_ptr<GXMotionState_Type::Client>> clients;
  std::vector<std::pair<int32_t, A>> received;

  Service() {
    in([&] { service = std::make_unique<T>(silo); });
  }
  // The order matters: the clients hold a raw pointer to the service, so they go first, then the
  // service shuts down. The drain lets work already queued on the silo finish before the service
  // is destroyed there.
  ~Service() {
    in([&] {
      clients.clear();
      service->shutdown();
    });
    drain();
    in([&] { service.reset(); });
  }
  template <class F>
  void in(F f) {
    // sync returns after f has run, which is why callers may capture locals by reference and read
    // the results on the next line.
    silo->sync(f);
  }
  void drain() {
    // One empty block waits behind the work queued so far. Repeating it covers work that queues
    // further work while it runs.
    for (int i = 0; i < 3; ++i) in([] {});
  }
  double now() const { return GXCommonGetCurrentReferenceTime(); }
  // Each call creates a separate client for one notification. The drain at the end means that a
  // value handed over on registration is already in received when subscribe returns.
  void subscribe(N n) {
    in([&] {
      auto client = std::make_unique<GXMotionState_Type::Client>(
          service.get(), silo,
          [this](int32_t, const N& notification, const GXMotionState_Type::NotificationData& d, void*) {
            // Runs for each delivery and keeps the arrival order, which the tests compare through
            // numbers().
            received.emplace_back(static_cast<int32_t>(notification), d.activity);
          },
          this);
      client->registerForNotification(n);
      clients.push_back(std::move(client));
    });
    drain();
  }
  std::vector<int32_t> numbers() const {
    std::vector<int32_t> out;
    for (const auto& r : received) out.push_back(r.first);
    return out;
  }
};

TEST(GXMotionState, PublishesTheCurrentActivityOnTheFirstThreeNotifications) {
  Service<Probe> s;
  for (N n : {GXMotionState_Type::kNotificationMovementCoarse, GXMotionState_Type::kNotificationMovementFine,
              GXMotionState_Type::kNotificationMovementSpectator})
    s.subscribe(n);
  EXPECT_TRUE(s.received.empty());  // the activity is still unknown
  s.in([&] { s.service->setMotionActivity(activity(A::kTypeWalking, s.now())); });
  s.drain();
  // One change of activity reaches all three clients, in the order of the notification numbers.
  EXPECT_EQ(s.numbers(), (std::vector<int32_t>{0, 1, 2}));
  A current{};
  s.in([&] { s.service->getMotionActivity(current); });
  EXPECT_EQ(current.type, A::kTypeWalking);
  // A later first client of a notification hears the last value at once.
  s.received.clear();
  s.subscribe(GXMotionState_Type::kNotificationDominantActivity);
  ASSERT_FALSE(s.received.empty());
  EXPECT_EQ(s.received[0].first, 3);
}

TEST(GXMotionState, DisableMotionStateNotifyKeepsEveryNotificationBack) {
  // Set before the service is created. The inner scope destroys the service before the setting is
  // removed again.
  GXDaemonSettings::instance()->set("DisableMotionStateNotify", true);
  {
    Service<Probe> s;
    s.in([&] { EXPECT_TRUE(s.service->disableNotify()); });
    s.in([&] { s.service->setMotionActivity(activity(A::kTypeWalking, s.now() - 40)); });
    for (int32_t n = 0; n < 4; ++n) s.subscribe(static_cast<N>(n));
    s.in([&] {
      // Subscribing to all four notifications came first, because the history takes no entry
      // without a dominant client. The computation can therefore run in full while nothing is
      // delivered.
      s.service->addToDominantHistory(activity(A::kTypeWalking, s.now() - 40));
      s.service->processDominantActivity();
      EXPECT_EQ(s.service->dominantActivity().type, A::kTypeWalking);  // still tracked
      s.service->issueUnknownNotifications();
    });
    s.drain();
    EXPECT_TRUE(s.received.empty());
  }
  // The settings object is shared by the whole process, so a value left behind would silence the
  // tests that follow.
  GXDaemonSettings::instance()->remove("DisableMotionStateNotify", -1);
}

TEST(GXMotionState, WithoutADominantClientTheHistoryStaysEmpty) {
  Service<Probe> s;
  s.in([&] {
    s.service->addToDominantHistory(activity(A::kTypeWalking, s.now() - 40));
    s.service->processDominantActivity();
    EXPECT_TRUE(s.service->dominantHistory().empty());
    // A negative delay means that no timer is set.
    EXPECT_LT(s.service->dominantTimerDelay(), 0);
    EXPECT_EQ(s.service->dominantActivity().type, A::kTypeUnknown);
  });
}

// Each case: the history (type, seconds before now, confidence), the current
// and the stored dominant activity; the dominant result, the timer, whether 3
// was published.
TEST(GXMotionState, DominantActivityOfTheLastThirtySeconds) {
  struct Entry {
    int32_t type;
    double ago;
    int32_t confidence;
  };
  struct Case {
    const char* name;
    std::vector<Entry> history;
    int32_t current;
    int32_t storedDominant;
    int32_t dominant;
    int32_t confidence;
    double timer;  // seconds; -1 none
    // In these rows 3 is published exactly when the result differs from the stored dominant
    // activity in type or in confidence. The row with the high entry keeps walking but goes from
    // low to high, so it publishes.
    bool published;
  };
  const int32_t W = A::kTypeWalking, S = A::kTypeStatic, R = A::kTypeRunning, U = A::kTypeUnknown;
  const int32_t lo = A::kConfidenceLow, hi = A::kConfidenceHigh;
  // An entry lasts until the next one starts, and the last one until now. With static at 30 s and
  // walking at 18 s, static holds 12 s and walking 18 s. In the high row walking holds 5 + 20 = 25
  // s, and its older high part sets the confidence. Where the timer is 5 or 3 it is half the gap
  // between the spans, (20 - 10) / 2 or (18 - 12) / 2, while equal spans expect 1 and not 0.
  const Case cases[] = {
      {"ten seconds are too few", {{W, 10, lo}}, W, U, U, lo, -1, false},
      {"two minutes are clipped to the window", {{W, 120, lo}}, W, U, W, lo, -1, true},
      {"walking 18 s, already dominant", {{S, 30, lo}, {W, 18, lo}}, W, W, W, lo, -1, false},
      {"walking 18 s over a static dominant", {{S, 30, lo}, {W, 18, lo}}, W, S, W, lo, 3, true},
      {"static 20 s then walking 10 s", {{S, 30, lo}, {W, 10, lo}}, W, U, S, lo, 5, true},
      {"equal spans go to the larger type", {{R, 30, lo}, {W, 15, lo}}, W, U, R, lo, 1, true},
      {"a high entry anywhere raises the row",
       {{W, 30, hi}, {S, 25, lo}, {W, 20, lo}}, W, W, W, hi, -1, true},
      {"every entry older than the window", {{S, 100, lo}, {W, 60, lo}}, W, U, W, lo, -1, true},
  };
  for (const Case& c : cases) {
    Service<Probe> s;
    s.subscribe(GXMotionState_Type::kNotificationDominantActivity);
    // Drops anything delivered on subscription, so that only the computation below counts as
    // published.
    s.received.clear();
    s.in([&] {
      s.service->setStoredDominant(activity(c.storedDominant, s.now() - 100));
      // Entries go in oldest first, since the start of one marks the end of the one before.
      for (const Entry& e : c.history) s.service->addToDominantHistory(activity(e.type, s.now() - e.ago, e.confidence));
      s.service->setMotionActivity(activity(c.current, s.now()));
      s.service->processDominantActivity();
    });
    s.drain();
    s.in([&] {
      const A& d = s.service->dominantActivity();
      EXPECT_EQ(d.type, c.dominant) << c.name;
      EXPECT_EQ(d.confidence, c.confidence) << c.name;
      EXPECT_NEAR(s.service->dominantTimerDelay(), c.timer, 1e-6) << c.name;
      // Only the last row meets this condition. Its walking entry, 60 s old, covers the whole
      // window, so the front of the history must now start exactly at the window's edge.
      if (c.history.size() == 2 && c.history[0].ago > 30) {
        // Inside the lambda a failed ASSERT leaves only the lambda; it keeps front() from being
        // called on an empty history, and the test goes on.
        ASSERT_FALSE(s.service->dominantHistory().empty());
        EXPECT_EQ(s.service->dominantHistory().front().startTime, s.now() - 30) << c.name;
      }
    });
    const std::vector<int32_t> numbers = s.numbers();
    const bool published = std::count(numbers.begin(), numbers.end(), 3) > 0;
    EXPECT_EQ(published, c.published) << c.name;
  }
}

TEST(GXMotionState, TheTimerReRunsTheComputationWhenTheCurrentActivityCanTakeOver) {
  Service<Probe> s;
  s.subscribe(GXMotionState_Type::kNotificationDominantActivity);
  s.in([&] {
    s.service->addToDominantHistory(activity(A::kTypeStatic, s.now() - 30));
    s.service->addToDominantHistory(activity(A::kTypeWalking, s.now() - 10));
    s.service->setMotionActivity(activity(A::kTypeWalking, s.now() - 10));
    s.service->processDominantActivity();
    // Static still leads with 20 s to 10 s. As the window slides, static loses a second for each
    // one walking gains, so they meet after 5 s.
    EXPECT_EQ(s.service->dominantActivity().type, A::kTypeStatic);
  });
  s.clock.advance(5.0);  // static 15 s, walking 15 s: walking, the larger type, takes over
  // Lets the work started by the timer finish on the silo before the result is read.
  s.drain();
  s.in([&] { EXPECT_EQ(s.service->dominantActivity().type, A::kTypeWalking); });
}

TEST(GXMotionState, TheLastDominantClientStopsTheMonitoring) {
  Service<Probe> s;
  s.subscribe(GXMotionState_Type::kNotificationDominantActivity);
  s.in([&] {
    EXPECT_TRUE(s.service->dominantMonitoring());
    s.service->addToDominantHistory(activity(A::kTypeWalking, s.now() - 40));
    s.service->processDominantActivity();
    // Removing the client is enough to end the monitoring; the test makes no explicit stop call.
    // The effects are checked after a drain.
    s.clients.clear();
  });
  s.drain();
  s.in([&] {
    EXPECT_FALSE(s.service->dominantMonitoring());
    EXPECT_EQ(s.service->dominantActivity().type, A::kTypeUnknown);
    EXPECT_EQ(s.service->dominantHistory().size(), 1u);  // kept
  });
}

TEST(GXMotionState, IssueUnknownPublishesUnknownCurrentAndDominant) {
  Service<Probe> s;
  s.in([&] { s.service->setMotionActivity(activity(A::kTypeRunning, s.now())); });
  s.subscribe(GXMotionState_Type::kNotificationMovementFine);
  s.subscribe(GXMotionState_Type::kNotificationDominantActivity);
  // The subscriptions may already have delivered values, such as the running activity set above,
  // and those must not mix with the unknown ones.
  s.received.clear();
  s.in([&] { s.service->issueUnknownNotifications(); });
  s.drain();
  // Only notifications 1 and 3 have clients here, so only these two arrive, in that order.
  ASSERT_EQ(s.numbers(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(s.received[0].second.type, A::kTypeUnknown);
  EXPECT_EQ(s.received[1].second.type, A::kTypeUnknown);
}

TEST(GXMotionState, TheLeastAccelerometerVariantPublishesAndAnswersNothing) {
  Service<GXMotionState6> s;
  // All four notifications have a client, so the empty list at the end comes from the service's
  // silence and not from a lack of listeners.
  for (int32_t n = 0; n < 4; ++n) s.subscribe(static_cast<N>(n));
  s.in([&] {
    std::vector<A> activities;
    EXPECT_EQ(s.service->queryMotionStates(false, 0, s.now(), activities), 0u);
    EXPECT_TRUE(activities.empty());
  });
  s.drain();
  EXPECT_TRUE(s.received.empty());
}

}  // namespace
