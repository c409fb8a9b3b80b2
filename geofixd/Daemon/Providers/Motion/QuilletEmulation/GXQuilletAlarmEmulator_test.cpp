#include "geofixd/Daemon/Providers/Motion/QuilletEmulation/GXQuilletAlarmEmulator.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

namespace {

TEST(GXQuilletAlarmEmulator, ConstructionLeavesNothingArmedAndTheActivityUnknown) {
  GXQuilletAlarmEmulator emulator;
  EXPECT_EQ(emulator.owner(), nullptr);
  EXPECT_EQ(emulator.alarmInterface(), &emulator);
  EXPECT_FALSE(emulator.hasActivityAlarmHandler());
  for (double d : emulator.durations()) EXPECT_EQ(d, 1.7976931348623157e308);
  for (double s : emulator.startTimes()) EXPECT_EQ(s, 1.7976931348623157e308);

  const GXMotionActivity& a = emulator.activity();
  EXPECT_EQ(a.type, GXMotionActivity::kTypeUnknown);
  EXPECT_EQ(a.confidence, 0);
  EXPECT_EQ(a.mountedState, 0);
  EXPECT_FALSE(a.isStanding);
  EXPECT_FALSE(a.isVehicleConnected);
  EXPECT_EQ(a.timestamp, -1.0);
  EXPECT_EQ(a.estExitTime, -1.0);
  EXPECT_EQ(a.startTime, -1.0);

  char expected[96];
  std::snprintf(expected, sizeof expected, "com.zarvo.geofixd.GXQuilletAlarmEmulator.%" PRIxPTR,
                reinterpret_cast<uintptr_t>(&emulator));
  EXPECT_EQ(emulator.powerAssertion().name(), expected);
  EXPECT_EQ(emulator.powerAssertion().refCount(), 0);
}

TEST(GXQuilletAlarmEmulator, HandlerIsReplaced) {
  GXQuilletAlarmEmulator emulator;
  emulator.setActivityAlarmHandler([](uint32_t, bool, double) { return 5.0; });
  EXPECT_TRUE(emulator.hasActivityAlarmHandler());
  emulator.setActivityAlarmHandler(nullptr);
  EXPECT_FALSE(emulator.hasActivityAlarmHandler());
}

}  // namespace
