/*
 * Checks how the pressure notifier pairs each pressure sample with a temperature, by replaying a
 * recording in which the two can be told apart. Each case writes a recording, subscribes one
 * dispatcher at the recording's interval, advances a manual clock past the last sample and
 * compares what reached the callback. The callback is a plain function, so results travel through
 * a global vector that each case must clear first.
 */
#include "geofixd/Shared/Motion/Notifiers/GXPressure.h"

#include <gtest/gtest.h>

#include <vector>

#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "geofixd/Shared/Motion/testing/GXSensorStandInFixture.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

namespace rec = plat::hid::testing;
using Manager = GXEvhidManager;

// Nothing reads this pointer; the initializer is there for its effect, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

std::vector<GXPressure::Sample> gSamples;
void onSample(const GXPressure::Sample& s, void*) { gSamples.push_back(s); }

// Pressure samples every `step` seconds whose temperature is 20 + their index,
// so a sample's temperature tells which sample it was read with.
std::unique_ptr<GXSensorStandInFixture::StandIn> standInWith(double step, int count) {
  GXSensorStandInFixture::useDevice(true);
  rec::RecordingSpec spec;
  spec.sensors = {rec::kPressure};
  // With step 0.1, sample 10 is at 1.0 s with pressure 101.315 and temperature 30.
  for (int i = 0; i < count; ++i) spec.lines.push_back(rec::pressureLine(i * step, 101.325 - 0.001 * i, 20 + i));
  return std::make_unique<GXSensorStandInFixture::StandIn>(rec::writeRecording("/var/rec", spec));
}

TEST(PressureTest, TheTemperatureIsReadWithTheFirstSampleAndThenAboutOnceASecond) {
  struct Case {
    double interval;
    int32_t divisor;
    std::vector<int> readWith;  // indexes of the samples each temperature came from
  };
  // At 0.1 s the divisor is 10, so samples 0 to 9 carry temperature 20, 10 to 19 carry 30 and the
  // rest 40. At 2 s the samples are already more than a second apart, so the divisor is 1 and each
  // has its own reading.
  const Case cases[] = {
      {0.1, 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 20, 20, 20, 20, 20}},
      {2.0, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interval);
    plat::ManualClock clock;
    gSamples.clear();
    auto standIn = standInWith(c.interval, static_cast<int>(c.readWith.size()));
    GXPressure pressure(standIn->sensors.get());
    GXMotionNotifier::CallbackDispatcher<GXPressure::Sample> d(&onSample, nullptr);
    ASSERT_TRUE(pressure.addDispatcher(0, &d, c.interval));
    EXPECT_EQ(pressure.temperatureDivisorForTesting(), c.divisor);
    const int32_t us = static_cast<int32_t>(c.interval * 1e6);
    EXPECT_EQ(standIn->lastSet(Manager::kEventTypeAtmosphericPressure, "ReportInterval"), us);
    // The batch interval is capped at 100000 us: the 0.1 s case sets 100000 for both properties,
    // the 2 s case reports every 2000000 us but still batches at 100000.
    EXPECT_EQ(standIn->lastSet(Manager::kEventTypeAtmosphericPressure, "BatchInterval"), std::min(us, 100000));
    clock.advance(c.interval * static_cast<double>(c.readWith.size()));
    // Waits for the motion thread, where the samples are delivered, before the vector is read
    // here.
    GXMotionCore::runSync([] {});
    ASSERT_EQ(gSamples.size(), c.readWith.size());
    for (size_t i = 0; i < gSamples.size(); ++i) {
      EXPECT_FLOAT_EQ(gSamples[i].temperature, 20.0f + static_cast<float>(c.readWith[i])) << i;
      EXPECT_FLOAT_EQ(gSamples[i].pressure, static_cast<float>(101.325 - 0.001 * static_cast<double>(i)));
    }
    // The dispatcher is declared after the notifier and so destroyed before it; it has to be taken
    // out while it still exists.
    pressure.removeDispatcher(0, &d);
  }
}

}  // namespace
