#include "geofixd/Shared/Motion/Notifiers/GXAccelerometer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"
#include "platform/hid/SampleLineReader.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"
#include "platform/testing/ShellQuote.h"

namespace {

namespace rec = plat::hid::testing;
using Reader = plat::hid::SampleLineReader;

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

std::vector<GXAccelerometer::Sample> gSamples;
void onSample(const GXAccelerometer::Sample& s, void*) { gSamples.push_back(s); }

// The samples the motion thread has delivered so far (it owns gSamples).
size_t samplesSoFar() {
  size_t n = 0;
  GXMotionCore::runSync([&] { n = gSamples.size(); });
  return n;
}

// A walk from the project's generator, under the root; its samples as written.
std::vector<Reader::Sample> generateWalk(const std::string& folder, double seconds) {
  const std::string out = plat::paths::map(folder);
  const std::string command = std::string("python3 ") + GX_SOURCE_ROOT + "../tools/gx-sensorgen/gx-sensorgen" +
                              " --model walking --seed 7 --sensors accelerometer --seconds " +
                              std::to_string(seconds) + " --out " + plat::testing::shellQuoted(out);
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(out + "/samples.txt");
  std::stringstream text;
  text << in.rdbuf();
  return Reader::parseAll(text.str(), nullptr);
}

// The process-wide notifier over the recording the settings name (each test
// runs in a process of its own).
class AccelerometerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GXSensorStandInFixture::useDevice(true);
    gSamples.clear();
  }
  plat::ManualClock clock;
};

TEST_F(AccelerometerTest, AGeneratedWalkReachesAClientAtItsRate) {
  const auto written = generateWalk("/var/walk", 2);
  ASSERT_EQ(written.size(), 200u);
  GXMotionCore::getSettings()->defaults().set("SensorRecording", std::string("/var/walk/profile.plist"));
  GXAccelerometer* accel = GXAccelerometer::instance();
  ASSERT_TRUE(accel);
  EXPECT_EQ(GXAccelerometer::instance(), accel);
  const double start = plat::Clock::now().time_since_epoch().count() / 1e9;
  GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample> d(&onSample, nullptr);
  ASSERT_TRUE(accel->addDispatcher(0, &d, 0.02));
  // The recording's reader starts on its own thread and times its samples
  // from then: the clock moves once its first sample (offset 0) is in.
  ASSERT_TRUE(plat::testing::eventually([] { return samplesSoFar() >= 1; }));
  clock.advance(1.0);
  ASSERT_TRUE(plat::testing::eventually([] { return samplesSoFar() >= 50; }));
  accel->removeDispatcher(0, &d);
  // Every other sample of the 100 Hz recording, stamped at start + offset.
  ASSERT_GE(gSamples.size(), 50u);
  ASSERT_LE(gSamples.size(), 51u);
  for (size_t i = 0; i < gSamples.size(); ++i) {
    SCOPED_TRACE(i);
    const Reader::Sample& w = written[2 * i];
    EXPECT_NEAR(gSamples[i].timestamp - start, w.offset, 1e-6);
    EXPECT_FLOAT_EQ(gSamples[i].acceleration.z, static_cast<float>(w.z));
    EXPECT_FLOAT_EQ(gSamples[i].acceleration.x, static_cast<float>(w.x));
  }
}

TEST_F(AccelerometerTest, ItsTextLogReadsAsARecordingWithTheSameSamples) {
  GXMotionCore::getSettings()->defaults().set("LogSensorAscii", 1);
  GXMotionCore::getSettings()->defaults().set("LogAccelerometer", true);
  GXMotionCore::getSettings()->defaults().set("LogLevel", 2);
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer};
  for (int i = 0; i < 20; ++i) spec.lines.push_back(rec::accelerometerLine(i * 0.01, 0.01 * i, -0.5, -1 + 0.001 * i));
  GXMotionCore::getSettings()->defaults().set("SensorRecording", rec::writeRecording("/var/rec", spec));
  GXAccelerometer* accel = GXAccelerometer::instance();
  ASSERT_TRUE(accel);
  GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample> d(&onSample, nullptr);
  GXLogCapture log;
  ASSERT_TRUE(accel->addDispatcher(0, &d, 0.01));
  ASSERT_TRUE(plat::testing::eventually([] { return samplesSoFar() >= 1; }));
  clock.advance(0.2);
  ASSERT_TRUE(plat::testing::eventually([] { return samplesSoFar() >= 20; }));
  accel->removeDispatcher(0, &d);
  const std::string text = log.text();
  ASSERT_EQ(gSamples.size(), 20u);

  const auto replayed = Reader::parseAll(text, nullptr);
  ASSERT_EQ(replayed.size(), gSamples.size()) << text;
  for (size_t i = 0; i < replayed.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replayed[i].kind, Reader::Kind::kAccelerometer);
    EXPECT_EQ(static_cast<float>(replayed[i].x), gSamples[i].acceleration.x);
    EXPECT_EQ(static_cast<float>(replayed[i].z), gSamples[i].acceleration.z);
    EXPECT_DOUBLE_EQ(replayed[i].offset, gSamples[i].timestamp);
  }
}

TEST_F(AccelerometerTest, WithoutTheDevicesAccelerometerThereIsNoNotifier) {
  GXSensorStandInFixture::useDevice(false);
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer};
  GXMotionCore::getSettings()->defaults().set("SensorRecording", rec::writeRecording("/var/rec", spec));
  EXPECT_EQ(GXAccelerometer::instance(), nullptr);
  EXPECT_EQ(GXAccelerometer::instance(), nullptr);
}

TEST_F(AccelerometerTest, IntervalsReachTheSensorAndTheLastClientStopsIt) {
  rec::RecordingSpec spec;
  spec.sensors = {rec::kAccelerometer};
  GXSensorStandInFixture::StandIn standIn(rec::writeRecording("/var/rec", spec));
  GXAccelerometer accel(standIn.sensors.get());
  GXMotionNotifier::CallbackDispatcher<GXAccelerometer::Sample> d(&onSample, nullptr);
  ASSERT_TRUE(accel.addDispatcher(0, &d, 0.05));
  EXPECT_EQ(standIn.lastSet(GXEvhidManager::kEventTypeAccelerometer, "ReportInterval"), 50000);
  EXPECT_EQ(standIn.lastSet(GXEvhidManager::kEventTypeAccelerometer, "BatchInterval"), 50000);
  accel.removeDispatcher(0, &d);
  EXPECT_EQ(standIn.lastSet(GXEvhidManager::kEventTypeAccelerometer, "ReportInterval"), 0);
}

}  // namespace
