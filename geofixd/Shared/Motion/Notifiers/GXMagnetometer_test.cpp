#include "geofixd/Shared/Motion/Notifiers/GXMagnetometer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "geofixd/Shared/Motion/Compass/GXMagnetometerCoexistenceNotifier.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

namespace rec = plat::hid::testing;
using ::testing::HasSubstr;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

std::vector<GXMagnetometer::Sample> gSamples;
void onSample(const GXMagnetometer::Sample& s, void*) { gSamples.push_back(s); }

TEST(MagnetometerTest, TheCoexistenceOffsetIsTakenFromDeliveriesNotFromLogs) {
  GXMotionCore::getSettings()->defaults().set("LogSensorAscii", 1);
  GXMotionCore::getSettings()->defaults().set("LogMagnetometer", true);
  GXMotionCore::getSettings()->defaults().set("LogLevel", 2);
  GXSensorStandInFixture::useDevice(true);
  plat::ManualClock clock;
  rec::RecordingSpec spec;
  spec.sensors = {rec::kMagnetometer};
  spec.lines = {rec::magnetometerLine(0.04, 10, 10, 10), rec::magnetometerLine(0.08, 10, 10, 10)};
  GXSensorStandInFixture::StandIn standIn(rec::writeRecording("/var/rec", spec));
  GXMagnetometer magnetometer(standIn.sensors.get());
  GXMotionNotifier::CallbackDispatcher<GXMagnetometer::Sample> d(&onSample, nullptr);
  ASSERT_TRUE(magnetometer.addDispatcher(0, &d, 0.04));
  EXPECT_EQ(GXMagnetometerCoexistenceNotifier::instance()->numberOfSpectators(0), 1);
  EXPECT_EQ(standIn.lastSet(GXEvhidManager::kEventTypeCompass, "BatchInterval"), 40000);

  clock.advance(0.04);
  GXLogCapture log;
  GXMotionCore::runSync([] { GXMagnetometerCoexistenceNotifier::instance()->publish({1, 2, 3}); });
  clock.advance(0.04);
  GXMotionCore::runSync([] {});
  ASSERT_EQ(gSamples.size(), 2u);
  EXPECT_EQ(gSamples[0].field.x, 10);  // before the offset
  EXPECT_EQ(gSamples[1].field.x, 9);
  EXPECT_EQ(gSamples[1].field.y, 8);
  EXPECT_EQ(gSamples[1].field.z, 7);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Received magnetometer offset (1.000000, 2.000000, 3.000000)"));
  EXPECT_THAT(text, HasSubstr("Type,Magnetometer,x,10.000000"));

  EXPECT_TRUE(magnetometer.resetDAC());
  magnetometer.removeDispatcher(0, &d);
  EXPECT_EQ(GXMagnetometerCoexistenceNotifier::instance()->numberOfSpectators(0), 0);
}

TEST(MagnetometerTest, WithNoMagnetometerTheInstanceIsNullOnEveryCall) {
  GXSensorStandInFixture::useDevice(true);
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer};
  GXMotionCore::getSettings()->defaults().set("SensorRecording", rec::writeRecording("/var/rec", spec));
  EXPECT_EQ(GXMagnetometer::instance(), nullptr);
  EXPECT_EQ(GXMagnetometer::instance(), nullptr);
}

}  // namespace
