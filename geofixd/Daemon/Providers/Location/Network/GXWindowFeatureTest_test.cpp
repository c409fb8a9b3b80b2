/*
 * Checks the crossing rate and the pattern decision on full and partly filled windows whose sign
 * changes can be counted by hand.
 */
#include "geofixd/Daemon/Providers/Location/Network/GXWindowFeatureTest.h"

#include <gtest/gtest.h>

namespace {

GXFeatureWindow filled(float (*sample)(int)) {
  GXFeatureWindow w;
  for (int i = 0; i < 256; ++i) w.push(sample(i));
  return w;
}

TEST(GXWindowFeatureTest, MeanCrossingRate) {
  GXFeatureWindow alternating = filled([](int i) { return i % 2 == 0 ? 1.f : -1.f; });
  EXPECT_EQ(meanCrossingRate(alternating), 255.f / 256.f);
  GXFeatureWindow constant = filled([](int) { return 3.f; });
  EXPECT_EQ(meanCrossingRate(constant), 0.f);
  GXFeatureWindow step = filled([](int i) { return i < 128 ? 0.f : 1.f; });
  // The mean is 0.5, so the only change of side is at index 128.
  EXPECT_EQ(meanCrossingRate(step), 1.f / 256.f);

  // A dirty window's mean is brought up to date first.
  GXFeatureWindow w = filled([](int i) { return i < 200 ? 0.f : 10.f; });
  // Leaves a computed mean of about 2.19 behind. Against that stale value all the new samples
  // would lie above the mean and the rate would be 0.
  w.updateStatistics();
  for (int i = 0; i < 256; ++i) w.push(i % 4 < 2 ? 100.f : 102.f);  // mean now 101
  EXPECT_TRUE(w.isDirty());
  // The side changes at indices 2, 4 and so on up to 254, which makes 127 changes.
  EXPECT_EQ(meanCrossingRate(w), 127.f / 256.f);
  EXPECT_FALSE(w.isDirty());
  EXPECT_EQ(w.mean(), 101.f);
}

TEST(GXWindowFeatureTest, LevelRateAndMeanAbsoluteValue) {
  // Crossing windows of a chosen rate: a sign change every `period` samples.
  const auto crossingWith = [](int period) {
    GXFeatureWindow w;
    // Equal numbers of 1 and -1 put the mean at 0. Period 16 gives 16 runs and so 15 changes.
    for (int i = 0; i < 256; ++i) w.push((i / period) % 2 == 0 ? 1.f : -1.f);
    return w;
  };
  const auto valuesOf = [](float v, int n) {
    GXFeatureWindow w;
    // Alternating signs cancel in a plain mean, so the large-value cases pass only if absolute
    // values are summed.
    for (int i = 0; i < n; ++i) w.push(i % 2 == 0 ? v : -v);
    return w;
  };
  struct Case {
    const char* name;
    int period;  // rate (256 / period - 1) / 256 roughly
    float value;
    int count;
    float level;
    bool expected;
  } cases[] = {
      {"level 0, slow crossings, large values", 16, 0.5f, 256, 0, true},     // rate 15/256
      {"level 0, fast crossings", 4, 0.5f, 256, 0, false},                    // rate 63/256 > 0.150391
      {"level 0, small values", 16, 0.4f, 256, 0, false},
      {"level 0, missing samples count as 0", 16, 0.5f, 200, 0, false},       // 100/256
      {"low level, rate below 0.2559, tiny values", 4, 0.f, 256, -0.7f, true},
      {"low level, rate too high", 2, 1.f, 256, -0.7f, false},                // 127/256
      {"level at the low bound takes the second rule", 16, 0.5f, 256, -0.598817f, true},
      {"level at the high bound", 16, 0.5f, 256, 0.238883f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case and not const, since the test may update its statistics.
    GXFeatureWindow crossing = crossingWith(c.period);
    const GXFeatureWindow values = valuesOf(c.value, c.count);
    EXPECT_EQ(windowFeatureTest(values, crossing, c.level), c.expected);
  }
}

}  // namespace
