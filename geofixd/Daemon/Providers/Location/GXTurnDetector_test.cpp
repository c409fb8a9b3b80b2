#include "geofixd/Daemon/Providers/Location/GXTurnDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The smoothing state is shared by every detector: bring it to a constant
// field through a scratch detector.
void settleSmoothing(float x, float y, float z) {
  GXTurnDetector scratch;
  scratch.configure(40);
  for (int i = 0; i < 400; ++i) scratch.addSample(x, y, z);
}

TEST(GXTurnDetectorTest, NothingHappensBeforeConfigure) {
  GXTurnDetector detector;
  for (int i = 0; i < 100; ++i) detector.addSample(100.f * std::sin(i * 0.5f), 0, 0);
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kUndetermined);
}

TEST(GXTurnDetectorTest, FirstEvaluationWithTheTwelfthSampleForForty) {
  settleSmoothing(20, -30, 40);
  GXTurnDetector detector;
  detector.configure(40);
  for (int i = 0; i < 11; ++i) detector.addSample(20, -30, 40);
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kUndetermined);
  detector.addSample(20, -30, 40);
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kNotTurning);  // a constant field
}

TEST(GXTurnDetectorTest, ARotatingFieldIsATurnAndConfigureStartsOver) {
  settleSmoothing(0, 0, 0);
  GXTurnDetector detector;
  detector.configure(40);
  for (int i = 0; i < 120; ++i) detector.addSample(40.f * std::cos(i * 0.2f), 40.f * std::sin(i * 0.2f), 10);
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kTurning);
  detector.configure(40);
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kUndetermined);
}

TEST(GXTurnDetectorTest, AWindowBelowFourNeverEvaluates) {
  settleSmoothing(0, 0, 0);
  GXTurnDetector detector;
  detector.configure(3);
  for (int i = 0; i < 200; ++i) detector.addSample(100.f * std::sin(i * 0.5f), 0, 0);
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kUndetermined);
}

TEST(GXTurnDetectorTest, TheMedianOfTwoSamplesIsTheLarger) {
  // n = 6: an evaluation after every sample over the latest deviation.
  settleSmoothing(0, 0, 0);
  GXTurnDetector detector;
  detector.configure(6);
  detector.addSample(0, 0, 0);
  detector.addSample(100, 0, 0);  // smoothed 30 against the median of {0, 30}
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kNotTurning);
  detector.addSample(100, 0, 0);  // 51 against the median 30 of three
  EXPECT_EQ(detector.fTurnState, GXTurnDetector::kTurning);
}

TEST(GXTurnDetectorTest, ASecondDetectorContinuesFromTheSharedSmoothing) {
  // From a settled zero, a field of 30 ramps up and reads as a turn...
  settleSmoothing(0, 0, 0);
  GXTurnDetector first;
  first.configure(40);
  for (int i = 0; i < 12; ++i) first.addSample(30, 30, 30);
  EXPECT_EQ(first.fTurnState, GXTurnDetector::kTurning);
  for (int i = 0; i < 400; ++i) first.addSample(30, 30, 30);
  // ...while a new detector starts where the first one left the smoothing.
  GXTurnDetector second;
  second.configure(40);
  for (int i = 0; i < 12; ++i) second.addSample(30, 30, 30);
  EXPECT_EQ(second.fTurnState, GXTurnDetector::kNotTurning);
}

// A compass sample that is not a number (or infinite) would stay in the
// smoothing state shared by the process for good, and every later sample
// would read as no turn.
TEST(GXTurnDetectorTest, ANonFiniteSampleIsDropped) {
  const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (float value : bad) {
    SCOPED_TRACE(value);
    settleSmoothing(0, 0, 0);
    GXTurnDetector detector;
    detector.configure(40);
    detector.addSample(10, value, 10);
    for (int i = 0; i < 120; ++i) detector.addSample(40.f * std::cos(i * 0.2f), 40.f * std::sin(i * 0.2f), 10);
    EXPECT_EQ(detector.fTurnState, GXTurnDetector::kTurning);
    // Not counted either: the first test still comes with the twelfth good sample.
    settleSmoothing(20, -30, 40);
    GXTurnDetector steady;
    steady.configure(40);
    for (int i = 0; i < 11; ++i) steady.addSample(20, -30, 40);
    steady.addSample(value, value, value);
    EXPECT_EQ(steady.fTurnState, GXTurnDetector::kUndetermined);
    steady.addSample(20, -30, 40);
    EXPECT_EQ(steady.fTurnState, GXTurnDetector::kNotTurning);
  }
}

}  // namespace
