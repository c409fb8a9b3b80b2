/*
 * Exercises the filter on its own, without a mediator: its starting state, an override set over
 * incoming reports, and a start time that is not a number.
 */
#include "geofixd/Daemon/Providers/Motion/GXCalorieActivityFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The timestamp keeps its initial value; the filter decides by type and start time alone.
GXMotionActivity at(int32_t type, double start) {
  GXMotionActivity a = GXMotionActivity::getInit();
  a.type = type;
  a.startTime = start;
  a.confidence = 1;
  return a;
}

TEST(GXCalorieActivityFilter, StartsUnknownWithAnUnsetHighConfidenceSession) {
  GXCalorieActivityFilter f;
  EXPECT_FALSE(f.hasOverride());
  EXPECT_EQ(f.sessionActivity.type, 0);
  EXPECT_EQ(f.sessionActivity.confidence, GXMotionActivity::kConfidenceHigh);
  EXPECT_EQ(f.sessionActivity.timestamp, 0);
  EXPECT_EQ(f.sessionActivity.startTime, -1);
  EXPECT_EQ(f.currentActivity.type, GXMotionActivity::kTypeUnknown);
  EXPECT_EQ(f.currentActivity.timestamp, -1);
  EXPECT_TRUE(f.recentActivities.empty());
}

// An override changes only the session's type; the steadied activity keeps
// following the reports underneath, and the session takes each start time.
TEST(GXCalorieActivityFilter, AnOverrideHidesButKeepsTheSteadiedActivity) {
  GXCalorieActivityFilter f;
  f.setOverride(GXMotionActivity::kTypeRunning);
  // Fewer than three are held, so walking becomes current at once, though the override hides it.
  f.update(at(GXMotionActivity::kTypeWalking, 10));
  EXPECT_TRUE(f.hasOverride());
  EXPECT_EQ(f.getEffectiveActivity().type, GXMotionActivity::kTypeRunning);
  EXPECT_EQ(f.getEffectiveActivity().startTime, 10);
  EXPECT_EQ(f.currentActivity.type, GXMotionActivity::kTypeWalking);
  f.clearOverride();
  EXPECT_EQ(f.getEffectiveActivity().type, GXMotionActivity::kTypeWalking);
  EXPECT_EQ(f.getEffectiveActivity().confidence, 1);
}

TEST(GXCalorieActivityFilter, AStartTimeThatIsNotANumberBecomesCurrentAtOnce) {
  GXCalorieActivityFilter f;
  f.update(at(GXMotionActivity::kTypeWalking, 0));
  f.update(at(GXMotionActivity::kTypeWalking, 1));
  f.update(at(GXMotionActivity::kTypeWalking, 2));
  // Three are held by now, so the window is tested: NaN minus 0 is NaN, both comparisons fail, and
  // running is taken although none of the held activities is running.
  f.update(at(GXMotionActivity::kTypeRunning, std::nan("")));
  EXPECT_EQ(f.currentActivity.type, GXMotionActivity::kTypeRunning);
  ASSERT_EQ(f.recentActivities.size(), 3u);
  EXPECT_EQ(f.recentActivities.front().type, GXMotionActivity::kTypeRunning);
  // The walk at 0 has been dropped, which leaves the one at 1 as the oldest.
  EXPECT_EQ(f.recentActivities.back().startTime, 1);
}

}  // namespace
