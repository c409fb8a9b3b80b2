/*
 * Checks GXSensorInterfaceEvhid against a GXEvhidManager built over a recording that the test
 * writes itself. The fixture's make() writes the recording and its registry text, builds the
 * manager over it and then the interface over the manager. Tests set callbacks and intervals on
 * the interface, then look at the properties the service accepted or at the samples collected in a
 * global vector. The payload decoder is static, so its test needs neither object.
 */
#include "geofixd/Shared/Motion/GXSensorInterfaceEvhid.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

namespace rec = plat::hid::testing;
using ::testing::HasSubstr;
using Manager = GXEvhidManager;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

struct Got {
  float x;
  double t;
};
// The callback is a plain function registered with a null context, so its samples go to a global.
// The vector outlives a test, which is why it is cleared before use.
std::vector<Got> gAccelerations;

void onAccel(void*, const GXMotionTypeAcceleration& a, const GXMotionTypeTimestamp* t) {
  gAccelerations.push_back({a.x, *t});
}
void onGyro(void*, const GXMotionTypeRotationRate&, const GXMotionTypeTimestamp*, uint32_t) {}
void onMagnetometer(void*, const GXMotionTypeMagneticField&, const GXMotionTypeTimestamp*) {}

// The value of `key` the service accepted last, or -2 when none.
int32_t lastSet(Manager& manager, Manager::EventType type, const std::string& key) {
  auto service = manager.getHidServiceClient(type);
  int32_t out = -2;
  if (!service) return out;
  // There is no break on a match, so a later entry overwrites an earlier one and the last accepted
  // value wins. If the key was never set the result stays -2, a value no test here expects.
  for (const auto& [k, v] : service->propertiesSetForTesting())
    if (k == key) v->numberAs(out);
  return out;
}

class SensorInterfaceEvhidTest : public ::testing::Test {
 protected:
  // The gyro period is 4900 µs, which the period tests see as 0.0049 s instead of the nominal
  // 0.005 s. extraRegistry is appended to the registry text, so a test can add a further entry.
  void make(const std::string& extraRegistry = "") {
    GXSensorStandInFixture::useDevice(true);
    rec::RecordingSpec spec;
    spec.sensors = {rec::kAccelerometer, rec::kGyro, rec::kMagnetometer};
    spec.registry = rec::gyroRegistry(4900, 3150) + extraRegistry;
    manager = GXSensorStandInFixture::managerOver(rec::writeRecording("/var/rec", spec));
    sensors = std::make_unique<GXSensorInterfaceEvhid>(manager.get());
  }
  void TearDown() override {
    // The interface holds a raw pointer to the manager, so it must be destroyed first.
    sensors.reset();
    manager.reset();
  }
  std::unique_ptr<Manager> manager;
  std::unique_ptr<GXSensorInterfaceEvhid> sensors;
};

TEST_F(SensorInterfaceEvhidTest, IntervalsBecomeTheServicesMicrosecondProperties) {
  make();
  // An interval set before its callback is refused and creates no service client, so the callbacks
  // have to be set before the intervals below can succeed.
  EXPECT_FALSE(sensors->setAccelerometerUpdateInterval(0.01));  // no callback yet
  EXPECT_FALSE(manager->getHidServiceClient(Manager::kEventTypeAccelerometer));
  sensors->setAccelerometerCallback(&onAccel, nullptr);
  sensors->setGyroCallback(&onGyro, nullptr);
  sensors->setMagnetometerCallback(&onMagnetometer, nullptr);
  ASSERT_TRUE(sensors->setAccelerometerUpdateInterval(0.01));
  ASSERT_TRUE(sensors->setGyroUpdateInterval(0.01));
  ASSERT_TRUE(sensors->setMagnetometerUpdateInterval(0.04));
  // The first properties are polled for, since they need not have reached the service when the
  // setters return.
  ASSERT_TRUE(plat::testing::eventually([&] {
    return lastSet(*manager, Manager::kEventTypeAccelerometer, "ReportInterval") == 10000 &&
           lastSet(*manager, Manager::kEventTypeGyro, "BatchInterval") == 15000;
  }));

  struct Batch {
    double seconds;
    int32_t us;
  };
  // These cover the three ranges: 0.005 s is raised to the 10000 µs floor, 0.05 s passes through
  // as 50000 µs, and 0.5 s is capped at 0.1 s, giving 100000 µs.
  for (Batch b : {Batch{0.005, 10000}, Batch{0.05, 50000}, Batch{0.5, 100000}}) {
    ASSERT_TRUE(sensors->setAccelerometerBatchInterval(b.seconds));
    EXPECT_EQ(lastSet(*manager, Manager::kEventTypeAccelerometer, "BatchInterval"), b.us) << b.seconds;
  }
  ASSERT_TRUE(sensors->setAccelerometerUpdateInterval(-1));
  EXPECT_EQ(lastSet(*manager, Manager::kEventTypeAccelerometer, "ReportInterval"), 0);
  // The gyro differs from the accelerometer here: -1 s is passed on as -1000000 µs, not clamped to
  // 0. Only the largest double, set next, gives 0.
  ASSERT_TRUE(sensors->setGyroUpdateInterval(-1));
  EXPECT_EQ(lastSet(*manager, Manager::kEventTypeGyro, "ReportInterval"), -1000000);
  ASSERT_TRUE(sensors->setGyroUpdateInterval(std::numeric_limits<double>::max()));
  EXPECT_EQ(lastSet(*manager, Manager::kEventTypeGyro, "ReportInterval"), 0);
  auto gyroProperties = manager->copyProperty(Manager::kEventTypeGyro, "GyroProperties");
  ASSERT_TRUE(gyroProperties);
  int32_t range = 0;
  ASSERT_TRUE(gyroProperties->entry("GyroMeasurementRange")->numberAs(range));
  EXPECT_EQ(range, 2000);
  float temperature = 0;
  EXPECT_TRUE(sensors->getGyroTemperature(temperature));
  EXPECT_FLOAT_EQ(temperature, 31.5f);
  EXPECT_TRUE(sensors->resetCompassDAC());
}

TEST_F(SensorInterfaceEvhidTest, EventsBecomeSamplesAndAccelerometerTypeOneIsDropped) {
  make();
  gAccelerations.clear();
  sensors->setAccelerometerCallback(&onAccel, nullptr);
  ASSERT_TRUE(sensors->setAccelerometerUpdateInterval(0.01));
  plat::hid::Event e = plat::hid::Event::make(13, 2'500'000'000u);
  e.fields = {0.25, -0.5, -1, 0};
  // Decoders run on the motion thread, so the events are delivered there. runSync returns once
  // both are handled, which lets the test read the vector and reuse e by reference.
  GXMotionCore::runSync([&] {
    manager->onEvent(nullptr, nullptr, e);
    e.fields[3] = 1;  // the accelerometer type field
    manager->onEvent(nullptr, nullptr, e);
  });
  // Both events have the same values and time; only the one with type field 0 arrives. Its time
  // stamp of 2,500,000,000 becomes 2.5 s.
  ASSERT_EQ(gAccelerations.size(), 1u);
  EXPECT_FLOAT_EQ(gAccelerations[0].x, 0.25f);
  EXPECT_DOUBLE_EQ(gAccelerations[0].t, 2.5);
}

TEST_F(SensorInterfaceEvhidTest, TheGyroPeriodComesFromTheRegistryAndScalesShortRequests) {
  make();
  EXPECT_DOUBLE_EQ(sensors->gyroDt200Hz(), 0.0049);
  EXPECT_FALSE(sensors->isCoprocessorServiceAvailable());
  // Without a coprocessor the shorter request is scaled by the calibrated over the nominal period,
  // 0.01 × 0.0049 / 0.005 = 0.0098, while 0.02 comes back unchanged.
  EXPECT_NEAR(sensors->getGyroSamplePeriod(0.01), 0.0098, 1e-12);
  EXPECT_DOUBLE_EQ(sensors->getGyroSamplePeriod(0.02), 0.02);
  EXPECT_FALSE(sensors->sendGestureServiceCommand("x", 1));
  EXPECT_EQ(sensors->quilletVersion(), 0);
  EXPECT_TRUE(sensors->copyQuilletAccelerometerManufacturer().empty());
  EXPECT_FALSE(sensors->isDeviceMotionLiteAvailable());
}

TEST_F(SensorInterfaceEvhidTest, WithACoprocessorEveryRequestScales) {
  make("<dict><key>name</key><string>spu</string><key>class</key><string>ZarvoSPU</string>"
       "<key>Properties</key><dict/></dict>");
  EXPECT_TRUE(sensors->isCoprocessorServiceAvailable());
  // The added "spu" entry makes the coprocessor available, and now the longer request is scaled
  // too: 0.02 × 0.98 = 0.0196.
  EXPECT_NEAR(sensors->getGyroSamplePeriod(0.02), 0.0196, 1e-12);
}

TEST_F(SensorInterfaceEvhidTest, ABadCalibrationKeepsTheNominalPeriod) {
  // The capture must exist before the interface is built, because the calibration is read and its
  // messages are logged during construction.
  GXLogCapture log;
  make("");
  sensors.reset();
  manager.reset();
  GXSensorStandInFixture::useDevice(true);
  rec::RecordingSpec spec;
  spec.sensors = {rec::kGyro};
  spec.registry =
      "<dict><key>name</key><string>gyro</string><key>class</key><string>ZarvoGyro</string><key>Properties</key>"
      "<dict><key>gyro-interrupt-calibration</key><data>AAAAAIgT</data></dict></dict>";  // 6 bytes
  manager = GXSensorStandInFixture::managerOver(rec::writeRecording("/var/rec2", spec));
  sensors = std::make_unique<GXSensorInterfaceEvhid>(manager.get());
  EXPECT_DOUBLE_EQ(sensors->gyroDt200Hz(), 0.005);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("gyro-interrupt-calibration length 6 less than expected length 8"));
  EXPECT_THAT(text, HasSubstr("Could not get ideal gyro update interval, assuming 0.005000 s"));
}

TEST(SensorInterfaceEvhidDecodeTest, DeviceMotionLitePayloads) {
  uint8_t bytes[40] = {};
  // With x, y and z all zero, w follows from the unit length: the root of 1 - 0 is 1.
  auto rest = GXSensorInterfaceEvhid::decodeDeviceMotionLite(bytes, 24, 7);
  EXPECT_EQ(rest.quaternionW, 1.0);
  EXPECT_EQ(rest.timestamp, 7u);
  // The squares add up to 0.64 + 0.36 + 0.01 = 1.01, so 1 minus the sum is negative; w must then
  // be 0, not the NaN a square root would give.
  const float x = 0.8f, y = 0.6f, z = 0.1f;  // x² + y² + z² > 1
  std::memcpy(bytes, &x, 4);
  std::memcpy(bytes + 4, &y, 4);
  std::memcpy(bytes + 8, &z, 4);
  // Three floats and these six 16-bit values fill the 24 bytes. The filtered value is the stored
  // one over 1000 (2000 gives 2.0), while raw holds them unscaled in the order of indices 4, 3, 1,
  // 0, 2, 5.
  const int16_t s[6] = {1000, 2000, 3000, 4000, 5000, 6000};
  std::memcpy(bytes + 12, s, sizeof s);
  auto tilted = GXSensorInterfaceEvhid::decodeDeviceMotionLite(bytes, 24, 7);
  EXPECT_EQ(tilted.quaternionW, 0.0);
  EXPECT_FLOAT_EQ(tilted.filtered[1], 2.0f);
  EXPECT_EQ(std::vector<int32_t>(tilted.raw, tilted.raw + 6), (std::vector<int32_t>{5000, 4000, 2000, 1000, 3000, 6000}));
  // A size other than 24 or 40 leaves the values at zero but still keeps the time stamp.
  auto odd = GXSensorInterfaceEvhid::decodeDeviceMotionLite(bytes, 13, 9);
  EXPECT_EQ(odd.quaternionX, 0.0);
  EXPECT_EQ(odd.timestamp, 9u);
  EXPECT_EQ(GXSensorInterfaceEvhid::batchIntervalMicroseconds(0.011), 11000);
}

}  // namespace
