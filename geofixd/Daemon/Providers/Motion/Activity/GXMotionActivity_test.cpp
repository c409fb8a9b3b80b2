#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

#include <gtest/gtest.h>

namespace {

TEST(GXMotionActivity, InitResetsToUnknown) {
  GXMotionActivity a = GXMotionActivity::getInit();
  a.type = GXMotionActivity::kTypeWalking;
  a.confidence = GXMotionActivity::kConfidenceHigh;
  a.timestamp = 12;
  a.tilt = 0.5f;
  a.init();
  EXPECT_EQ(a.type, 0);
  EXPECT_EQ(a.confidence, 0);
  EXPECT_EQ(a.tilt, 0.0f);
  EXPECT_EQ(a.timestamp, -1.0);
  EXPECT_EQ(a.exitState, 0);
}

}  // namespace
