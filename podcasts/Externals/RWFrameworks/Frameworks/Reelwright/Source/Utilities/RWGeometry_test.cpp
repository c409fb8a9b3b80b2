/*
 * Pins the rounding and fitting rules with exact values, so a change of rounding direction shows
 * up, then checks the edge points in the four axis directions within a small tolerance.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using plat::image::makeRect;

TEST(RWGeometry, TheLibrarysRounding) {
  EXPECT_EQ(VQSizeScaleThatFitsInVQSize({0, 0}, {10, 10}), 0.0f);
  EXPECT_EQ(VQSizeScaleThatFitsInVQSize({100, 50}, {50, 50}), 0.5f);
  EXPECT_EQ(VQSizeScaleThatFillsInVQSize({100, 50}, {50, 50}), 1.0f);
  // The outer origin of 10, 10 leaves no trace in the result, which is relative to outer's corner.
  EXPECT_EQ(VQRectFitRectInRect(makeRect(0, 0, 100, 50), makeRect(10, 10, 50, 50)), makeRect(0, 12, 50, 26));
  // 50 is narrower but 200 is taller, so the first size is returned whole.
  EXPECT_EQ(VQSizeMin({100, 100}, {50, 200}), (VQSize{100, 100}));
  EXPECT_EQ(VQSizeMin({100, 100}, {50, 50}), (VQSize{50, 50}));
  EXPECT_EQ(VQSizeMakeEvenSize({5.5, 4}), (VQSize{4.5, 4}));
  EXPECT_EQ(VQSizeMakeEvenSize({-3, 7.25}), (VQSize{-4, 6.25}));
  EXPECT_EQ(VQSizeRound({2.5, -2.5}), (VQSize{3, -3}));
  EXPECT_EQ(VQRectRoundUp(makeRect(0.1, -0.9, 1.5, 2)), makeRect(1, -0.0, 2, 2));
  EXPECT_EQ(VQRectGetCenter(makeRect(0, 0, 5, 3)), (VQPoint{3, 2}));
  EXPECT_EQ(VQRectCenterRectInRect(makeRect(0, 0, 10, 10), makeRect(0, 0, 25, 25)), makeRect(7.5, 7.5, 10, 10));
  EXPECT_EQ(VQRectMultiply(makeRect(1, 2, 3, 4), 2), makeRect(2, 4, 6, 8));
  EXPECT_EQ(VQSizeRotate({1, 2}), (VQSize{2, 1}));
  // Scale 0 falls back on the screen's (1 on the TV); scale 2 rounds to half points.
  EXPECT_EQ(RWRectCenteredXInRectScale(makeRect(0, 5, 10, 10), makeRect(0, 0, 30.5, 30), 2), makeRect(10.5, 5, 10, 10));
  // The centred x is 10.25 in both calls: half points make it 10.5, whole points make it 10.
  EXPECT_EQ(RWRectCenteredXInRectScale(makeRect(0, 5, 10, 10), makeRect(0, 0, 30.5, 30), 0), makeRect(10, 5, 10, 10));
  // 5 - 1.5 is 3.5, and the half rounds up to 4.
  EXPECT_EQ(RWRectCenteredAboutPointScale(makeRect(0, 0, 3, 3), {5, 5}, 1), makeRect(4, 4, 3, 3));
  EXPECT_EQ(RWRoundToPixel(2.5), 3);
  EXPECT_DOUBLE_EQ(RWRadianToDegree(RWDegreeToRadian(90)), 90);
}

TEST(RWGeometry, EdgePoints) {
  struct Case {
    double angle;
    VQPoint expected;
  } cases[] = {{0, {100, 25}}, {M_PI / 2, {50, 50}}, {M_PI, {0, 25}}, {-M_PI / 2, {50, 0}}};
  for (const Case& c : cases) {
    VQPoint p = VQRectEdgePointAtAngle(makeRect(0, 0, 100, 50), c.angle);
    // M_PI is itself rounded, so its sines and cosines miss 0 slightly and exact comparison could
    // fail.
    EXPECT_NEAR(p.x, c.expected.x, 1e-9) << c.angle;
    EXPECT_NEAR(p.y, c.expected.y, 1e-9) << c.angle;
  }
}

}  // namespace
