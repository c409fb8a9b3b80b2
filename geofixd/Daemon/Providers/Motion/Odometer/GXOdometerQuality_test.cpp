/*
 * Checks the grading at two levels: binOf, pickIndicator and cdfCalculator with hand-worked
 * values, and classifySamples with whole batches. Two helpers serve the latter: one makes samples
 * shaped like a trained table, the other recomputes the squared distances without the classifier's
 * code.
 */
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Samples whose distribution follows a trained table: (cdf[i] - cdf[i-1]) per
// cent of n fall in bin i, each at the bin's centre.
std::vector<double> samplesFollowing(const std::vector<double>& cdf, int n) {
  std::vector<double> out;
  double previous = 0;
  for (size_t i = 0; i < cdf.size(); ++i) {
    // For table 1 and n = 10000, bin 2 gets lround(1902.51) = 1903 samples. Each bin is rounded on
    // its own, so the total can differ a little from n.
    int count = static_cast<int>(std::lround((cdf[i] - previous) * n / 100.0));
    previous = cdf[i];
    // Centres keep clear of the bin edges, where the slightly larger divisor moves a value down:
    // 0.25 is in bin 2 either way, but 0.3 would land there too.
    for (int k = 0; k < count; ++k) out.push_back((i + 0.5) * 0.1);
  }
  return out;
}

// The squared distances of a summed histogram to the three tables, computed
// here independently of the classifier.
std::vector<double> distances(const std::vector<uint32_t>& hist) {
  double n = 0;
  for (uint32_t c : hist) n += c;
  std::vector<double> err(4, 0.0);
  for (int t = 1; t <= 3; ++t) {
    const auto& table = GXOdometerQuality::trainedCdf(t);
    double running = 0;
    for (size_t i = 0; i < hist.size(); ++i) {
      running += hist[i];
      // Multiplies in another order than cdfCalculator, so the last digits may differ; the test
      // compares the picked indicator, not these sums.
      double d = running * 100.0 / n - table[i];
      err[t] += d * d;
    }
  }
  return err;
}

TEST(GXOdometerQuality, StartsWithoutAGrade) {
  GXOdometerQuality q;
  EXPECT_EQ(q.indicator, 0);
  EXPECT_EQ(q.histogram, std::vector<uint32_t>(31, 0));
  EXPECT_TRUE(q.history.empty());
  EXPECT_TRUE(q.samples.empty());
}

TEST(GXOdometerQuality, BinsDivideByTheSinglePrecisionTenth) {
  struct Case { double value; int bin; };
  // The single-precision tenth is about 0.1000000015, so 0.3 divides to just under 3 and lands in
  // bin 2, while 0.100000002 just passes 1.
  const Case cases[] = {{0.1, 0}, {0.05, 0}, {0.3, 2}, {0.35, 3}, {1.0, 9}, {3.0, 29},
                        {3.1, 30}, {4999, 30}, {0.100000002, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(GXOdometerQuality::binOf(c.value), c.bin) << c.value;
    GXOdometerQuality q;
    q.classifySamples({c.value});
    ASSERT_EQ(q.history.size(), 1u) << c.value;
    EXPECT_EQ(q.history.front()[c.bin], 1u) << c.value;
    EXPECT_EQ(q.histogram[c.bin], 1u) << c.value;
  }
  // Needs a direct call, because classifySamples drops negative values before binning.
  EXPECT_EQ(GXOdometerQuality::binOf(-1), 0);
}

TEST(GXOdometerQuality, ABatchWithoutUsableValuesForgetsEverything) {
  const std::vector<std::vector<double>> batches = {{}, {0.0}, {-0.5, 0.0}, {5000}, {5000, 7000, -1}};
  for (const auto& batch : batches) {
    GXOdometerQuality q;
    q.classifySamples({0.25, 0.35, 0.45});
    // Without a grade first, the 0 expected below would prove nothing.
    ASSERT_NE(q.indicator, 0);
    q.classifySamples(batch);
    EXPECT_EQ(q.indicator, 0);
    EXPECT_TRUE(q.history.empty());
    EXPECT_EQ(q.histogram, std::vector<uint32_t>(31, 0));
  }
  // Unusable values are dropped from a batch that has usable ones.
  GXOdometerQuality q;
  q.classifySamples({0.0, 0.25, 5000, -2, 0.45});
  EXPECT_EQ(q.samples, (std::vector<double>{0.25, 0.45}));
}

TEST(GXOdometerQuality, TheEleventhBatchPushesOutTheOldest) {
  GXOdometerQuality q;
  q.classifySamples({0.55});  // bin 5, the oldest
  // One batch plus nine fills the ten places, so the next call is the first to evict.
  for (int i = 0; i < 9; ++i) q.classifySamples({0.25});
  ASSERT_EQ(q.history.size(), 10u);
  EXPECT_EQ(q.histogram[5], 1u);
  q.classifySamples({0.45});
  EXPECT_EQ(q.history.size(), 10u);
  EXPECT_EQ(q.histogram[5], 0u);
  EXPECT_EQ(q.histogram[2], 9u);
  EXPECT_EQ(q.histogram[4], 1u);
  EXPECT_EQ(q.history.front()[4], 1u);
}

TEST(GXOdometerQuality, TieBreaksFavourThePoorerGrade) {
  EXPECT_EQ(GXOdometerQuality::kFirstTieFactor, std::nextafter(0.93, 0.0));
  EXPECT_EQ(GXOdometerQuality::kFirstTieFactor * 10, 9.299999999999999);
  struct Case { double e1, e2, e3; int indicator; };
  // The row 10, 20, 10 stays at 1 because the first rule compares 10 with 0.93 x 20 = 18.6 and
  // never looks at the third distance.
  const Case cases[] = {
      {9.3, 10, 100, 2},   // 9.3 >= 9.299999999999999
      {9.2, 10, 100, 1},
      {20, 9.8, 10, 3},    // 9.8 >= 0.98 x 10
      {20, 9.7, 10, 2},
      {5, 5, 5, 2},        // equal: 1 wins, then the first rule; the rules never chain
      {10, 20, 10, 1},     // equal 1 and 3: the lower number wins
      {30, 10, 10, 3},     // equal 2 and 3: 2 wins, then the second rule
      {30, 20, 1, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GXOdometerQuality::pickIndicator(c.e1, c.e2, c.e3), c.indicator)
        << c.e1 << " " << c.e2 << " " << c.e3;
}

TEST(GXOdometerQuality, GradesByTheSquaredDistanceOfTheSummedHistory) {
  for (int t = 1; t <= 3; ++t) {
    GXOdometerQuality q;
    q.classifySamples(samplesFollowing(GXOdometerQuality::trainedCdf(t), 10000));
    EXPECT_EQ(q.indicator, t);
  }
  // Batches of each grade in turn: the grade follows the whole history.
  GXOdometerQuality q;
  // Fourteen rounds overrun the history of ten, so the last four also exercise eviction. The sizes
  // grow from 100 to 581, so the batches weigh differently.
  for (int round = 0; round < 14; ++round) {
    int t = 1 + round % 3;
    q.classifySamples(samplesFollowing(GXOdometerQuality::trainedCdf(t), 100 + 37 * round));
    std::vector<uint32_t> sum(31, 0);
    for (const auto& h : q.history)
      for (int i = 0; i < 31; ++i) sum[i] += h[i];
    EXPECT_EQ(q.histogram, sum);
    const auto err = distances(sum);
    EXPECT_EQ(q.indicator, GXOdometerQuality::pickIndicator(err[1], err[2], err[3])) << round;
  }
}

TEST(GXOdometerQuality, TheCdfNeedsSamples) {
  GXOdometerQuality q;
  std::vector<double> cdf;
  EXPECT_FALSE(q.cdfCalculator({1, 2}, 0.5, cdf));
  EXPECT_FALSE(q.cdfCalculator({}, 3, cdf));
  // 100 / 4 is exact in binary, so the percentages can be compared exactly.
  ASSERT_TRUE(q.cdfCalculator({1, 0, 3}, 4, cdf));
  EXPECT_EQ(cdf, (std::vector<double>{25, 25, 100}));
}

}  // namespace
