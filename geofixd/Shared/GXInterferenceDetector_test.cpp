#include "geofixd/Shared/GXInterferenceDetector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

GXInterferenceDetector make(float sampleRate, float checkRate, float threshold, uint32_t blockSize,
                            uint32_t meanWindow, uint32_t persistence, bool fillBaseline) {
  const float tolerance = 0.75f;
  return GXInterferenceDetector(sampleRate, checkRate, threshold, blockSize, meanWindow, persistence, tolerance,
                                fillBaseline);
}

// Numbers (1-based) of the samples whose update answered true.
std::vector<int> detections(GXInterferenceDetector& d, const std::vector<float>& samples) {
  std::vector<int> hits;
  for (size_t i = 0; i < samples.size(); ++i)
    if (d.update(samples[i])) hits.push_back(static_cast<int>(i + 1));
  return hits;
}

// 99, 101, 99, ...: block means 100, the last sample of each block 1 away.
std::vector<float> alternating(int n, float low = 99, float high = 101) {
  std::vector<float> s;
  for (int i = 0; i < n; ++i) s.push_back(i % 2 == 0 ? low : high);
  return s;
}

TEST(GXInterferenceDetectorTest, DefaultDetectorIsAllZero) {
  GXInterferenceDetector d;
  EXPECT_EQ(d.getThreshold(), 0.0f);
  EXPECT_EQ(d.getCurrentMean(), 0.0f);
  EXPECT_EQ(d.getBaselineMean(), 0.0f);
  EXPECT_TRUE(d.isBaselineFull());  // window 0
  EXPECT_FALSE(d.update(5.0f));     // block size 0: no block completes
  EXPECT_FALSE(d.check());
}

TEST(GXInterferenceDetectorTest, TestsRunOnCompletedBlocksAtTheCheckPeriod) {
  struct Case {
    const char* name;
    float sampleRate, checkRate;
    uint32_t blockSize, persistence;
    int count;
    std::vector<int> hits;
  };
  const std::vector<Case> cases = {
      // Without a baseline fill the block means (100) are compared with 0.
      {"every tenth", 10, 10, 10, 0, 40, {10, 20, 30, 40}},
      {"check period 2 on blocks of 5", 20, 10, 5, 0, 30, {10, 20, 30}},
      {"persistence 30 / 10: from the fourth test on", 10, 10, 10, 30, 60, {40, 50, 60}},
      {"persistence below one block: limit 0", 10, 10, 10, 9, 20, {10, 20}},
      {"check rate above sample rate: period 0, never", 10, 20, 10, 0, 40, {}},
      {"block size 0: no block ever completes", 10, 10, 0, 0, 40, {}},
  };
  for (const Case& c : cases) {
    GXInterferenceDetector d = make(c.sampleRate, c.checkRate, 1.0f, c.blockSize, 10, c.persistence, false);
    EXPECT_EQ(detections(d, alternating(c.count)), c.hits) << c.name;
    EXPECT_EQ(d.getBaselineMean(), 0.0f) << c.name;
    EXPECT_FALSE(d.isBaselineFull()) << c.name;  // window 1, never filled
  }
}

TEST(GXInterferenceDetectorTest, NoVariationNeverReportsHoweverFarTheMean) {
  GXInterferenceDetector d = make(10, 10, 1.0f, 10, 10, 0, false);
  EXPECT_TRUE(detections(d, std::vector<float>(100, 500.0f)).empty());
  EXPECT_EQ(d.getCurrentMean(), 500.0f);
}

TEST(GXInterferenceDetectorTest, BaselineFillsFromTheFirstQuarterSecond) {
  // round(10 * 0.25) = 3 (half away from zero).
  GXInterferenceDetector d = make(10, 10, 1.0f, 10, 10, 0, true);
  for (float v : {2.0f, 4.0f, 6.0f}) d.update(v);
  EXPECT_TRUE(d.isBaselineFull());
  d.update(1000.0f);
  EXPECT_EQ(d.getBaselineMean(), 4.0f);
  // round(2 * 0.25) = 1 for a slow sampler.
  GXInterferenceDetector slow = make(2, 2, 1.0f, 10, 10, 0, true);
  slow.update(7.0f);
  slow.update(9.0f);
  EXPECT_EQ(slow.getBaselineMean(), 7.0f);
}

TEST(GXInterferenceDetectorTest, BalanceRisesAndFallsWithTheTests) {
  // Baseline 100 (from the first 3 samples); limit 20 / 10 = 2.
  GXInterferenceDetector d = make(10, 10, 5.0f, 10, 1, 20, true);
  std::vector<float> samples = alternating(30);         // near the baseline: nothing
  const std::vector<float> far = alternating(40, 149, 151);  // block means 150
  samples.insert(samples.end(), far.begin(), far.end());
  const std::vector<float> back = alternating(40);
  samples.insert(samples.end(), back.begin(), back.end());
  // Far tests at 40, 50, 60, 70 raise the balance to 1, 2, 3, 4 (> 2 from the
  // third); back near the baseline it falls to 3 (still > 2), 2, 1, 0.
  EXPECT_EQ(detections(d, samples), (std::vector<int>{60, 70, 80}));
  EXPECT_EQ(d.getBaselineMean(), 99.666664f);
}

TEST(GXInterferenceDetectorTest, ResetKeepsOrDropsTheBaseline) {
  GXInterferenceDetector d = make(8, 8, 1.0f, 10, 10, 0, true);  // baseline window 2
  for (float v : {4.0f, 6.0f, 50.0f}) d.update(v);
  EXPECT_EQ(d.getBaselineMean(), 5.0f);
  d.reset(true);
  EXPECT_TRUE(d.isBaselineFull());
  EXPECT_EQ(d.getBaselineMean(), 5.0f);
  EXPECT_EQ(d.getCurrentMean(), 0.0f);
  d.update(99.0f);  // a full baseline takes no more
  EXPECT_EQ(d.getBaselineMean(), 5.0f);

  d.reset(false);
  EXPECT_FALSE(d.isBaselineFull());
  EXPECT_EQ(d.getBaselineMean(), 0.0f);
  d.update(20.0f);  // fills again from the new samples
  d.update(30.0f);
  EXPECT_EQ(d.getBaselineMean(), 25.0f);
}

TEST(GXInterferenceDetectorTest, ResetRestartsTheBlockCount) {
  GXInterferenceDetector d = make(10, 10, 1.0f, 10, 10, 0, false);
  EXPECT_EQ(detections(d, alternating(5)), std::vector<int>{});
  d.reset(false);
  EXPECT_EQ(detections(d, alternating(20)), (std::vector<int>{10, 20}));
}

TEST(GXInterferenceDetectorTest, CompassSettings) {
  // Magnitude detector as the compass builds it at 50 Hz: baseline 13 samples
  // (12.5 rounded up), limit 200 / 10 = 20.
  GXInterferenceDetector d = make(50, 50, 15.0f, 10, 10, 200, true);
  std::vector<float> samples = alternating(13, 40, 40);
  const std::vector<float> disturbed = alternating(400, 79, 81);
  samples.insert(samples.end(), disturbed.begin(), disturbed.end());
  const std::vector<int> hits = detections(d, samples);
  ASSERT_FALSE(hits.empty());
  // Blocks end at 10, 20, ... with means 40, 67.9, 80, ...: the mean of the
  // block means first lies more than 15 from 40 at sample 30, and the 21st
  // such test (balance 21 > 20) is at sample 230.
  EXPECT_EQ(hits.front(), 230);
  EXPECT_EQ(d.getThreshold(), 15.0f);
  EXPECT_EQ(d.getSecondaryTolerance(), 0.75f);
}

}  // namespace
