/*
 * Checks the conversion of coprocessor states and the exact text of both log lines. A helper
 * builds a state with fixed times, mount and exit values, so a test varies only type and
 * confidence. The expected types are plain numbers, which pins the values of the activity record
 * as well as the mapping.
 */
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionStateUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "geofixd/Shared/testing/GXLogCapture.h"

namespace {

using ::testing::HasSubstr;

// Apart from the two arguments, the fields get values that differ from the record's initial ones,
// so a copy that is left out shows up as a mismatch.
GXMotionCoprocessorInterface::MotionState state(uint32_t type, int32_t confidence) {
  GXMotionCoprocessorInterface::MotionState s;
  s.timestamp = 12.5;
  s.startTime = 800000.25;
  s.type = type;
  s.confidence = confidence;
  s.mounted = 1;
  s.mountedConfidence = 2;
  s.vehicleExitState = 1;
  s.features.isStanding = true;
  return s;
}

TEST(GXMotionStateUtils, TypeTable) {
  struct Case {
    uint32_t code;
    int32_t type;
  };
  // Two codes may share a type: 0x3000 and 0x4000 both give 56, and 0x20 and 0x30000 both give 41.
  // The last two rows are bit mixtures without a case of their own, so they must give 0.
  const Case cases[] = {{0x0, 0},      {0x1, 1},       {0x2, 2},       {0x4, 3},       {0xC, 7},       {0x10, 4},
                        {0x20, 41},    {0x40, 8},      {0x80, 6},      {0x100, 10},    {0x200, 11},    {0x1000, 5},
                        {0x1020, 0},   {0x2000, 52},   {0x3000, 56},   {0x4000, 56},   {0x10080, 0},   {0x20080, 0},
                        {0x30000, 41}, {0x40080, 0},   {0x50080, 0},   {0x61000, 0},   {0x71000, 0},   {0x81000, 0},
                        {0x90040, 0},  {0xA0040, 0},   {0xB0010, 0},   {0xC0010, 0},   {0xD000C, 0},   {0xE000C, 0},
                        {3, 0},        {0xFFFFFFFF, 0}};
  for (const Case& c : cases) EXPECT_EQ(GXMotionStateUtils::convert(state(c.code, 1)).type, c.type) << c.code;
}

TEST(GXMotionStateUtils, CopiesTimesMountAndExitEvenForUnknownTypes) {
  // The first two codes convert to unknown and 0x10 to walking; the copied fields must be the same
  // for all three.
  for (uint32_t code : {0x90040u, 3u, 0x10u}) {
    const GXMotionActivity a = GXMotionStateUtils::convert(state(code, 1));
    EXPECT_EQ(a.timestamp, 12.5);
    EXPECT_EQ(a.startTime, 800000.25);
    EXPECT_EQ(a.mountedState, 1);
    EXPECT_EQ(a.mountedConfidence, 2);
    EXPECT_EQ(a.exitState, 1);
    EXPECT_TRUE(a.isStanding);
    EXPECT_EQ(a.tilt, 0.0f);
    EXPECT_EQ(a.estExitTime, -1.0);
    EXPECT_EQ(a.confidence, 1);
    EXPECT_FALSE(a.isVehicleConnected);
  }
}

TEST(GXMotionStateUtils, ConfidenceThreeIsHighWithAVehicleConnected) {
  GXLogCapture log;
  const GXMotionActivity a = GXMotionStateUtils::convert(state(0x10, 3));
  EXPECT_EQ(a.type, GXMotionActivity::kTypeWalking);
  EXPECT_EQ(a.confidence, GXMotionActivity::kConfidenceHigh);
  EXPECT_TRUE(a.isVehicleConnected);
  // The line shows the converted confidence, 2, and not the 3 that came in, because convert logs
  // after it has settled both values.
  EXPECT_THAT(log.text(), HasSubstr("Motion activity conversion, isVehicleConnected, 1, activity confidence, 2\n"));
}

TEST(GXMotionStateUtils, LogChangeLine) {
  GXMotionActivity from = GXMotionActivity::getInit();
  from.type = 2;
  GXMotionActivity to = GXMotionStateUtils::convert(state(0x1000, 2));
  // convert leaves tilt at 0, so it is set by hand here; 12.34 must appear as 12.3 in the line.
  to.tilt = 12.34f;
  GXLogCapture log;
  GXMotionStateUtils::logChange(from, to);
  // The mount goes from 0, the initial value in from, to the 1 set by the helper. The exit time of
  // -1 is also an initial value, since convert does not fill it.
  EXPECT_THAT(log.text(), HasSubstr("MotionState,Motion,From,2,To,5,conf,2,Mounted,From,0,To,1,conf,2,tilt,12.3,"
                                    "exitC,1,exitTime,-1.000000,startTime,800000.250000,standing,1\n"));
}

}  // namespace
