/*
 * Runs the notifier against an emulated coprocessor fed by a generated recording, with time moved
 * by hand. The fixture registers its own spectator beside the notifier, so a test can compare what
 * the emulator emitted with what a client received. Work crosses between the motion core and the
 * silo, so the helpers drain both before a test looks at the results. The second test sends a full
 * parameter dictionary the other way and looks for its trace in the log.
 */
#include "geofixd/Daemon/Providers/Motion/OnBody/GXOnBodyNotifier7.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"
#include "geofixd/Shared/Motion/Notifiers/GXPressure.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

using ::testing::HasSubstr;
namespace rec = plat::hid::testing;
using Data = GXOnBodyNotifier_Type::NotificationData;
using Update = GXMotionCoprocessorInterface::OnBodyUpdate;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The coprocessor emulation over a generated recording under the manual
// clock, a spectator of its on-body status, and the notifier over it.
struct Emulated {
  plat::ManualClock clock;
  std::unique_ptr<GXSensorStandInFixture::StandIn> standIn;
  std::unique_ptr<GXAccelerometer> accelerometer;
  std::unique_ptr<GXPressure> pressure;
  std::unique_ptr<GXQuilletEmulator> emulator;
  std::vector<Update> emitted;
  // The callback gets this fixture's address as its info pointer, so the fixture has to stay where
  // it was built while the spectator is registered.
  GXMotionNotifier::CallbackDispatcher<Update> spectator{
      [](const Update& u, void* info) { static_cast<Emulated*>(info)->emitted.push_back(u); }, this};
  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXOnBodyNotifier7TestSilo");
  std::unique_ptr<GXOnBodyNotifier7> notifier;
  std::unique_ptr<GXOnBodyNotifier_Type::Client> client;
  std::vector<Data> received;

  explicit Emulated(int seconds) {
    GXSensorStandInFixture::useDevice(true);
    const mvtest::Recording r = mvtest::generatedRecording("walking", seconds, 2, "accelerometer,pressure", 25.0);
    rec::RecordingSpec spec;
    // Only the two sensors that the emulator is built over are put in the recording.
    spec.sensors = {rec::kAccelerometer, rec::kPressure};
    for (const auto& s : r.accel) spec.lines.push_back(rec::accelerometerLine(s.t, s.x, s.y, s.z));
    for (const auto& p : r.pressure) spec.lines.push_back(rec::pressureLine(p.t, p.kPa, 20));
    standIn = std::make_unique<GXSensorStandInFixture::StandIn>(rec::writeRecording("/var/rec", spec));
    accelerometer = std::make_unique<GXAccelerometer>(standIn->sensors.get());
    pressure = std::make_unique<GXPressure>(standIn->sensors.get());
    emulator = std::make_unique<GXQuilletEmulator>(accelerometer.get(), pressure.get());
    // Registered before the notifier exists, so the emitted list also holds any record issued
    // ahead of a client's registration.
    emulator->addDispatcher(GXMotionCoprocessorInterface::kNotificationOnBody, &spectator, -1);
    silo->sync([&] { notifier = std::make_unique<GXOnBodyNotifier7>(silo, emulator.get()); });
  }
  // Teardown runs from the listener back to the source. The client goes before the notifier it was
  // built on, and the drain between them lets the work it leaves behind finish. The spectator is
  // removed while the emulator is still alive, and the emulator goes before the two sensor
  // notifiers whose raw pointers it was given.
  ~Emulated() {
    silo->sync([&] { client.reset(); });
    drain();
    silo->sync([&] { notifier.reset(); });
    emulator->removeDispatcher(GXMotionCoprocessorInterface::kNotificationOnBody, &spectator);
    emulator.reset();
    pressure.reset();
    accelerometer.reset();
    standIn.reset();
  }
  // Each round waits for the motion core and then for the silo, so a record passed from the first
  // to the second is handled within a round. The further rounds cover work that the silo hands
  // back to the core.
  void drain() {
    for (int i = 0; i < 3; ++i) {
      GXMotionCore::runSync([] {});
      silo->sync([] {});
    }
  }
  // The client is made and registered inside the silo. The drain then lets the registration reach
  // the emulator before the caller counts spectators or records.
  void subscribe() {
    silo->sync([&] {
      client = std::make_unique<GXOnBodyNotifier_Type::Client>(
          notifier.get(), silo,
          [this](int32_t, const GXOnBodyNotifier_Type::Notification&, const Data& d, void*) { received.push_back(d); },
          this);
      client->registerForNotification(GXOnBodyNotifier_Type::kNotificationOnBodyStatus);
    });
    drain();
  }
  void play(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      // Time moves in one-second steps with a drain after each, so play(20) delivers its records
      // in twenty small batches and not in one jump.
      clock.advance(1.0);
      drain();
    }
  }
};

TEST(GXOnBodyNotifier7, RepublishesTheEmulationsStatusWhileAClientListens) {
  GXLogCapture log;
  Emulated e(20);
  // The one spectator at this point is the fixture's own; the notifier adds a second only once a
  // client registers.
  EXPECT_EQ(e.emulator->numberOfSpectators(GXMotionCoprocessorInterface::kNotificationOnBody), 1);
  e.subscribe();
  EXPECT_EQ(e.emulator->numberOfSpectators(GXMotionCoprocessorInterface::kNotificationOnBody), 2);
  // Marks where the client's share of the records begins. With 3 records emitted earlier,
  // received[0] would be compared with emitted[3].
  const size_t before = e.emitted.size();
  e.play(20);
  // Guards against an empty pass: with no new records the size check and the loop below would
  // succeed without testing anything.
  ASSERT_GT(e.emitted.size(), before);
  // Every record the emulation issued after the registration, unchanged and in order.
  ASSERT_EQ(e.received.size(), e.emitted.size() - before);
  for (size_t i = 0; i < e.received.size(); ++i) {
    const Update& u = e.emitted[before + i];
    EXPECT_EQ(e.received[i].onBodyStatus, u.status) << i;
    EXPECT_EQ(e.received[i].confidence, u.confidence) << i;
    EXPECT_EQ(e.received[i].timestamp, u.timestamp) << i;
  }
  std::string text;
  // The last client leaving ends the subscription.
  e.silo->sync([&] { e.client.reset(); });
  // Lets the removal finish before the spectators are counted; the count must fall back to the
  // fixture's own one.
  e.drain();
  EXPECT_EQ(e.emulator->numberOfSpectators(GXMotionCoprocessorInterface::kNotificationOnBody), 1);
  e.silo->sync([&] { EXPECT_FALSE(e.notifier->isStarted()); });
  text = log.text();
  EXPECT_THAT(text, HasSubstr("Registering with Motion Coprocessor\n"));
  EXPECT_THAT(text, HasSubstr("onBodyStatusData->onBodyStatus,"));
  EXPECT_THAT(text, HasSubstr("Unregistering with Motion Coprocessor\n"));
}

TEST(GXOnBodyNotifier7, FeedParamsReachesTheCoprocessorsDetector) {
  GXLogCapture log;
  Emulated e(2);
  // Set 1 supplies the nine classifier values; the others are written out below. Together they
  // make up the twenty keys that a dictionary needs to be accepted.
  GXOnBodyNotifier_Type::Params p = GXOnBodyNotifier_Type::Params::forParameterSet(1);
  plat::ValueRef d = plat::Value::dictionary();
  const char* floats[] = {"Theta0", "Theta1", "Theta2", "Theta3", "Theta4", "Theta5",
                          "MinLowPower", "MaxLowPower", "MaxHighPower"};
  // Paired with the names above by index, so both arrays must keep the same order and length.
  const float values[] = {p.theta0, p.theta1, p.theta2, p.theta3, p.theta4, p.theta5,
                          p.minLowPower, p.maxLowPower, p.maxHighPower};
  for (size_t i = 0; i < 9; ++i)
    d->setEntry(std::string("MVOnBodyStatusManagerClassifier") + floats[i], plat::Value::float64(values[i]));
  d->setEntry("MVOnBodyStatusManagerLowBandStart", plat::Value::int32(1));
  d->setEntry("MVOnBodyStatusManagerLowBandStop", plat::Value::int32(25));
  d->setEntry("MVOnBodyStatusManagerHighBandStart", plat::Value::int32(77));
  d->setEntry("MVOnBodyStatusManagerHighBandStop", plat::Value::int32(127));
  d->setEntry("MVOnBodyStatusManagerWakeThreshold", plat::Value::float64(1.2));
  d->setEntry("MVOnBodyStatusManagerOddsThreshold", plat::Value::float64(0.35));
  d->setEntry("MVOnBodyStatusManagerAngleMetricThreshold", plat::Value::float64(0));
  d->setEntry("MVOnBodyStatusManagerMedianFilterSize", plat::Value::int32(3));
  // Differs from the 0.75 of built-in set 1, so the dictionary is not just a copy of that set.
  d->setEntry("MVOnBodyStatusManagerConfidenceThreshold", plat::Value::float64(0.5));
  d->setEntry("MVOnBodyStatusManagerUseHysteresis", plat::Value::boolean(false));
  d->setEntry("MVOnBodyStatusManagerUseAngleOverride", plat::Value::boolean(false));
  e.silo->sync([&] { e.notifier->feedParams(d); });
  // Gives the motion core a turn to handle the parameters before the log is read.
  GXMotionCore::runSync([] {});
  EXPECT_THAT(log.text(), HasSubstr("Received new OnBodyDetectionParams\n"));
}

}  // namespace
