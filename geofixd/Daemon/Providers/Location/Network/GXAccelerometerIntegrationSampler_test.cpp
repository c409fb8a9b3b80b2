#include "geofixd/Daemon/Providers/Location/Network/GXAccelerometerIntegrationSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Sample = GXMotionTypeAcceleration;

Sample sample(float x, float y, float z) {
  Sample s;
  s.x = x;
  s.y = y;
  s.z = z;
  return s;
}

// The gesture notifier's configuration.
GXAccelerometerIntegrationSampler gestureSampler() { return GXAccelerometerIntegrationSampler(0.14, 0.1, 0.009, 0.04); }

TEST(GXAccelerometerIntegrationSampler, FirstSampleIsItsOwnLowPassAndIntegratesNothing) {
  auto sampler = gestureSampler();
  Sample out;
  // Within the shortest interval of the initial output time 0: no output.
  EXPECT_FALSE(sampler.update(sample(0.5f, -1.0f, 9.8f), 0.03, out));
  EXPECT_EQ(sampler.lowPassed()[0], 0.5);
  EXPECT_EQ(sampler.lowPassed()[1], -1.0);
  EXPECT_DOUBLE_EQ(sampler.lowPassed()[2], 9.8f);
  for (double v : sampler.integral()) EXPECT_EQ(v, 0);
  EXPECT_EQ(sampler.count(), 1);
  // The next one filters: 0.9 × 0.5 + 0.1 × 1.5.
  EXPECT_FALSE(sampler.update(sample(1.5f, -1.0f, 9.8f), 0.035, out));
  EXPECT_DOUBLE_EQ(sampler.lowPassed()[0], 0.6);
  EXPECT_DOUBLE_EQ(sampler.integral()[0], 0.005 * 0.9);
}

TEST(GXAccelerometerIntegrationSampler, QuietStreamGivesOneMeanPerMaxInterval) {
  auto sampler = gestureSampler();
  const double step = 1.0 / 64;  // exact in binary: 9 steps = 0.140625 s
  Sample out;
  std::vector<double> outputs;
  std::vector<float> means;
  double t = 1.0;
  ASSERT_TRUE(sampler.update(sample(0, 0, 1), t, out));  // more than maxInterval after time 0
  outputs.push_back(t);
  float sum = 0;
  int n = 0;
  for (int k = 1; k <= 45; ++k) {
    t = 1.0 + k * step;
    const float x = (k % 2 == 0) ? 0.001f : -0.001f;
    sum += x;
    ++n;
    if (sampler.update(sample(x, 0, 1), t, out)) {
      outputs.push_back(t);
      EXPECT_FLOAT_EQ(out.x, sum / static_cast<float>(n));
      EXPECT_FLOAT_EQ(out.z, 1.0f);
      sum = 0;
      n = 0;
    }
  }
  ASSERT_EQ(outputs.size(), 6u);
  for (size_t i = 1; i < outputs.size(); ++i) EXPECT_DOUBLE_EQ(outputs[i] - outputs[i - 1], 9 * step);
}

TEST(GXAccelerometerIntegrationSampler, NothingWithinMinIntervalHoweverLargeTheIntegral) {
  auto sampler = gestureSampler();
  Sample out;
  ASSERT_TRUE(sampler.update(sample(0, 0, 1), 1.0, out));
  EXPECT_FALSE(sampler.update(sample(50, -50, 50), 1.0 + 1.0 / 64, out));
  EXPECT_FALSE(sampler.update(sample(-50, 50, -50), 1.0 + 5.0 / 128, out));  // just under minInterval
  EXPECT_GT(std::abs(sampler.integral()[0]), 0.009);
  EXPECT_TRUE(sampler.update(sample(50, -50, 50), 1.0 + 6.0 / 128, out));
  EXPECT_FLOAT_EQ(out.x, 50.0f / 3);
  EXPECT_EQ(sampler.count(), 0);
  for (double v : sampler.integral()) EXPECT_EQ(v, 0);
}

TEST(GXAccelerometerIntegrationSampler, TimeZeroOrEarlierSkipsTheMinIntervalTest) {
  struct Case {
    double time;
    bool output;
  };
  for (const Case& c : std::vector<Case>{{0.0, true}, {-0.5, true}, {1.01, false}}) {
    auto sampler = gestureSampler();
    Sample out;
    ASSERT_TRUE(sampler.update(sample(0, 0, 1), 1.0, out));
    // A large step right after the output: only a non-positive stamp gets
    // past the shortest interval.
    EXPECT_EQ(sampler.update(sample(30, 0, 1), c.time, out), c.output) << c.time;
  }
  // Stamps of 0 alone never integrate anything: each counts as a first sample.
  auto sampler = gestureSampler();
  Sample out;
  for (int k = 0; k < 5; ++k) EXPECT_FALSE(sampler.update(sample(static_cast<float>(k * 10), 0, 0), 0.0, out));
  EXPECT_EQ(sampler.integral()[0], 0);
  EXPECT_EQ(sampler.count(), 5);
}

TEST(GXAccelerometerIntegrationSampler, SamplesWithoutATimeAreDropped) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    auto sampler = gestureSampler();
    Sample out;
    ASSERT_TRUE(sampler.update(sample(0, 0, 1), 1.0, out));
    EXPECT_FALSE(sampler.update(sample(9, 9, 9), bad, out));
    EXPECT_EQ(sampler.count(), 0);
    EXPECT_EQ(sampler.lastOutputTime(), 1.0);
    // The stream goes on as if the sample had not come.
    EXPECT_FALSE(sampler.update(sample(0, 0, 1), 1.1, out));
    EXPECT_TRUE(sampler.update(sample(0, 0, 1), 1.15, out));
    EXPECT_FLOAT_EQ(out.z, 1.0f);
    EXPECT_FLOAT_EQ(out.x, 0.0f);
  }
}

// A NaN or infinite axis would stay in its low-pass value for good, and that
// axis would never count as moving again: such a sample is dropped too.
TEST(GXAccelerometerIntegrationSampler, SamplesWithANonFiniteAxisAreDropped) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (size_t axis = 0; axis < 3; ++axis) {
    for (float bad : {kNaN, kInf, -kInf}) {
      SCOPED_TRACE(testing::Message() << "axis " << axis << " " << bad);
      const auto on = [axis](float value) {
        Sample s = sample(0, 0, 1);
        (axis == 0 ? s.x : axis == 1 ? s.y : s.z) += value;
        return s;
      };
      auto sampler = gestureSampler();
      Sample out;
      ASSERT_TRUE(sampler.update(sample(0, 0, 1), 1.0, out));
      EXPECT_FALSE(sampler.update(on(bad), 1.01, out));
      EXPECT_EQ(sampler.count(), 0);
      for (double v : sampler.lowPassed()) EXPECT_TRUE(std::isfinite(v));
      // The axis still sees motion: a jolt past the shortest interval gives
      // a mean sample before the longest interval is up.
      EXPECT_TRUE(sampler.update(on(5), 1.05, out));
      EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
    }
  }
}

}  // namespace
