#include "geofixd/Quillet/MVDropDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"

namespace {

constexpr uint32_t kInterval = 10000;  // 100 samples per second

// Five samples at rest, then five of free fall: the fifth leaves idle with a
// falling time of 0.
void startFalling(MVDropDetector& d) {
  for (int i = 0; i < 5; ++i) d.update(0.f, 0.f, -1.f, kInterval);
  ASSERT_EQ(d.state(), MVDropDetector::kIdle);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(d.update(0.f, 0.f, 0.f, kInterval), 0u);
  ASSERT_EQ(d.state(), MVDropDetector::kFalling);
  ASSERT_EQ(d.fallingTime(), 0u);
}

// Runs a recording through a detector; the first non-zero result and its sample.
struct Found {
  uint32_t us = 0;
  size_t index = 0;
};
Found firstDrop(const std::vector<mvtest::AccelSample>& samples) {
  MVDropDetector d;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (const uint32_t us = d.update(samples[i].x, samples[i].y, samples[i].z, kInterval)) return {us, i};
  }
  return {};
}

TEST(MVDropDetectorTest, GeneratedDropOntoATableReportsItsFallingTime) {
  const auto drop = mvtest::generatedAccelerometer("drop", 3, 5);
  const Found found = firstDrop(drop);
  // The generator's free fall starts at 1.0 s and hits the table at 1.3 s; the
  // five-sample spread reads free fall from the fifth sample of the fall on.
  const size_t fallStart = 100, impact = 130;
  EXPECT_EQ(found.index, impact);
  EXPECT_NEAR(static_cast<double>(found.us), static_cast<double>((impact - (fallStart + 4)) * kInterval), kInterval);
}

TEST(MVDropDetectorTest, WalkingAndSettingDownGentlyReportNone) {
  for (const char* model : {"walking", "set-down", "running", "fall"}) {
    const Found found = firstDrop(mvtest::generatedAccelerometer(model, 20, 3));
    EXPECT_EQ(found.us, 0u) << model << " at " << found.index;
  }
}

TEST(MVDropDetectorTest, FreeFallNeedsASpreadBelowSevenTenths) {
  struct Case {
    float magnitude;
    int32_t state;
  };
  for (const Case& c : {Case{0.69f, MVDropDetector::kFalling}, Case{0.7f, MVDropDetector::kIdle},
                        Case{1.f, MVDropDetector::kIdle}}) {
    MVDropDetector d;
    for (int i = 0; i < 5; ++i) d.update(0.f, 0.f, -c.magnitude, kInterval);
    EXPECT_EQ(d.state(), c.state) << c.magnitude;
  }
}

// After five samples of 0 g, an impact of v g spreads to 3 v (mean v/5, deviation 0.4 v).
TEST(MVDropDetectorTest, LandingNeedsAnImpactAbove25AndAFallShorterThan503ms) {
  struct Case {
    uint32_t fallUs;  // falling time before the impact sample
    uint32_t impactInterval;
    float impact;
    uint32_t result;
    int32_t state;
  };
  const Case cases[] = {
      {250000, kInterval, 8.4f, 260000, MVDropDetector::kLanded},   // spread 25.2
      {250000, kInterval, 8.3f, 0, MVDropDetector::kFalling},       // spread 24.9
      {493000, 9999, 8.4f, 502999, MVDropDetector::kLanded},
      {493000, 10000, 8.4f, 0, MVDropDetector::kFalling},           // 503000 is too long
  };
  for (const Case& c : cases) {
    MVDropDetector d;
    startFalling(d);
    for (uint32_t t = 0; t < c.fallUs; t += 1000) EXPECT_EQ(d.update(0.f, 0.f, 0.f, 1000), 0u);
    EXPECT_EQ(d.update(0.f, 0.f, -c.impact, c.impactInterval), c.result) << c.fallUs << " " << c.impact;
    EXPECT_EQ(d.state(), c.state);
  }
}

TEST(MVDropDetectorTest, FallingGivesUpPastThreeSecondsAndLandingLastsTenMinutes) {
  MVDropDetector d;
  startFalling(d);
  d.update(0.f, 0.f, 0.f, 3000000);
  EXPECT_EQ(d.state(), MVDropDetector::kFalling);  // exactly 3 s still falls
  EXPECT_EQ(d.update(0.f, 0.f, 0.f, 1), 0u);
  EXPECT_EQ(d.state(), MVDropDetector::kIdle);
  EXPECT_EQ(d.fallingTime(), 0u);

  startFalling(d);
  ASSERT_EQ(d.update(0.f, 0.f, -9.f, 100000), 100000u);
  ASSERT_EQ(d.state(), MVDropDetector::kLanded);
  // Landed, the falling time is answered until the owner clears it.
  EXPECT_EQ(d.update(0.f, 0.f, -1.f, 99999999), 100000u);
  d.clearFallingTime();
  EXPECT_EQ(d.update(0.f, 0.f, -1.f, 500000000), 0u);  // landed for 599999999 µs
  EXPECT_EQ(d.state(), MVDropDetector::kLanded);
  d.update(0.f, 0.f, -1.f, 1);
  EXPECT_EQ(d.state(), MVDropDetector::kIdle);
  EXPECT_EQ(d.landedTime(), 600000000u);
}

TEST(MVDropDetectorTest, NonFiniteSamplesAreSkippedButTheirTimeCounts) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  MVDropDetector d;
  startFalling(d);
  EXPECT_EQ(d.update(nan, 0.f, 0.f, 50000), 0u);
  EXPECT_EQ(d.update(0.f, inf, 0.f, 50000), 0u);
  EXPECT_EQ(d.state(), MVDropDetector::kFalling);
  EXPECT_EQ(d.fallingTime(), 0u);
  EXPECT_EQ(d.update(0.f, 0.f, -9.f, 10000), 110000u);
  EXPECT_TRUE(std::isfinite(d.spread()));
  d.reset();
  EXPECT_EQ(d.state(), MVDropDetector::kIdle);
  EXPECT_EQ(d.fallingTime(), 0u);
}

}  // namespace
