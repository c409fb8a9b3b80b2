#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier6.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXIntersiloServiceClass.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/clock/ManualClock.h"
#include "platform/device/DeviceInfo.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using GXOnBodyNotifier_Type::Params;
using ::testing::HasSubstr;
namespace rec = plat::hid::testing;
using Data = GXOnBodyNotifier_Type::NotificationData;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
// The power-managed mode follows the daemon status service.
[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable(
    [] { GXIntersiloServiceClass::registerClass<GXDaemonStatusAdapter>("GXDaemonStatusAdapter"); }));

// TV14,1: hardware 52, of the on-body family, whose built-in set (3) decides
// over a median of eight.
void useOnBodyDevice() {
  // The property list has to be on disk before the caches are reset, so that the next lookup of
  // the hardware type reads this device and not one cached by an earlier test. The last assertion
  // confirms that it did.
  plat::ValueRef device = plat::Value::dictionary({{"IsSimulator", plat::Value::boolean(false)}});
  device->setEntry("DeviceTypes", plat::Value::array({plat::Value::string("TV14,1")}));
  ASSERT_TRUE(GXTestWritePlist(plat::device::kInfoPath, device));
  GXPlatformInfo::resetCachesForTesting();
  ASSERT_EQ(GXPlatformInfo::instance().getHardwareType(), 52);
}

// A client dictionary holding `p`'s values.
plat::ValueRef dictionaryOf(const Params& p) {
  using V = plat::Value;
  // Integers and flags keep their own value types, and the two flags, held as numbers in Params,
  // become booleans through the comparison with zero. Callers may overwrite a single entry
  // afterwards to spoil an otherwise usable set.
  return V::dictionary({
      {"MVOnBodyStatusManagerClassifierTheta0", V::float64(p.theta0)},
      {"MVOnBodyStatusManagerClassifierTheta1", V::float64(p.theta1)},
      {"MVOnBodyStatusManagerClassifierTheta2", V::float64(p.theta2)},
      {"MVOnBodyStatusManagerClassifierTheta3", V::float64(p.theta3)},
      {"MVOnBodyStatusManagerClassifierTheta4", V::float64(p.theta4)},
      {"MVOnBodyStatusManagerClassifierTheta5", V::float64(p.theta5)},
      {"MVOnBodyStatusManagerClassifierMinLowPower", V::float64(p.minLowPower)},
      {"MVOnBodyStatusManagerClassifierMaxLowPower", V::float64(p.maxLowPower)},
      {"MVOnBodyStatusManagerClassifierMaxHighPower", V::float64(p.maxHighPower)},
      {"MVOnBodyStatusManagerLowBandStart", V::int32(p.lowBandStart)},
      {"MVOnBodyStatusManagerLowBandStop", V::int32(p.lowBandStop)},
      {"MVOnBodyStatusManagerHighBandStart", V::int32(p.highBandStart)},
      {"MVOnBodyStatusManagerHighBandStop", V::int32(p.highBandStop)},
      {"MVOnBodyStatusManagerWakeThreshold", V::float64(p.wakeThreshold)},
      {"MVOnBodyStatusManagerOddsThreshold", V::float64(p.oddsThreshold)},
      {"MVOnBodyStatusManagerAngleMetricThreshold", V::float64(p.angleMetricThreshold)},
      {"MVOnBodyStatusManagerMedianFilterSize", V::int64(p.medianFilterSize)},
      {"MVOnBodyStatusManagerConfidenceThreshold", V::float64(p.confidenceThreshold)},
      {"MVOnBodyStatusManagerUseHysteresis", V::boolean(p.useHysteresis != 0)},
      {"MVOnBodyStatusManagerUseAngleOverride", V::boolean(p.useAngleOverride != 0)},
  });
}

// The search is case-sensitive, which the log checks rely on: "Registering with" is not found
// inside "Unregistering with", so starts and stops are counted apart. It resumes one character
// after each hit, so overlapping matches count too.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A generated recording played through the sensor stand-in under the manual
// clock into a notifier of its own.
struct Played {
  // Members are built in this order and destroyed in reverse, so the clock exists before the
  // sensors that run under it and outlives them.
  plat::ManualClock clock;
  std::unique_ptr<GXSensorStandInFixture::StandIn> standIn;
  std::unique_ptr<GXAccelerometer> accelerometer;
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXOnBodyNotifierTestSilo");
  std::unique_ptr<GXOnBodyNotifier6> notifier;
  std::vector<std::unique_ptr<GXOnBodyNotifier_Type::Client>> clients;
  // Filled by the callbacks of all clients together: one published status adds as many entries as
  // there are clients.
  std::vector<Data> received;

  // The device is set up first because the hardware type selects the built-in parameter set, whose
  // median of eight the tests count on. `seconds` limits how much a test can play: past the end of
  // the recording there are no more samples. The notifier is made inside the silo, as its
  // constructor requires; in power-managed mode it starts detecting right there.
  Played(const std::string& model, int seconds) {
    useOnBodyDevice();
    const mvtest::Recording r = mvtest::generatedRecording(model, seconds, 3, "accelerometer");
    rec::RecordingSpec spec;
    spec.sensors = {rec::kAccelerometer};
    for (const auto& s : r.accel) spec.lines.push_back(rec::accelerometerLine(s.t, s.x, s.y, s.z));
    standIn = std::make_unique<GXSensorStandInFixture::StandIn>(rec::writeRecording("/var/rec", spec));
    accelerometer = std::make_unique<GXAccelerometer>(standIn->sensors.get());
    in([&] { notifier = std::make_unique<GXOnBodyNotifier6>(silo, accelerometer.get()); });
  }
  // Teardown runs from the consumers back to the source. Clients hold a raw pointer to the
  // notifier, so they go first; the drain then lets the motion thread finish removing dispatchers
  // and the silo finish samples already posted. After that the notifier can go, then the
  // accelerometer it points to, then the sensors beneath that.
  ~Played() {
    in([&] { clients.clear(); });
    drain();
    in([&] { notifier.reset(); });
    accelerometer.reset();
    standIn.reset();
  }
  // Runs `f` in the silo and waits for it, so `f` may capture locals by reference and the
  // notifier's state can be read without racing its sample handling.
  template <class F>
  void in(F f) {
    silo->sync(f);
  }
  // Work crosses threads in both directions: the motion thread posts samples into the silo, and
  // the silo's decisions add or remove dispatchers on the motion thread. One pass would miss what
  // the silo sends back, so the pair of waits is repeated.
  void drain() {
    for (int i = 0; i < 3; ++i) {
      GXMotionCore::runSync([] {});
      in([] {});
    }
  }
  // The callback captures this object, so a Played must stay where it was built while it has
  // clients. The drain lets the dispatcher reach the accelerometer before the caller counts its
  // clients.
  void subscribe() {
    in([&] {
      auto client = std::make_unique<GXOnBodyNotifier_Type::Client>(
          notifier.get(), silo,
          [this](int32_t, const GXOnBodyNotifier_Type::Notification&, const Data& d, void*) { received.push_back(d); },
          this);
      client->registerForNotification(GXOnBodyNotifier_Type::kNotificationOnBodyStatus);
      clients.push_back(std::move(client));
    });
    drain();
  }
  // Destroying the client is what unsubscribes it, the most recent one first. At least one client
  // must be present.
  void leave() {
    in([&] { clients.pop_back(); });
    drain();
  }
  // Plays `seconds` of the recording a tenth at a time: samples come in
  // runs no longer than that, so the switch to the throttled subscription
  // (made in the silo after a run) leaves no gap above 0.4 s.
  void play(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) step();
  }
  void step() {
    clock.advance(0.1);
    drain();
  }
  // Plays until `done` holds in the silo, at most `seconds`.
  template <class F>
  bool playUntil(int seconds, F done) {
    // The condition is looked at before each step, so one that already holds plays nothing, and
    // play stops within a tenth of a second of the change. That keeps later counts of published
    // statuses exact.
    for (int i = 0; i < seconds * 10; ++i) {
      bool held = false;
      in([&] { held = done(*notifier); });
      if (held) return true;
      step();
    }
    return false;
  }
  std::vector<int32_t> statuses() const {
    std::vector<int32_t> out;
    for (const Data& d : received) out.push_back(d.onBodyStatus);
    return out;
  }
  // Counts the notifier's dispatchers on the accelerometer, not its clients: one while detecting
  // at either rate, zero when stopped.
  ssize_t accelerometerClients() const { return accelerometer->numberOfClients(0); }
};

TEST(GXOnBodyNotifier6, StartsWithTheFirstClientAndStopsWithTheLast) {
  GXLogCapture log;
  Played p("rest", 10);
  p.in([&] { EXPECT_FALSE(p.notifier->isStarted()); });
  EXPECT_EQ(p.accelerometerClients(), 0);
  p.subscribe();
  p.subscribe();
  p.in([&] {
    EXPECT_TRUE(p.notifier->isStarted());
    EXPECT_TRUE(p.notifier->hasThrottledDispatcher());  // made, not added
  });
  EXPECT_EQ(p.accelerometerClients(), 1);
  // Six seconds give 600 samples, which is two batches of 256 with 88 left waiting for a third.
  p.play(6);  // two windows, each published to both clients
  EXPECT_EQ(p.received.size(), 4u);
  p.leave();
  p.in([&] { EXPECT_TRUE(p.notifier->isStarted()); });
  p.leave();
  p.in([&] {
    EXPECT_FALSE(p.notifier->isStarted());
    EXPECT_FALSE(p.notifier->hasThrottledDispatcher());
  });
  EXPECT_EQ(p.accelerometerClients(), 0);
  const std::string text = log.text();
  EXPECT_EQ(occurrences(text, "Registering with GXAccelerometer\n"), 1u);
  EXPECT_EQ(occurrences(text, "Unregistering with GXAccelerometer\n"), 1u);
  EXPECT_THAT(text, HasSubstr("Unregistering throttleDispatcher with GXAccelerometer\n"));
}

TEST(GXOnBodyNotifier6, MedianOfThreeDecidesOnTheFourthAndThrottlesAfterEightMore) {
  GXLogCapture log;
  // Twelve windows of 2.56 s take 30.72 s, and the 8 s played while throttled end near 39 s,
  // inside the 45 s recording.
  Played p("rest", 45);
  p.in([&] { p.notifier->feedParams(dictionaryOf(Params::forParameterSet(1))); });
  p.in([&] { EXPECT_EQ(p.notifier->detector().decisionCapacity(), 3u); });
  p.subscribe();
  ASSERT_TRUE(p.playUntil(45, [](const GXOnBodyNotifier6& n) { return n.isThrottled(); }));
  const std::vector<int32_t> full = p.statuses();
  // The three undetermined answers repeat the initial status 3, but the first decision, 0, differs
  // from it and starts the count again. Eight more zeros are then needed, so 3 + 1 + 8 windows
  // pass before the switch.
  ASSERT_EQ(full.size(), 12u);  // 3 undetermined, a decision and 8 equal ones
  EXPECT_EQ(std::vector<int32_t>(full.begin(), full.begin() + 3), std::vector<int32_t>(3, 3));
  EXPECT_EQ(std::vector<int32_t>(full.begin() + 3, full.end()), std::vector<int32_t>(9, 0));
  EXPECT_EQ(p.accelerometerClients(), 1);  // the throttled dispatcher alone
  // At rest it stays throttled; every 13th sample (2.6 s) repeats the status with confidence 1.
  p.play(8);
  // Three reports 2.6 s apart fit into 8 s; two are enough here, since the interval below is
  // measured between the first two.
  ASSERT_GE(p.received.size(), 14u);
  for (size_t i = 12; i < p.received.size(); ++i) {
    EXPECT_EQ(p.received[i].onBodyStatus, 0) << i;
    EXPECT_EQ(p.received[i].confidence, 1) << i;
  }
  EXPECT_NEAR(p.received[13].timestamp - p.received[12].timestamp, 2.6, 0.05);
  p.in([&] { EXPECT_TRUE(p.notifier->isThrottled()); });
  const std::string text = log.text();
  // One line per full-rate window: the repeats published while throttled make no decision and log
  // none.
  EXPECT_EQ(occurrences(text, "detection @ "), 12u);
  EXPECT_THAT(text, HasSubstr("throttled @ "));
}

// With a filter of eight, the answers stay undetermined for eight windows. All of them equal the
// status 3 set at the start, so the throttle count is full after 8 x 2.56 = 20.48 s, before the
// filter can decide.
TEST(GXOnBodyNotifier6, MedianOfEightThrottlesOnUndeterminedAnswersAndReportsThem) {
  Played p("rest", 35);
  p.in([&] { EXPECT_EQ(p.notifier->detector().decisionCapacity(), 8u); });  // the built-in set
  p.subscribe();
  ASSERT_TRUE(p.playUntil(35, [](const GXOnBodyNotifier6& n) { return n.isThrottled(); }));
  EXPECT_EQ(p.statuses(), std::vector<int32_t>(8, 3));  // throttled before the first decision
  p.play(6);
  ASSERT_GE(p.received.size(), 10u);
  for (size_t i = 8; i < p.received.size(); ++i) {
    EXPECT_EQ(p.received[i].onBodyStatus, 3) << i;
    EXPECT_EQ(p.received[i].confidence, 1) << i;
  }
}

TEST(GXOnBodyNotifier6, AStrongSampleOrAGapReturnsToFullRate) {
  struct Case {
    const char* name;
    float x;
    double after;  // s after the last sample looked at
    bool wakes;
  };
  // Each waking case crosses one limit alone: 1.1 squared is 1.21, above 1.2, at a normal 0.2 s
  // spacing, while 1.0 stays below the threshold but comes 0.5 s late, beyond 0.4 s. The last case
  // stays just inside both.
  const Case cases[] = {
      {"squared magnitude 1.21", 1.1f, 0.2, true},
      {"a gap of 0.5 s", 1.0f, 0.5, true},
      {"squared magnitude 1.19 soon after", std::sqrt(1.19f), 0.2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Played p("rest", 30);
    p.subscribe();
    ASSERT_TRUE(p.playUntil(30, [](const GXOnBodyNotifier6& n) { return n.isThrottled(); }));
    p.in([&] {
      GXOnBodyNotifier6& n = *p.notifier;
      GXAccelerometer::Sample s{};
      // The notifier keeps its last sample time in microseconds and a sample carries seconds,
      // hence the division. Building on that time makes the gap exactly `after`, whatever the
      // recording has reached.
      s.timestamp = static_cast<double>(n.lastSampleTime()) / 1e6 + c.after;
      s.acceleration.x = c.x;
      const uint16_t before = n.sameStatusCount();
      n.onThrottledAccelerometerData(s);
      EXPECT_EQ(n.isThrottled(), !c.wakes);
      if (c.wakes) {
        EXPECT_EQ(n.sameStatusCount(), 0);
        EXPECT_EQ(n.lastStatus(), 3);
        EXPECT_TRUE(n.window().isComplete());  // the old samples stay
      } else {
        // An ordinary throttled sample advances the same counter, which returns to 0 at the 13th,
        // when the status is republished. The earlier value is read first because the recording
        // may already have delivered some throttled samples.
        EXPECT_EQ(n.sameStatusCount(), (before + 1) % 13);
      }
    });
    EXPECT_EQ(p.accelerometerClients(), 1);
    if (!c.wakes) continue;
    // The detector starts over: the next windows are undetermined again.
    const size_t seen = p.received.size();
    // Six seconds hold two full windows, 5.12 s, fewer than the eight the built-in filter needs,
    // so both must be undetermined.
    p.play(6);
    ASSERT_GE(p.received.size(), seen + 2);
    EXPECT_EQ(p.received[seen].onBodyStatus, 3);
    EXPECT_EQ(p.received[seen + 1].onBodyStatus, 3);
  }
}

TEST(GXOnBodyNotifier6, FeedParamsConfiguresAStoppedNotifierWithoutStartingIt) {
  GXLogCapture log;
  Played p("rest", 5);
  Params custom = Params::forParameterSet(1);
  custom.wakeThreshold = 2.5f;
  p.in([&] {
    GXOnBodyNotifier6& n = *p.notifier;
    // No client is subscribed, so this checks that feeding parameters leaves a stopped notifier
    // stopped while the threshold and the filter size still change.
    n.feedParams(dictionaryOf(custom));
    EXPECT_FALSE(n.isStarted());
    EXPECT_FLOAT_EQ(n.wakeThreshold(), 2.5f);
    EXPECT_EQ(n.detector().decisionCapacity(), 3u);
    EXPECT_TRUE(n.detector().isConfigured());
    // A value that is not finite makes the dictionary unusable: the built-in set, and its threshold.
    plat::ValueRef bad = dictionaryOf(custom);
    // One bad entry discards the whole dictionary: the 2.5 threshold fed with it is dropped as
    // well, and the filter goes from three back to eight.
    bad->setEntry("MVOnBodyStatusManagerOddsThreshold", plat::Value::float64(std::numeric_limits<double>::quiet_NaN()));
    n.feedParams(bad);
    EXPECT_FALSE(n.isStarted());
    EXPECT_FLOAT_EQ(n.wakeThreshold(), 1.2f);
    EXPECT_EQ(n.detector().decisionCapacity(), 8u);
  });
  EXPECT_EQ(p.accelerometerClients(), 0);
  EXPECT_THAT(log.text(), HasSubstr("configuration: wake threshold = 2.500000\n"));
  // On a started notifier the parameters restart detection at full rate.
  p.subscribe();
  p.in([&] {
    p.notifier->feedParams(dictionaryOf(custom));
    EXPECT_TRUE(p.notifier->isStarted());
    EXPECT_FALSE(p.notifier->isThrottled());
    EXPECT_EQ(p.notifier->lastStatus(), 3);
  });
  EXPECT_EQ(p.accelerometerClients(), 1);
}

TEST(GXOnBodyNotifier6, WithoutThrottlingItStaysAtFullRate) {
  // Set before the notifier exists because its constructor reads it. The inner block destroys the
  // Played before the setting is removed, so later tests start with throttling allowed.
  GXMotionCore::getSettings()->set("ForceNoThrottlingOnBody", true);
  {
    Played p("rest", 35);
    p.subscribe();
    // 32 s hold twelve full windows (30.72 s), well past the eight equal answers that would
    // otherwise cause throttling.
    p.play(32);
    p.in([&] {
      EXPECT_FALSE(p.notifier->hasThrottledDispatcher());
      EXPECT_FALSE(p.notifier->isThrottled());
    });
    EXPECT_GE(p.received.size(), 12u);  // a window every 2.56 s throughout
  }
  GXMotionCore::getSettings()->remove("ForceNoThrottlingOnBody", -1);
}

TEST(GXOnBodyNotifier6, PowerManagedDetectionFollowsSleepAndWakeNotClients) {
  GXMotionCore::getSettings()->set("EnablePmOnBodyDetection", true);
  {
    GXLogCapture log;
    Played p("rest", 10);
    p.in([&] { EXPECT_TRUE(p.notifier->isStarted()); });  // from construction on
    EXPECT_EQ(p.accelerometerClients(), 1);
    p.subscribe();
    p.leave();  // the last client leaving stops nothing
    p.in([&] { EXPECT_TRUE(p.notifier->isStarted()); });
    p.in([&] {
      GXOnBodyNotifier6& n = *p.notifier;
      // The handler is called directly in the silo, so sleep and wake take effect in turn without
      // a real daemon status change. Waking is a fresh start, which is why the last status is 3
      // again.
      n.onDaemonStatusNotification(0, GXDaemonStatus_Type::kNotificationSleep, {});
      EXPECT_FALSE(n.isStarted());
      n.onDaemonStatusNotification(0, GXDaemonStatus_Type::kNotificationWake, {});
      EXPECT_TRUE(n.isStarted());
      EXPECT_EQ(n.lastStatus(), 3);
      n.shutdown();  // the mode is switched off first, so the stop happens
      EXPECT_FALSE(n.powerManaged());
      EXPECT_FALSE(n.isStarted());
    });
    EXPECT_EQ(p.accelerometerClients(), 0);
    const std::string text = log.text();
    EXPECT_THAT(text, HasSubstr("Registering with daemon status\n"));
    EXPECT_THAT(text, HasSubstr("kNotificationSleep. Turning off on body detector\n"));
    EXPECT_THAT(text, HasSubstr("kNotificationWake. Turning on on body detector\n"));
  }
  GXMotionCore::getSettings()->remove("EnablePmOnBodyDetection", -1);
}

}  // namespace
