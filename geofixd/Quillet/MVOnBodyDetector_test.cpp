#include "geofixd/Quillet/MVOnBodyDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geofixd/Quillet/MVAccelerometerProcessor.h"
#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"

namespace {

using GXOnBodyNotifier_Type::Params;

float logistic(double z) { return float(std::exp(z) / (std::exp(z) + 1)); }

// Hands the detector a window whose band powers are `low` and `high`.
void window(MVOnBodyDetector& d, float low, float high, float tiltSwing = 0.f) {
  MVAccelWindow w;
  for (int i = 0; i < 256; ++i) {
    w.x.push(0.3f + (i % 2 ? tiltSwing : -tiltSwing));
    w.y.push(0.f);
    w.z.push(-1.f);
  }
  float none[128] = {}, sum[128] = {};
  sum[1] = low / 0.125f;     // low band 1..25
  sum[100] = high / 0.125f;  // high band from 26 or 77 to 127
  d.processSamples(w, none, none, none, sum);
}

MVOnBodyDetector::Result decide(MVOnBodyDetector& d, float low, float high = 0.f, float tiltSwing = 0.f) {
  window(d, low, high, tiltSwing);
  return d.processSample();
}

TEST(MVOnBodyDetectorOdds, LogisticAndOutrightAnswers) {
  MVOnBodyDetector d;
  const Params set1 = Params::forParameterSet(1);
  d.setParameters(set1);
  const double H = 100 * 0.002;
  EXPECT_NEAR(d.computeOdds(0.004f, 0.002f),
              logistic(set1.theta0 + set1.theta1 * 0.4 + set1.theta2 * H + set1.theta4 * 0.16), 1e-6);
  EXPECT_EQ(d.computeOdds(0.4f, 50.f), 1.f);  // L = 40 > 31.6, whatever the high band
  d.reset();
  for (int i = 0; i < 4; ++i) decide(d, 0.4f, 50.f);
  EXPECT_EQ(decide(d, 0.4f, 50.f).status, 1);

  d.setParameters(Params::forParameterSet(2));  // maximum high power 0.08, not in 6..9
  EXPECT_LT(d.computeOdds(0.1f, 20.f), 1.f);
  d.setParameters(Params::forParameterSet(6));
  EXPECT_EQ(d.computeOdds(0.01f, 10.01f), 1.f);  // H = 1001 > 1000
  EXPECT_LT(d.computeOdds(0.01f, 9.99f), 1.f);
  Params floor = Params::forParameterSet(4);  // minimum low power 0.021
  d.setParameters(floor);
  EXPECT_EQ(d.computeOdds(0.02f, 0.f), 0.f);
}

TEST(MVOnBodyDetectorVotes, FillingThenVoting) {
  MVOnBodyDetector d;
  EXPECT_EQ(decide(d, 1.f).status, 3);  // unconfigured
  EXPECT_EQ(decide(d, 1.f).confidence, 0);

  // Hysteresis, 8 votes (set 2): one on-body vote among eight keeps status 1;
  // the flag only while that vote is the newest.
  d.setParameters(Params::forParameterSet(2));
  d.reset();
  EXPECT_EQ(d.decisionCapacity(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(decide(d, 0.f).status, 3) << i;
  EXPECT_EQ(decide(d, 0.f).status, 0);
  const MVOnBodyDetector::Result on = decide(d, 1.f);
  EXPECT_EQ(on.status, 1);
  EXPECT_EQ(on.confidence, 1);
  for (int i = 0; i < 7; ++i) {
    const MVOnBodyDetector::Result r = decide(d, 0.f);
    EXPECT_EQ(r.status, 1) << i;
    EXPECT_EQ(r.confidence, 0) << i;
    EXPECT_EQ(r.packed(), 1u);
  }
  EXPECT_EQ(decide(d, 0.f).status, 0);  // the on-body vote has left

  // Majority, 6 votes (set 6): three of six on-body give 1, two give 0.
  d.setParameters(Params::forParameterSet(6));
  d.reset();
  for (int i = 0; i < 6; ++i) decide(d, 0.f);
  for (int i = 0; i < 2; ++i) decide(d, 1.f);
  EXPECT_EQ(decide(d, 0.f).status, 0);
  const MVOnBodyDetector::Result three = decide(d, 1.f);
  EXPECT_EQ(three.status, 1);
  EXPECT_EQ(three.packed(), (uint64_t(1) << 32) | 1u);
}

TEST(MVOnBodyDetectorVotes, CapacityAndUnconfigured) {
  MVOnBodyDetector d;
  Params p = Params::forParameterSet(8);  // median size 12
  d.setParameters(p);
  EXPECT_EQ(d.decisionCapacity(), 12u);
  p.medianFilterSize = 6;
  d.setParameters(p);
  EXPECT_EQ(d.decisionCapacity(), 6u);
  p.medianFilterSize = 12;
  d.setParameters(p);
  EXPECT_EQ(d.decisionCapacity(), 6u);

  Params none = Params::forParameterSet(1);
  none.parameterSet = 0;
  d.setParameters(none);
  d.reset();
  for (int i = 0; i < 20; ++i) {
    const MVOnBodyDetector::Result r = decide(d, 1.f);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.confidence, 0);
  }
}

TEST(MVOnBodyDetectorVotes, TiltOverride) {
  MVOnBodyDetector d;
  d.setParameters(Params::forParameterSet(8));  // threshold 0.51, 12 votes
  d.reset();
  decide(d, 1.f, 0.f, 0.2f);
  // The x axis swings between elevations atan(0.1) and atan(0.5).
  const double a = std::atan(0.1), b = std::atan(0.5), m = (a + b) / 2;
  EXPECT_NEAR(d.angleMetric(), std::fabs(b - a) / 2 / m, 1e-4);
  for (int i = 0; i < 11; ++i) decide(d, 1.f, 0.f, 0.2f);
  const MVOnBodyDetector::Result overridden = decide(d, 1.f, 0.f, 0.2f);
  EXPECT_EQ(overridden.status, 0);
  EXPECT_EQ(overridden.confidence, 1);
  // Steady tilt has a metric of 0; the override follows the mean of the last
  // twelve metrics, so the swinging ones fade out one by one.
  const float swinging = d.angleMetric();
  for (int k = 1; k <= 12; ++k)
    EXPECT_EQ(decide(d, 1.f).status, float(12 - k) * swinging / 12 > 0.51f ? 0 : 1) << k;

  MVOnBodyDetector flat;
  flat.setParameters(Params::forParameterSet(8));
  MVAccelWindow level;
  for (int i = 0; i < 256; ++i) {
    level.x.push(0.f);
    level.y.push(0.f);
    level.z.push(-1.f);
  }
  float none[128] = {};
  flat.processSamples(level, none, none, none, none);
  EXPECT_EQ(flat.angleMetric(), 0.f);  // a mean tilt of 0 gives 0, not a division by 0
}

// Windows of a generated recording through the accelerometer processor, as
// the on-body notifier drives them.
std::vector<MVOnBodyDetector::Result> run(const std::string& model, int seconds) {
  const auto samples = mvtest::generatedAccelerometer(model, seconds, 11);
  MVAccelWindow window;
  MVAccelerometerProcessor processor(&window);
  MVOnBodyDetector detector;
  processor.addConsumer(&detector);
  detector.setParameters(Params::forParameterSet(1));
  detector.reset();
  std::vector<MVOnBodyDetector::Result> results;
  for (size_t first = 0; first + 256 <= samples.size(); first += 256) {
    mvtest::fill(window, samples, first);
    processor.computeFrequencyFeatures();
    results.push_back(detector.processSample());
  }
  return results;
}

TEST(MVOnBodyDetectorRecordings, WalkRestAndShortWindows) {
  const auto walk = run("walking", 30);
  ASSERT_EQ(walk.size(), 11u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(walk[i].status, 3) << i;
  for (size_t i = 3; i < walk.size(); ++i) {
    EXPECT_EQ(walk[i].status, 1) << i;
    EXPECT_EQ(walk[i].confidence, 1) << i;
  }
  const auto rest = run("rest", 30);
  for (size_t i = 3; i < rest.size(); ++i) {
    EXPECT_EQ(rest[i].status, 0) << i;
    EXPECT_EQ(rest[i].confidence, 1) << i;
  }
  const auto brief = run("walking", 6);
  ASSERT_EQ(brief.size(), 2u);
  for (const auto& r : brief) EXPECT_EQ(r.status, 3);
}

}  // namespace
