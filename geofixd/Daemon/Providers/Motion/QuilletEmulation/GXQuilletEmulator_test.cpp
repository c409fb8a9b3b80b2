#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
using M = MVMotionContext::MotionType;
namespace rec = plat::hid::testing;

// The initializer runs before main, so the environment exists before any test starts. The variable
// itself is not read afterwards, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

void setSetting(const char* key, bool value) { GXMotionCore::getSettings()->set(key, value); }

// The published motion states and on-body records, as a spectator sees them.
struct Published {
  std::vector<GXMotionCoprocessorInterface::MotionStateUpdate> states;
  std::vector<GXMotionCoprocessorInterface::OnBodyUpdate> onBody;
  // Both dispatchers carry this object's address as their info pointer, so a Published must stay
  // where it was built while it is registered; a moved or copied one would still report into the
  // old address.
  GXMotionNotifier::CallbackDispatcher<GXMotionCoprocessorInterface::MotionStateUpdate> stateDispatcher{
      [](const GXMotionCoprocessorInterface::MotionStateUpdate& u, void* info) {
        static_cast<Published*>(info)->states.push_back(u);
      },
      this};
  GXMotionNotifier::CallbackDispatcher<GXMotionCoprocessorInterface::OnBodyUpdate> onBodyDispatcher{
      [](const GXMotionCoprocessorInterface::OnBodyUpdate& u, void* info) {
        static_cast<Published*>(info)->onBody.push_back(u);
      },
      this};
  // Held by reference and used again in the destructor, so the notifier must outlive this object.
  GXMotionCoprocessorInterface& notifier;
  explicit Published(GXMotionCoprocessorInterface& n) : notifier(n) {
    // Notification 0 carries motion states and 2 carries on-body records; each number must be
    // paired with the dispatcher of the matching type, here and in the removal.
    notifier.addDispatcher(0, &stateDispatcher, -1);
    notifier.addDispatcher(2, &onBodyDispatcher, -1);
  }
  ~Published() {
    notifier.removeDispatcher(0, &stateDispatcher);
    notifier.removeDispatcher(2, &onBodyDispatcher);
  }
  // The types in publication order, repeats folded.
  std::vector<int32_t> types() const {
    std::vector<int32_t> out;
    for (const auto& s : states)
      if (out.empty() || out.back() != s.state.type) out.push_back(s.state.type);
    return out;
  }
};

// Takes microseconds and stores seconds, so 1010000 becomes 1.01. The default vector is one unit
// along negative z, a device lying still.
GXAccelerometer::Sample accel(uint64_t us, float x = 0, float y = 0, float z = -1) {
  GXAccelerometer::Sample s{};
  s.timestamp = static_cast<double>(us) / 1e6;
  s.acceleration.x = x;
  s.acceleration.y = y;
  s.acceleration.z = z;
  return s;
}

// An emulator without sensors: the tests hand it samples on the motion thread.
struct Bare {
  GXQuilletEmulator emulator{nullptr, nullptr};
  void feed(const GXAccelerometer::Sample& s) {
    // runSync returns only after the sample has been handled, so a test may read the emulator's
    // counters right after feeding.
    GXMotionCore::runSync([&] { emulator.onAccelerometerData(s); });
  }
  void feedPressure(double t, float kPa) {
    GXMotionCore::runSync([&] { emulator.onPressureData({t, kPa, 20.f}); });
  }
};

TEST(GXQuilletEmulator, AnswersTheInterfaceAsTheEmulation) {
  GXLogCapture log;
  Bare b;
  GXQuilletEmulator& e = b.emulator;
  EXPECT_TRUE(e.isEmulated());
  EXPECT_FALSE(e.isHardwareBacked());
  EXPECT_FALSE(e.isElevationAvailable());
  uint64_t kernel = 0, coprocessor = 0;
  EXPECT_FALSE(e.getTimeSync(kernel, coprocessor));
  EXPECT_FALSE(e.sendConfiguration(nullptr, 0));
  EXPECT_EQ(e.createSidebandOverride(), nullptr);
  EXPECT_EQ(e.powerAssertion().refCount(), 1);  // "QuilletEmulationPowerAssertion" defaults to on
  EXPECT_TRUE(e.pressureRunning());
  e.setCoarseElevationTracking(true);
  e.setActivityAlarm(13, 60);
  e.setActivityAlarm(3, 60);
  // Waits for the motion thread, so that whatever the setters above queued there has been logged
  // before the text is taken.
  GXMotionCore::runSync([] {});
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Coarse Elevation un-supported in emulation"));
  EXPECT_NE(text.find("Invalid trigger."), std::string::npos);
  // The first and the last occurrence being the same means the message was logged exactly once,
  // for trigger 13.
  EXPECT_EQ(text.find("Invalid trigger."), text.rfind("Invalid trigger."));  // trigger 3 is valid
}

TEST(GXQuilletEmulator, ProcessingPassesEveryThirtySecondSample) {
  Bare b;
  struct Step {
    uint64_t samples;
    uint64_t passes;
  };
  uint64_t fed = 0;
  // The sample totals are cumulative over one emulator: the step to 33 feeds a single sample after
  // 32 and must not cause a second pass.
  for (const Step s : {Step{31, 0}, Step{32, 1}, Step{33, 1}, Step{64, 2}, Step{96, 3}}) {
    for (; fed < s.samples; ++fed) b.feed(accel(1000000 + fed * 10000));
    EXPECT_EQ(b.emulator.passes(), s.passes) << s.samples;
  }
  // The 96th sample has index 95 and completes the third pass, so its time, 1950000, is the last
  // processing time.
  EXPECT_EQ(b.emulator.lastProcessingTime(), 1000000u + 95u * 10000u);
}

TEST(GXQuilletEmulator, RateEstimateCountsIntervalsWithinBoundsAndAveragesSixteen) {
  struct Case {
    uint64_t delta;
    uint32_t counted;
  };
  // Both bounds are inclusive: 9400 and 10800 microseconds count, while one microsecond beyond
  // either does not.
  for (const Case c : {Case{9400, 1}, Case{10800, 1}, Case{9399, 0}, Case{10801, 0}}) {
    Bare b;
    b.feed(accel(1000000));
    b.feed(accel(1000000 + c.delta));
    EXPECT_EQ(b.emulator.intervalCount(), c.counted) << c.delta;
  }
  Bare b;
  uint64_t t = 1000000;
  b.feed(accel(t));
  for (int i = 0; i < 15; ++i) b.feed(accel(t += 9600));
  b.feed(accel(t += 50000));  // a gap: not counted
  // Fifteen intervals are one short of an average, so it still reads zero. The gap neither adds to
  // the count nor clears the fifteen already gathered.
  EXPECT_EQ(b.emulator.averageInterval(), 0u);
  EXPECT_EQ(b.emulator.intervalCount(), 15u);
  // The gap sample must still have become the new reference: measured from the sample before it,
  // this interval would be 59600 and fall out of bounds. As the sixteenth counted interval it
  // yields the average and restarts the count at zero.
  b.feed(accel(t += 11200 - 1600));  // 9600 again
  EXPECT_EQ(b.emulator.averageInterval(), 9600u);
  EXPECT_EQ(b.emulator.intervalCount(), 0u);
}

TEST(GXQuilletEmulator, FirstFilteredPressureAtTheFiftySecondSampleThenEverySixth) {
  Bare b;
  for (int i = 1; i <= 70; ++i) {
    b.feedPressure(i * 0.04, 101.325f);
    // Worked through: samples 1 to 51 give nothing, 52 gives the first value, 58 the second, 64
    // the third and 70 the fourth, as 1 + 18 / 6 = 4.
    const size_t expected = i < 52 ? 0 : 1 + static_cast<size_t>(i - 52) / 6;
    // The queue is read on the motion thread, which fills it. A failing ASSERT inside the lambda
    // leaves only the lambda, so the loop goes on.
    GXMotionCore::runSync([&] { ASSERT_EQ(b.emulator.filteredPressure().size(), expected) << i; });
  }
  GXMotionCore::runSync([&] {
    const auto& q = b.emulator.filteredPressure();
    // Input is in kilopascals and output in pascals, so a constant 101.325 must come out as about
    // 101325.
    EXPECT_NEAR(q[0].pressure, 101325.f, 0.5f);  // the taps sum to 1
    // The filtered value bears the time of the newest raw sample, the 52nd, in microseconds:
    // 2080000.
    EXPECT_DOUBLE_EQ(q[0].time, 52 * 0.04 * 1e6);
  });
}

TEST(GXQuilletEmulator, AMinuteFrozenStopsPressureAndEmptiesItsQueues) {
  Bare b;
  for (int i = 1; i <= 60; ++i) b.feedPressure(i * 0.04, 101.3f);
  MVMotionContext::MotionState frozen{};
  frozen.type = M::kTypeFrozen;
  frozen.timestamp = 5000000;
  GXMotionCore::runSync([&] {
    GXQuilletEmulator& e = b.emulator;
    // The two frozen calls are only 0.1 s apart, so the minute must run from the state's own
    // timestamp and not from the first call. At 59.9 s pressure still runs; at exactly 60 s it
    // stops.
    e.gatePressure(frozen, 5000000 + 59900000);
    EXPECT_TRUE(e.pressureRunning());
    // Sixty samples were fed but 52 are held: the raw queue is capped at the filter's length.
    EXPECT_EQ(e.rawPressureCount(), 52u);
    e.gatePressure(frozen, 5000000 + 60000000);
    EXPECT_FALSE(e.pressureRunning());
    EXPECT_EQ(e.rawPressureCount(), 0u);
    EXPECT_TRUE(e.filteredPressure().empty());
    MVMotionContext::MotionState moving{};
    moving.type = M::kTypeWalking;
    e.gatePressure(moving, 5000000 + 61000000);
    EXPECT_TRUE(e.pressureRunning());
    // Any earlier freeze is forgotten once the device moves; -1 stands for no freeze being timed.
    EXPECT_EQ(e.firstFrozenTime(), -1);
  });
  b.emulator.enableStepCounting(0);
  GXMotionCore::runSync([&] {
    MVMotionContext::MotionState moving{};
    moving.type = M::kTypeWalking;
    b.emulator.gatePressure(moving, 5000000 + 62000000);
    EXPECT_FALSE(b.emulator.pressureRunning());  // pressure only while step counting is on
  });
  // Step counting is on by default, so it is switched back on before the test ends.
  b.emulator.enableStepCounting(1);
}

GXLocationProvider_Type::NotificationData fix(double speed) {
  GXLocationProvider_Type::NotificationData d;
  d.location.speed = speed;
  d.location.speedAccuracy = 0.5;
  d.location.coordinate = {37.3, -122.0};
  return d;
}

TEST(GXQuilletEmulator, DisableGPSForMotionContextKeepsLocationsAway) {
  for (bool disabled : {false, true}) {
    // Written before the emulator is built; the test says nothing about changing the setting under
    // a live one.
    setSetting("DisableGPSForMotionContext", disabled);
    Bare b;
    EXPECT_EQ(b.emulator.disableGpsForMotionContext(), disabled);
    b.emulator.onLocationBounce(GXLocationProvider_Type::kNotificationLocationLeech, fix(15));
    b.emulator.onLocationBounce(GXLocationProvider_Type::kNotificationLocationFine, fix(15));  // never used
    // A nonzero speed time means a location reached the classifier, which must hold exactly when
    // the setting is off.
    GXMotionCore::runSync([&] { EXPECT_EQ(b.emulator.classifier().gpsSpeedTime() != 0, !disabled) << disabled; });
  }
  // Removed, not set to false, so later tests start from the default.
  GXMotionCore::getSettings()->remove("DisableGPSForMotionContext", -1);
}

// Generated recordings played through the sensor stand-in under the manual
// clock.
struct Played {
  plat::ManualClock clock;
  std::unique_ptr<GXSensorStandInFixture::StandIn> standIn;
  std::unique_ptr<GXAccelerometer> accelerometer;
  std::unique_ptr<GXPressure> pressure;
  std::unique_ptr<GXQuilletEmulator> emulator;
  std::unique_ptr<Published> published;
  double seconds = 0;

  Played(const std::string& model, int length, int seed) : seconds(length) {
    GXSensorStandInFixture::useDevice(true);
    const mvtest::Recording r = mvtest::generatedRecording(model, length, seed, "accelerometer,pressure", 25.0);
    rec::RecordingSpec spec;
    spec.sensors = {rec::kAccelerometer, rec::kPressure};
    for (const auto& s : r.accel) spec.lines.push_back(rec::accelerometerLine(s.t, s.x, s.y, s.z));
    for (const auto& p : r.pressure) spec.lines.push_back(rec::pressureLine(p.t, p.kPa, 20));
    standIn = std::make_unique<GXSensorStandInFixture::StandIn>(rec::writeRecording("/var/rec", spec));
    accelerometer = std::make_unique<GXAccelerometer>(standIn->sensors.get());
    pressure = std::make_unique<GXPressure>(standIn->sensors.get());
    // The emulator gets raw pointers; this object keeps ownership of both sensors and has to keep
    // them alive for as long as the emulator.
    emulator = std::make_unique<GXQuilletEmulator>(accelerometer.get(), pressure.get());
    published = std::make_unique<Published>(*emulator);
  }
  ~Played() {
    published.reset();
    emulator.reset();
    pressure.reset();
    accelerometer.reset();
    standIn.reset();
  }
  // Plays the recording a second at a time; `each` runs after each second.
  template <typename F>
  void play(F each) {
    // Runs one second more than the recording lasts, 21 steps for 20 seconds, so its last samples
    // are also delivered. The empty runSync lets the motion thread catch up before `each` runs on
    // the test's thread.
    for (int i = 0; i < static_cast<int>(seconds) + 1; ++i) {
      clock.advance(1.0);
      GXMotionCore::runSync([] {});
      each();
    }
  }
  void play() {
    play([] {});
  }
};

TEST(GXQuilletEmulatorRecordings, SubscribesTheSensorsAtTheirIntervals) {
  Played p("rest", 2, 1);
  using Manager = GXEvhidManager;
  // Intervals are in microseconds: 10000 is 100 accelerometer samples a second, 40000 is 25
  // pressure samples a second.
  EXPECT_EQ(p.standIn->lastSet(Manager::kEventTypeAccelerometer, "ReportInterval"), 10000);
  EXPECT_EQ(p.standIn->lastSet(Manager::kEventTypeAccelerometer, "BatchInterval"), 10000);
  EXPECT_EQ(p.standIn->lastSet(Manager::kEventTypeAtmosphericPressure, "ReportInterval"), 40000);
  EXPECT_EQ(p.standIn->lastSet(Manager::kEventTypeAtmosphericPressure, "BatchInterval"), 40000);
  GXMotionCore::runSync([&] { EXPECT_TRUE(p.emulator->hasPressureDispatcher()); });
}

TEST(GXQuilletEmulatorRecordings, RestWalkAndDrivePublishTheirStates) {
  {
    GXLogCapture log;
    Played p("rest", 20, 3);
    p.play();
    const auto types = p.published->types();
    const auto firstStatic = std::find(types.begin(), types.end(), M::kTypeStatic);
    ASSERT_NE(firstStatic, types.end());
    // The search starts at the first static state, so this also checks the order: frozen has to
    // follow static.
    EXPECT_NE(std::find(firstStatic, types.end(), M::kTypeFrozen), types.end());
    EXPECT_FALSE(p.published->onBody.empty());
    EXPECT_THAT(log.text(), HasSubstr("Motion State for GPIO: "));
  }
  {
    GXLogCapture log;
    Played p("walking", 60, 4);
    std::vector<GXStepCountEntry> entries;
    p.emulator->setStepCountUpdateHandler(
        [&](const GXStepCountVector& v) { entries.insert(entries.end(), v->begin(), v->end()); });
    p.play();
    ASSERT_FALSE(p.published->states.empty());
    EXPECT_EQ(p.published->states.back().state.type, M::kTypeWalking);
    EXPECT_THAT(log.text(), HasSubstr("Motion classification at 128 samples at 50hz"));
    GXMotionCore::runSync([] {});
    ASSERT_FALSE(entries.empty());
    // Sixty seconds at that rate is about 108 steps, so the bound leaves ample room for steps
    // missed at the start.
    EXPECT_GT(entries.back().count, 50u);  // 1.8 steps a second
    EXPECT_EQ(entries.back().distance, 0);
    EXPECT_GT(entries.back().timestamp, 1);  // sample clock, seconds
    // The handler refers to `entries`, which is destroyed before `p`, so it must be taken out
    // while the vector still exists.
    p.emulator->setStepCountUpdateHandler(nullptr);
  }
  {
    Played p("driving", 90, 5);
    // A location with speed 15 follows every played second, keeping the speed current alongside
    // the recorded motion.
    p.play([&] { p.emulator->onLocationBounce(GXLocationProvider_Type::kNotificationLocationLeech, fix(15)); });
    ASSERT_FALSE(p.published->states.empty());
    EXPECT_EQ(p.published->states.back().state.type, M::kTypeDriving);
    EXPECT_TRUE(p.published->states.back().state.isVehicular);
  }
}

TEST(GXQuilletEmulatorRecordings, AFallIsLoggedAsADrop) {
  GXLogCapture log;
  Played p("drop", 4, 2);
  p.play();
  // Only the fixed beginning of the message is matched, whatever duration follows it.
  EXPECT_THAT(log.text(), HasSubstr("Drop detected in the last "));
}

}  // namespace
