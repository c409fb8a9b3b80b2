#include "geofixd/Shared/Motion/Notifiers/GXGyro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

namespace rec = plat::hid::testing;
using Manager = GXEvhidManager;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

std::vector<GXGyro::Sample> gSamples;
std::vector<GXGyro::Temperature> gTemperatures;
void onSample(const GXGyro::Sample& s, void*) { gSamples.push_back(s); }
void onTemperature(const GXGyro::Temperature& t, void*) { gTemperatures.push_back(t); }

class GyroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXSensorStandInFixture::useDevice(true);
    gSamples.clear();
    gTemperatures.clear();
    rec::RecordingSpec spec;
    spec.sensors = {rec::kGyro};
    spec.registry = rec::gyroRegistry(5000, 3150);
    // Bit 8 alone, bits 8 and 9, none; the sample number in the upper half.
    const unsigned flags[] = {0x70100, 0x80300, 0x90000};
    for (int i = 0; i < 300; ++i) spec.lines.push_back(rec::gyroLine(i * 0.01, 0.001 * i, 0, 0, flags[i % 3]));
    standIn = std::make_unique<GXSensorStandInFixture::StandIn>(rec::writeRecording("/var/rec", spec));
    gyro = std::make_unique<GXGyro>(standIn->sensors.get());
  }
  void TearDown() override {
    gyro.reset();
    standIn.reset();
  }
  int32_t reportInterval() { return standIn->lastSet(Manager::kEventTypeGyro, "ReportInterval"); }

  plat::ManualClock clock;
  std::unique_ptr<GXSensorStandInFixture::StandIn> standIn;
  std::unique_ptr<GXGyro> gyro;
};

TEST_F(GyroTest, TheTemperatureIntervalIsAtLeastASecondAndTheShorterIntervalRunsTheGyro) {
  GXMotionNotifier::CallbackDispatcher<GXGyro::Temperature> t(&onTemperature, nullptr);
  GXMotionNotifier::CallbackDispatcher<GXGyro::Sample> d(&onSample, nullptr);
  ASSERT_TRUE(gyro->addDispatcher(1, &t, 0.2));
  EXPECT_EQ(gyro->temperatureIntervalForTesting(), 1.0);
  EXPECT_EQ(reportInterval(), 1000000);  // no data client: the temperature's pace
  ASSERT_TRUE(gyro->addDispatcher(0, &d, 0.01));
  EXPECT_EQ(reportInterval(), 10000);

  clock.advance(2.995);
  GXMotionCore::runSync([] {});
  ASSERT_GE(gSamples.size(), 299u);
  // Bit 8 without bit 9 is no trigger; the sample number is the flags' upper half.
  for (const GXGyro::Sample& s : gSamples) {
    const int i = static_cast<int>(std::lround(s.rotationRate.x * 1000));  // which sample
    EXPECT_EQ(s.triggered, i % 3 == 1) << i;
    EXPECT_EQ(s.sampleNum, 7 + i % 3) << i;
  }
  // A reading with the first sample past each interval: at about 0 (the
  // first), then after 1 s and 2 s of sensor time.
  ASSERT_EQ(gTemperatures.size(), 3u);
  EXPECT_FLOAT_EQ(gTemperatures[0].temperature, 31.5f);
  EXPECT_NEAR(gTemperatures[1].timestamp - gTemperatures[0].timestamp, 1.01, 1e-6);

  gyro->removeDispatcher(0, &d);
  EXPECT_EQ(reportInterval(), 1000000);
  gyro->removeDispatcher(1, &t);
  EXPECT_EQ(reportInterval(), 0);
}

TEST_F(GyroTest, TheGrantedIntervalIsTheSensorsSamplePeriod) {
  double asked = 0.005;
  GXMotionCore::runSync([&] { EXPECT_DOUBLE_EQ(gyro->minimumUpdateIntervalChanged(0, asked), 0.005); });
  double unknown = 0.01;
  GXMotionCore::runSync([&] { EXPECT_EQ(gyro->minimumUpdateIntervalChanged(2, unknown), 0.0); });
}

}  // namespace
