/*
 * Tests the motion state service on a manual clock, first with states passed in directly or
 * announced by an emulator without sensors, then with generated recordings played through the
 * emulator. A helper owns the silo, the service and its clients, and runs work inside the silo
 * synchronously, so a test can read the service's state between steps. Settings are put in place
 * before the service is built, because its constructor reads them, and are removed when the test's
 * scope ends. Time moves only when a test advances the clock, which lets timers and stored times
 * be compared with exact values.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState7.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionState6.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateAdapter.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"
#include "geofixd/Shared/Motion/Notifiers/GXPressure.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using A = GXMotionActivity;
using MotionState = GXMotionState7::MotionState;
using N = GXMotionState_Type::Notification;

// The pointers are never read: the variables exist so that their initializers run before main.
// Within one source file these run from top to bottom, so the platform root is created before the
// service table.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));

// Raw coprocessor types. The tests below expect them to come back as the static, walking, running
// and driving activities.
constexpr uint32_t kStatic = 2, kWalking = 16, kRunning = 64, kDriving = 4096;

// The timestamp is the same for all states; the filter's release time and the query range are
// checked against `start`.
MotionState state(uint32_t type, double start, int32_t confidence = 1) {
  MotionState s{};
  s.type = type;
  s.confidence = confidence;
  s.startTime = start;
  s.timestamp = 100;
  return s;
}

// Settings for one service's life.
struct Settings {
  // Holds the pointers and not copies of the text, so keys must outlive the object, as string
  // literals do.
  std::vector<const char*> keys;
  template <class V>
  Settings& set(const char* key, V value) {
    GXDaemonSettings::instance()->set(key, value);
    keys.push_back(key);
    return *this;
  }
  // Declare a Settings before the Service it serves: locals are destroyed in reverse order, so the
  // values then stay in place until the service is gone.
  ~Settings() {
    for (const char* k : keys) GXDaemonSettings::instance()->remove(k, -1);
  }
};

struct Service {
  // Filled only when the helper runs its own clock. It must stay declared before `clock`, which is
  // bound to its content in that case.
  std::optional<plat::ManualClock> ownClock;
  plat::ManualClock& clock;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXMotionState7TestSilo");
  // Read through the lambda given to the service, so a test may change it after construction and
  // the next decision uses the new value.
  int32_t quilletVersion = 2;
  std::unique_ptr<GXMotionState7> service;
  std::vector<std::unique_ptr<GXMotionState_Type::Client>> clients;
  // Collects the notifications of all clients in order of arrival, as notification number and
  // activity.
  std::vector<std::pair<int32_t, A>> received;

  explicit Service(GXMotionCoprocessorInterface* coprocessor = nullptr) : ownClock(std::in_place), clock(*ownClock) {
    start(coprocessor);
  }
  // On the clock of the coprocessor's owner, started by it.
  explicit Service(plat::ManualClock& external) : clock(external) {}
  void start(GXMotionCoprocessorInterface* coprocessor) {
    in([&] {
      service = std::make_unique<GXMotionState7>(silo, coprocessor, [this] { return quilletVersion; });
      // Drops records that an earlier service left in the history, so tests can count exactly what
      // they stored.
      service->recorderDb()->deleteAllRecords();
    });
  }
  ~Service() {
    // A helper that was never started, or whose service the owner has already destroyed, has
    // nothing left to take down.
    if (!service) return;
    // Clients are registered with the service, so they go first. The drain then lets notifications
    // already queued for them run out before the service is destroyed, inside its own silo.
    in([&] { clients.clear(); });
    drain();
    in([&] { service.reset(); });
  }
  template <class F>
  void in(F f) {
    // Returns only after `f` has run, which is why callers can capture locals by reference.
    silo->sync(f);
  }
  void drain() {
    // One empty call waits for what is already queued. The further rounds cover blocks that those
    // blocks queue in turn, such as a state handed to the service and then the notification it
    // sends to a client.
    for (int i = 0; i < 3; ++i) in([] {});
  }
  double now() const { return GXCommonGetCurrentReferenceTime(); }
  void subscribe(N n) {
    in([&] {
      auto client = std::make_unique<GXMotionState_Type::Client>(
          service.get(), silo,
          [this](int32_t, const N& notification, const GXMotionState_Type::NotificationData& d, void*) {
            received.emplace_back(static_cast<int32_t>(notification), d.activity);
          },
          this);
      client->registerForNotification(n);
      clients.push_back(std::move(client));
    });
    // Whatever the registration itself sends has arrived by the time this returns, so a test can
    // clear `received` and start from nothing.
    drain();
  }
  std::vector<A> query(bool internal, double start, double end) {
    std::vector<A> out;
    in([&] { service->queryMotionStates(internal, start, end, out); });
    return out;
  }
};

TEST(GXMotionState7, TheSpeedUpRateDividesTheExpiration) {
  struct Case {
    double rate;
    double expiration;
  };
  // Only a rate above 1 divides: 604800 / 24 = 25200, while 0.5 and 1 leave the full 604800 s.
  for (const Case c : {Case{24, 25200}, Case{0.5, 604800}, Case{1, 604800}}) {
    Settings settings;
    settings.set("MotionStateSpeedUpRate", c.rate);
    Service s;
    s.in([&] {
      const auto& rules = s.service->aggregator().rules();
      // One rule is there even without aggregation, as the next test shows; the expiration is
      // added behind it, hence back().
      ASSERT_EQ(rules.size(), 2u);
      EXPECT_EQ(rules.back().timeFromCurrentS, c.expiration) << c.rate;
      EXPECT_TRUE(s.service->hasAggregateTimer());
    });
  }
}

TEST(GXMotionState7, WithoutAggregationRecordsAreStillStored) {
  Settings settings;
  settings.set("MotionStateDisableAggregation", true);
  Service s;
  // The states start 300 s and 200 s ago and differ in type, so the second is not dropped as
  // similar to the first.
  const double t = s.now() - 300;
  s.in([&] {
    EXPECT_EQ(s.service->aggregator().rules().size(), 1u);
    EXPECT_FALSE(s.service->hasAggregateTimer());
    s.service->onMotionState(state(kWalking, t));
    s.service->onMotionState(state(kDriving, t + 100));
  });
  s.clock.advance(200);  // the filter releases what is 75 s old
  const auto stored = s.query(true, t - 1, s.now());
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].type, A::kTypeWalking);
  EXPECT_EQ(stored[1].type, A::kTypeDriving);
}

TEST(GXMotionState7, ABatchRecordsEveryStateAndPublishesOnlyTheLast) {
  // Has no sensors, so the only updates it sends are the ones the test announces.
  GXQuilletEmulator emulator(nullptr, nullptr);
  Service s(&emulator);
  // One dispatcher each for current states (0) and for earlier states of a batch (1).
  EXPECT_EQ(emulator.numberOfSpectators(0), 1);
  EXPECT_EQ(emulator.numberOfSpectators(1), 1);
  s.subscribe(GXMotionState_Type::kNotificationMovementFine);
  s.subscribe(GXMotionState_Type::kNotificationDominantActivity);
  // Forgets whatever was delivered on subscribing, so that the counts below belong to the batch
  // alone.
  s.received.clear();
  // Recent enough that the filter holds all three.
  const double t = s.now() - 50;
  auto update = [](int32_t type, double start) {
    GXMotionCoprocessorInterface::MotionStateUpdate u{};
    u.timestamp = 5;
    u.startTime = start;
    u.state.type = type;
    u.state.confidence = 1;
    return u;
  };
  // Announced on the motion core as a batch would be: two earlier states, then the current one.
  // The dispatchers pass them on to the silo, so the drain below is needed before looking at
  // results.
  GXMotionCore::runSync([&] {
    emulator.announceMotionStateUpdate(1, update(kStatic, t));
    emulator.announceMotionStateUpdate(1, update(kWalking, t + 25));
    emulator.announceMotionStateUpdate(0, update(kRunning, t + 40));
  });
  s.drain();
  ASSERT_EQ(s.received.size(), 2u);  // 1 and 3, for the last state only
  EXPECT_EQ(s.received[0].first, 1);
  EXPECT_EQ(s.received[0].second.type, A::kTypeRunning);
  EXPECT_EQ(s.received[1].first, 3);
  // The clock stands at t + 50, so the last 30 s begin at t + 20: static fills 5 s, walking 15 s
  // from t + 25 to t + 40, and running 10 s. Walking wins although running is the current
  // activity.
  EXPECT_EQ(s.received[1].second.type, A::kTypeWalking);  // 15 of the last 30 s
  s.in([&] {
    // Batched states count here as well: they are not published, but they enter both the dominant
    // history and the filter.
    EXPECT_EQ(s.service->dominantHistory().size(), 3u);
    EXPECT_EQ(s.service->motionStateFilter().edges().size(), 3u);
  });
  // The same state again is neither recorded nor published.
  GXMotionCore::runSync([&] { emulator.announceMotionStateUpdate(0, update(kRunning, t + 45)); });
  s.drain();
  EXPECT_EQ(s.received.size(), 2u);
  s.in([&] { EXPECT_EQ(s.service->motionStateFilter().edges().size(), 3u); });
  // Moves far beyond the 75 s for which the filter holds a state, so that all three reach the
  // history.
  s.clock.advance(200);
  const auto stored = s.query(true, 0, s.now());
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].type, A::kTypeStatic);
  EXPECT_EQ(stored[1].type, A::kTypeWalking);
  EXPECT_EQ(stored[2].type, A::kTypeRunning);
  EXPECT_TRUE(s.query(true, s.now(), 0).empty());  // start after end
}

TEST(GXMotionState7, TheWifiFilterNeedsAuthorizationAndAVersionTwoCoprocessor) {
  struct Case {
    int32_t version;
    bool force;
    bool authorized;
    bool enabled;
  };
  // Forcing replaces the version requirement, as the second case shows with version 1. The last
  // case shows that a version 2 coprocessor is not enough without authorization.
  for (const Case c : {Case{1, false, true, false}, Case{1, true, true, true}, Case{2, false, true, true},
                       Case{2, false, false, false}}) {
    Settings settings;
    if (c.force) settings.set("MotionStateForceWifiFilter", true);
    Service s;
    // Set after the service was built, which works because the version is asked for at each
    // decision.
    s.quilletVersion = c.version;
    s.in([&] {
      EXPECT_FALSE(s.service->wifiFilterEnabled());  // the authorization cache does not run here
      // The query counts as recent, so scanning follows the location decision and all four checks
      // share one expected value. Where the result is still false, the call changes nothing and
      // returns early.
      s.service->updateStateOnAuthorization(c.authorized, true);
      EXPECT_EQ(s.service->wifiFilterEnabled(), c.enabled) << c.version << c.force << c.authorized;
      EXPECT_EQ(s.service->locationAuthorized(), c.enabled);
      EXPECT_EQ(s.service->activeScanning(), c.enabled);
      EXPECT_EQ(s.service->hasFilteredLocationClient(), c.enabled);
    });
  }
}

TEST(GXMotionState7, ActiveScanningWithoutARecentQueryOnlyWhenForced) {
  for (bool force : {false, true}) {
    Settings settings;
    if (force) settings.set("MotionStateForceActiveWSB", true);
    Service s;
    s.in([&] {
      // Authorized but without a recent query: location use is on in both rounds, and only the
      // forced setting decides about scanning.
      s.service->updateStateOnAuthorization(true, false);
      EXPECT_TRUE(s.service->locationAuthorized());
      EXPECT_EQ(s.service->activeScanning(), force);
    });
  }
}

TEST(GXMotionState7, ARecentQueryAllowsAClockThatWentBackAMinute) {
  Service s;
  s.in([&] {
    const double now = s.now();
    struct Case {
      double last;
      bool recent;
    };
    // The ages are -100, -30, 604799 and 604801 s. The limits are -60 s for a clock set back and
    // 604800 s for an old query, both exclusive. Each call also stores its `last`, but the answer
    // depends on the two arguments and the range, so the cases do not affect one another.
    for (const Case c : {Case{now + 100, false}, Case{now + 30, true}, Case{now - 604799, true},
                         Case{now - 604801, false}})
      EXPECT_EQ(s.service->isRecentMotionStateQuery(c.last, now), c.recent) << c.last - now;
  });
}

TEST(GXMotionState7, OnlyAnExternalQueryIsRecordedInTheDaemonCache) {
  // Removed before the service starts, since the constructor would load a time left by an earlier
  // test and the first check expects no entry.
  GXDaemonCache::instance()->remove("LastMotionStateQuery", -1);
  Service s;
  // An internal query hands the stored time back unchanged, so nothing is written to the cache.
  s.query(true, 0, s.now());
  double cached = 0;
  EXPECT_FALSE(GXDaemonCache::instance()->get("LastMotionStateQuery", cached, -1));
  s.clock.advance(10);
  s.query(false, 0, s.now());
  ASSERT_TRUE(GXDaemonCache::instance()->get("LastMotionStateQuery", cached, -1));
  EXPECT_EQ(cached, s.now());
  s.in([&] { EXPECT_EQ(s.service->lastMotionStateQuery(), s.now()); });
  s.clock.advance(10);
  s.query(true, 0, s.now());
  ASSERT_TRUE(GXDaemonCache::instance()->get("LastMotionStateQuery", cached, -1));
  // The internal query 10 s later has not moved the time left by the external one.
  EXPECT_EQ(cached, s.now() - 10);
}

TEST(GXMotionState7, AnUnlockedScreenFlushesTheWifiFilterEveryThirtySeconds) {
  GXLogCapture log;
  Service s;
  GXDaemonStatus_Type::NotificationData unlocked;
  unlocked.boolean = false;
  const double t = s.now();
  s.in([&] {
    s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationLockScreen, unlocked);
    EXPECT_DOUBLE_EQ(s.service->wifiFlushTimerNextFire(), t + 10);
  });
  for (double next : {t + 40, t + 70, t + 100}) {
    // Advances exactly to the fire time before `next`: 10 s in the first round, from t to t + 10,
    // then 30 s in each later one. After firing, the timer must show the following time.
    s.clock.advance(next - 30 - s.now());
    s.in([&] { EXPECT_DOUBLE_EQ(s.service->wifiFlushTimerNextFire(), next); });
  }
  GXDaemonStatus_Type::NotificationData locked;
  locked.boolean = true;
  s.in([&] {
    s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationLockScreen, locked);
    EXPECT_EQ(s.service->wifiFlushTimerNextFire(), GXTimer::kNever);
    s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationLockScreen, unlocked);
    // The unlock just before armed the timer again, so kNever here is the work of the sleep
    // notification. Its `boolean` is not looked at.
    s.service->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationSleep, locked);
    EXPECT_EQ(s.service->wifiFlushTimerNextFire(), GXTimer::kNever);
  });
}

TEST(GXMotionState7, TheFilterReleaseTimerFollowsThePendingState) {
  Service s;
  // The state is already 10 s old, so its release is due 65.001 s from now and the advance of 70 s
  // below passes it.
  const double t = s.now() - 10;
  s.in([&] {
    EXPECT_EQ(s.service->filterReleaseTimerNextFire(), GXTimer::kNever);
    s.service->onMotionState(state(kWalking, t));
    EXPECT_DOUBLE_EQ(s.service->filterReleaseTimerNextFire(), t + 75 + GXMotionState7::kReleaseMargin);
  });
  s.clock.advance(70);
  // The only pending state has been released, so the timer is off and not armed again.
  s.in([&] { EXPECT_EQ(s.service->filterReleaseTimerNextFire(), GXTimer::kNever); });
  EXPECT_EQ(s.query(true, 0, s.now()).size(), 1u);
}

// "QuilletActivity" off, or no coprocessor (the emulation is off here): the
// least accelerometer variant, and availability is the platform's answer.
TEST(GXMotionStateAdapter, TheVariantFollowsQuilletActivityAndTheCoprocessor) {
  auto silo = GXDispatchSilo::create("GXMotionStateAdapterTestSilo");
  for (bool quilletActivity : {false, true}) {
    Settings settings;
    settings.set("QuilletActivity", quilletActivity);
    silo->sync([&] {
      std::unique_ptr<GXMotionState> made = GXMotionStateAdapter::makeVariant(silo);
      EXPECT_NE(dynamic_cast<GXMotionState6*>(made.get()), nullptr) << quilletActivity;
      // Shut down inside the silo, while the object is still whole, before the pointer destroys
      // it.
      made->shutdown();
    });
  }
  EXPECT_EQ(GXMotionState::isMotionActivityAvailable(), GXPlatformInfo::instance().isHardwareGroupC());
  GXMotionState::setCoprocessorVariantCreated(true);
  EXPECT_TRUE(GXMotionState::isMotionActivityAvailable());
  // The flag is set through the class and not on an object, so it is put back for the tests that
  // follow.
  GXMotionState::setCoprocessorVariantCreated(false);
}

// The emulation on generated recordings: the service follows what the
// emulator classifies, as clients of 1 and 3 hear it.
struct Played {
  // Declared before `service`, which keeps a reference to it and runs no clock of its own.
  plat::ManualClock clock;
  std::unique_ptr<GXSensorStandInFixture::StandIn> standIn;
  std::unique_ptr<GXAccelerometer> accelerometer;
  std::unique_ptr<GXPressure> pressure;
  std::unique_ptr<GXQuilletEmulator> emulator;
  Service service{clock};
  int seconds;

  Played(const std::string& model, int length, int seed) : seconds(length) {
    namespace rec = plat::hid::testing;
    GXSensorStandInFixture::useDevice(true);
    const mvtest::Recording r = mvtest::generatedRecording(model, length, seed, "accelerometer,pressure", 25.0);
    rec::RecordingSpec spec;
    spec.sensors = {rec::kAccelerometer, rec::kPressure};
    for (const auto& a : r.accel) spec.lines.push_back(rec::accelerometerLine(a.t, a.x, a.y, a.z));
    for (const auto& p : r.pressure) spec.lines.push_back(rec::pressureLine(p.t, p.kPa, 20));
    standIn = std::make_unique<GXSensorStandInFixture::StandIn>(rec::writeRecording("/var/rec", spec));
    accelerometer = std::make_unique<GXAccelerometer>(standIn->sensors.get());
    pressure = std::make_unique<GXPressure>(standIn->sensors.get());
    emulator = std::make_unique<GXQuilletEmulator>(accelerometer.get(), pressure.get());
    // The service attaches its dispatchers to the emulator while being built, so the emulator has
    // to exist first. Until this call the helper holds no service.
    service.start(emulator.get());
    service.subscribe(GXMotionState_Type::kNotificationMovementFine);
    service.subscribe(GXMotionState_Type::kNotificationDominantActivity);
  }
  ~Played() {
    service.in([&] { service.clients.clear(); });
    service.drain();
    service.in([&] { service.service.reset(); });
    emulator.reset();
    pressure.reset();
    accelerometer.reset();
    standIn.reset();
  }
  // A second at a time; `each` runs after each second.
  template <typename F>
  void play(F each) {
    // Runs one second more than the recording lasts: 61 steps for 60 seconds.
    for (int i = 0; i <= seconds; ++i) {
      clock.advance(1.0);
      // The order follows the data: first the motion core, where the emulator announces states,
      // then the silo, where the service handles them and notifies its clients.
      GXMotionCore::runSync([] {});
      service.drain();
      each();
    }
  }
  A last(int32_t notification) const {
    // Stays at the initial activity when that notification was never received; otherwise the
    // latest one wins.
    A out = A::getInit();
    for (const auto& [n, a] : service.received)
      if (n == notification) out = a;
    return out;
  }
};

GXLocationProvider_Type::NotificationData fix(double speed) {
  GXLocationProvider_Type::NotificationData d;
  d.location.speed = speed;
  d.location.speedAccuracy = 0.5;
  d.location.coordinate = {37.3, -122.0};
  return d;
}

TEST(GXMotionState7Recordings, RestWalkAndDriveGiveTheirCurrentAndDominantActivities) {
  struct Case {
    const char* model;
    int seconds;
    int seed;
    bool moving;  // with locations at driving speed
    std::vector<int32_t> types;  // what the current and dominant activity may end as
  };
  // A recording at rest may end as static or as frozen, so either is accepted. The driving case
  // alone gets locations along with its sensor data.
  const Case cases[] = {
      {"rest", 60, 3, false, {A::kTypeStatic, A::kTypeFrozen}},
      {"walking", 60, 4, false, {A::kTypeWalking}},
      {"driving", 90, 5, true, {A::kTypeDriving}},
  };
  for (const Case& c : cases) {
    Played p(c.model, c.seconds, c.seed);
    p.play([&] {
      // Given to the emulator and not to the service: the speed supports the emulator's
      // classification, and the service sees only the resulting state.
      if (c.moving) p.emulator->onLocationBounce(GXLocationProvider_Type::kNotificationLocationLeech, fix(15));
    });
    const A current = p.last(GXMotionState_Type::kNotificationMovementFine);
    const A dominant = p.last(GXMotionState_Type::kNotificationDominantActivity);
    EXPECT_THAT(c.types, ::testing::Contains(current.type)) << c.model;
    EXPECT_THAT(c.types, ::testing::Contains(dominant.type)) << c.model;
    A served = A::getInit();
    p.service.in([&] { p.service.service->getMotionActivity(served); });
    // What a client gets by asking must agree with what was last published to it.
    EXPECT_EQ(served.type, current.type) << c.model;
  }
}

}  // namespace
