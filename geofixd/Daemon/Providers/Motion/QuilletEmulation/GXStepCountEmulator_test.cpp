/*
 * Tests the step-counting switch and the hand-over of step entries. The switch lives in the shared
 * motion settings, so its test removes the key before and after. Entries are pushed synchronously,
 * so the handler's results can be checked as soon as the push returns, with no extra wait.
 */
#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXStepCountEmulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/clock/ManualClock.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

TEST(GXStepCountEmulator, TheSwitchIsWrittenOnlyWhenAbsentOrDifferent) {
  auto settings = GXMotionCore::getSettings();
  settings->remove(GXStepCountEmulator::kSettingKey, -1);
  GXStepCountEmulator steps;
  EXPECT_TRUE(steps.isStepCountingEnabled());  // absent means on
  plat::ValueRef stored;
  // Asking for the switch must not store its default: the key is still absent after the read.
  EXPECT_FALSE(settings->get(GXStepCountEmulator::kSettingKey, stored, -1));
  steps.enableStepCounting(1);
  ASSERT_TRUE(settings->get(GXStepCountEmulator::kSettingKey, stored, -1));  // absent: written
  EXPECT_TRUE(stored->boolValue());
  // Already true: nothing is written. A value written behind the store's
  // back (an integer) shows whether the emulator wrote again.
  settings->set(GXStepCountEmulator::kSettingKey, plat::Value::int32(1));
  // The integer 1 reads as true and equals what is wanted, so no write follows. A write would
  // replace it with a boolean, and the check for a number would fail.
  steps.enableStepCounting(1);
  ASSERT_TRUE(settings->get(GXStepCountEmulator::kSettingKey, stored, -1));
  EXPECT_TRUE(stored->is(plat::Kind::Number));
  steps.enableStepCounting(0);
  // Here the stored value differs from the wanted one, so it is overwritten.
  EXPECT_FALSE(steps.isStepCountingEnabled());
  settings->remove(GXStepCountEmulator::kSettingKey, -1);
}

TEST(GXStepCountEmulator, EntriesReachTheHandlerOrAreDroppedWithoutOne) {
  plat::ManualClock clock;  // the wall clock stands still
  const double now = GXCommonGetCurrentReferenceTime();
  GXStepCountEmulator steps;
  steps.pushStepCountEntry(10, 1, 0, 0.76, 5.0, 0.5, 1.8, 123456789.0);  // no handler: dropped
  std::vector<GXStepCountVector> received;
  steps.setStepCountUpdateHandler([&](const GXStepCountVector& v) { received.push_back(v); });
  steps.pushStepCountEntry(12, 2, 1, 0.74, 6.5, 0.55, 1.9, 223456789.0);
  ASSERT_EQ(received.size(), 1u);
  // Each push makes a list of exactly one entry.
  ASSERT_EQ(received[0]->size(), 1u);
  const GXStepCountEntry& e = received[0]->front();
  EXPECT_DOUBLE_EQ(e.timestamp, 223.456789);  // the sample clock's microseconds as seconds
  EXPECT_EQ(e.startTime, now);  // wall clock, seconds
  EXPECT_EQ(e.count, 12u);
  EXPECT_EQ(e.distance, 0);
  EXPECT_EQ(e.rawDistance, 0.74);
  EXPECT_EQ(e.floorsAscended, 2u);
  EXPECT_EQ(e.floorsDescended, 1u);
  EXPECT_EQ(e.currentPace, 0.55);
  EXPECT_EQ(e.currentCadence, 1.9);
  EXPECT_EQ(e.activeTime, 6.5);
  // The push sets none of these last four fields, so they must hold the entry's defaults.
  EXPECT_EQ(e.recordId, 0);
  EXPECT_EQ(e.sourceId, nullptr);
  EXPECT_FALSE(e.isOdometerDistance);
  EXPECT_FALSE(e.isOdometerPace);
  // An empty handler brings back the dropping of entries, so the next push leaves `received` at
  // one.
  steps.setStepCountUpdateHandler(nullptr);
  steps.pushStepCountEntry(13, 2, 1, 0.74, 6.5, 0.55, 1.9, 1.0);
  EXPECT_EQ(received.size(), 1u);
}

}  // namespace
