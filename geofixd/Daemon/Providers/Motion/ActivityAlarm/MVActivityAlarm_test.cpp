#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/MVActivityAlarm.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonServices.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"
#include "geofixd/Daemon/Providers/Motion/GXMotionState_Type.h"
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletEmulator.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/RunMainUntil.h"

namespace {

using A = GXMotionActivity;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));
[[maybe_unused]] ::testing::Environment* const kServices =
    PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] { GXDaemonServices::registerClasses(); }));

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The daemon's own chain, each part the process's one: the software
// coprocessor over the process's sensors (a generated recording), the vended
// motion state service over it, and the concentrator over the coprocessor's
// alarms; alarms are delivered in a silo of the test's. Each test runs in a
// process of its own, so the process-wide parts start here.
class EmulatedActivityAlarmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace rec = plat::hid::testing;
    GXSensorStandInFixture::useDevice(true);
    GXMotionCore::getSettings()->set("QuilletEmulation", true);
    GXDaemonSettings::instance()->set("QuilletActivity", true);
    const mvtest::Recording r = mvtest::generatedRecording("walking", 180, 4, "accelerometer,pressure", 25.0);
    rec::RecordingSpec spec;
    spec.sensors = {rec::kAccelerometer, rec::kPressure};
    for (const auto& a : r.accel) spec.lines.push_back(rec::accelerometerLine(a.t, a.x, a.y, a.z));
    for (const auto& p : r.pressure) spec.lines.push_back(rec::pressureLine(p.t, p.kPa, 20));
    GXMotionCore::getSettings()->defaults().set("SensorRecording", rec::writeRecording("/var/rec", spec));

    concentrator = GXActivityAlarmConcentrator::instance();
    ASSERT_NE(concentrator, nullptr);
    // Armed before anything else asks for the motion state service: the
    // emulator's own subscription starts it.
    two = walkingAlarm(120);
    five = walkingAlarm(300);
    ASSERT_TRUE(two && five);
    GXMotionCore::runSync([] {});
    ASSERT_TRUE(GXServiceVendor::isServiceRunning(GXMotionState_Type::kServiceName));
    serviceSilo = GXServiceVendor::getSiloForService(GXMotionState_Type::kServiceName);
    ASSERT_NE(serviceSilo, nullptr);
    // What every client of the current activity hears, as the emulator's own
    // client hears it.
    listener->sync([&] {
      activities = GXMotionState_Type::Client::create(
          [this](int32_t, const GXMotionState_Type::Notification&, const GXMotionState_Type::NotificationData& d,
                 void*) { heard.push_back(d.activity.type); },
          nullptr, listener);
      activities->registerForNotification(GXMotionState_Type::kNotificationMovementFine);
    });
    settle();
  }
  void TearDown() override {
    listener->sync([&] { activities.reset(); });
    GXServiceVendor::retireServiceWithName(GXMotionState_Type::kServiceName);
  }

  // Every hop an activity takes: the sensors and the emulator on the motion
  // thread, the service in its silo, the emulator's client in the main silo (this thread),
  // back to the motion thread, and a firing's delivery to the listener.
  void settle() {
    for (int i = 0; i < 2; ++i) {
      GXMotionCore::runSync([] {});
      serviceSilo->sync([] {});
      drainMain();
      GXMotionCore::runSync([] {});
      listener->sync([] {});
    }
  }

  // The test body is the main silo: its queue runs while the test pumps it.
  static void drainMain() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    GXMotionCore::getMainSilo()->async([done] { *done = true; });
    ASSERT_TRUE(plat::testing::runMainUntil([&] { return done->load(); }));
  }

  std::shared_ptr<MVActivityAlarm> walkingAlarm(double duration) {
    return MVActivityAlarm::create(GXQuilletAlarmEmulator::kTriggerWalking, duration, listener,
                                   [this](MVActivityAlarm& alarm, const char* error) {
                                     std::lock_guard<std::mutex> guard(firedLock);
                                     fired.push_back({alarm.duration(), error == nullptr});
                                   });
  }
  struct Firing {
    double duration;
    bool ok;
  };
  std::vector<Firing> firings() {
    std::lock_guard<std::mutex> guard(firedLock);
    return fired;
  }

  plat::ManualClock clock;
  GXActivityAlarmConcentrator* concentrator = nullptr;
  std::shared_ptr<GXSilo> serviceSilo;
  std::shared_ptr<GXSilo> listener = GXDispatchSilo::create("MVActivityAlarmTestSilo");
  std::unique_ptr<GXMotionState_Type::Client> activities;
  std::shared_ptr<MVActivityAlarm> two, five;  // walking for 120 and 300 s
  std::vector<int32_t> heard;  // in the listener
  std::mutex firedLock;
  std::vector<Firing> fired;
};

// A three-minute walk: the alarm of two minutes' walking fires once, the one
// of five minutes stays armed.
TEST_F(EmulatedActivityAlarmTest, AWalkFiresTheWalkingAlarmItLastedAndNotTheLongerOne) {
  GXLogCapture log;
  GXMotionCore::runSync([] {
    GXQuilletAlarmEmulator& emulator = GXQuilletEmulator::instance()->alarmEmulator();
    EXPECT_TRUE(emulator.subscribed());
    EXPECT_EQ(emulator.durations()[GXQuilletAlarmEmulator::kTriggerWalking], 120);
  });

  double walkingSince = -1;  // seconds into the walk
  double firedAt = -1;
  for (int second = 1; second <= 180; ++second) {
    clock.advance(1.0);
    settle();
    if (walkingSince < 0) {
      listener->sync([&] {
        if (!heard.empty() && heard.back() == A::kTypeWalking) walkingSince = second;
      });
    }
    if (firedAt < 0 && !firings().empty()) firedAt = second;
  }
  ASSERT_GE(walkingSince, 0) << "the walk was never heard as walking";
  ASSERT_LE(walkingSince, 50);  // so two minutes of it fit in the walk
  // Two minutes after the walking began, give or take the once-a-second
  // check and the hops between the parts.
  EXPECT_NEAR(firedAt - walkingSince, 120, 2) << walkingSince;

  const auto f = firings();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].duration, 120);
  EXPECT_TRUE(f[0].ok);
  EXPECT_FALSE(two->isValid());
  EXPECT_TRUE(five->isValid());
  EXPECT_EQ(concentrator->alarmCount(GXQuilletAlarmEmulator::kTriggerWalking), 1u);
  EXPECT_EQ(occurrences(log.text(), "Alarm Triggered,trigger,2,"), 1u);
  // The coprocessor's trigger was re-armed with the longer alarm.
  GXMotionCore::runSync([] {
    EXPECT_EQ(GXQuilletEmulator::instance()->alarmEmulator().durations()[GXQuilletAlarmEmulator::kTriggerWalking],
              300);
  });

  // Invalidated, the last alarm leaves the emulation unsubscribed.
  five->invalidate();
  settle();
  EXPECT_TRUE(firings().size() == 1u);
  GXMotionCore::runSync([] { EXPECT_FALSE(GXQuilletEmulator::instance()->alarmEmulator().subscribed()); });
}

}  // namespace
