/*
 * Feeds short sample lists to the sliding-window statistics and compares the held samples, sums
 * and derived figures with values worked out by hand. Small whole numbers have exact sums and
 * squares even in float, so the comparisons use plain equality without a tolerance. Further tests
 * cover float rounding, non-finite samples, integer wrap-around and resets, then the three-axis
 * wrapper, and last a fixture that looks for the assertion's record in a log file.
 */
#include "geofixd/Shared/GXRunningBufferStats.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "geofixd/Shared/GXRunningVector3d.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"

namespace {

// One input list and the state expected after its last sample. The figures are doubles so that one
// table serves both float and double; expectWindow casts them to T.
struct WindowCase {
  uint64_t window;
  std::vector<double> input;
  std::vector<double> held;
  double sum, sumOfSquares, mean, variance;
};

template <typename T>
void expectWindow(const WindowCase& c) {
  GXRunningBufferStats<T> stats(c.window);
  for (double v : c.input) stats.addSample(static_cast<T>(v));
  // Widening float to double is exact, so the held samples can be compared with the table
  // directly.
  std::vector<double> held(stats.getSamples().begin(), stats.getSamples().end());
  EXPECT_EQ(held, c.held);
  EXPECT_EQ(stats.size(), c.held.size());
  // For window 0 this expects true, as zero held samples already reach the limit.
  EXPECT_EQ(stats.isFull(), c.held.size() >= c.window);
  EXPECT_EQ(stats.getSum(), static_cast<T>(c.sum));
  EXPECT_EQ(stats.getSumOfSquares(), static_cast<T>(c.sumOfSquares));
  EXPECT_EQ(stats.getMean(), static_cast<T>(c.mean));
  EXPECT_EQ(stats.getVariance(), static_cast<T>(c.variance));
  EXPECT_EQ(stats.getStandardDeviation(), std::sqrt(static_cast<T>(c.variance)));
}

TEST(GXRunningBufferStatsTest, SlidingWindowSumsMeanAndVariance) {
  // In the fourth row the 7 is evicted: the sum goes 11 - 7 + 5 = 9, the squares 59 - 49 + 25 =
  // 35, and the variance is (3 * 35 - 81) / 6 = 4.
  const std::vector<WindowCase> cases = {
      {3, {1, 2, 3, 4}, {2, 3, 4}, 9, 29, 3, 1},           // (3*29 - 81) / 6
      {3, {5}, {5}, 5, 25, 5, 0},                          // one sample: no variance
      {0, {1, 2, 3}, {}, 0, 0, 0, 0},                      // every add evicted at once
      {3, {7, 1, 3, 5}, {1, 3, 5}, 9, 35, 3, 4},
      {5, {-1, 1}, {-1, 1}, 0, 2, 0, 2},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    expectWindow<float>(cases[i]);
    expectWindow<double>(cases[i]);
  }
}

TEST(GXRunningBufferStatsTest, SumsAreIncrementalNotRecomputed) {
  // 1e8 + 1 is 1e8 in float; evicting 1e8 leaves 0 and the 1 is lost for
  // good, as the running sums accept.
  GXRunningBufferStats<float> stats(2);
  for (float v : {1e8f, 1.0f, 2.0f}) stats.addSample(v);
  EXPECT_EQ(stats.getSum(), 2.0f);
  // The held samples 1 and 2 average 1.5; the result is 2 / 2 because the sum has lost the 1. A
  // recomputed sum would give 3 and fail here.
  EXPECT_EQ(stats.getMean(), 1.0f);
}

// A NaN or infinite sample, or sums that overflow, count while in the window
// and no longer once it has left.
TEST(GXRunningBufferStatsTest, ANonFiniteSampleCountsOnlyWhileInTheWindow) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  // Both samples of the last list are finite, but 3e38 + 3e38 and 3e38 squared exceed the float
  // maximum of about 3.4e38, so the sums become infinite.
  const std::vector<float> poison[] = {{kNaN}, {kInf}, {-kInf}, {kInf, -kInf}, {3e38f, 3e38f}};
  for (const auto& bad : poison) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    GXRunningBufferStats<float> stats(3);
    for (float v : bad) stats.addSample(v);
    stats.addSample(1.0f);
    EXPECT_FALSE(std::isfinite(stats.getMean()));
    // Three more samples push everything earlier out of the window of 3. An eviction that leaves a
    // sum non-finite triggers the recomputation, so the end state is exact: 4 + 16 + 36 = 56 and
    // (3 * 56 - 144) / 6 = 4.
    for (float v : {2.0f, 4.0f, 6.0f}) stats.addSample(v);
    EXPECT_EQ(stats.getSum(), 12.0f);
    EXPECT_EQ(stats.getSumOfSquares(), 56.0f);
    EXPECT_EQ(stats.getMean(), 4.0f);
    EXPECT_EQ(stats.getVariance(), 4.0f);
  }
}

TEST(GXRunningBufferStatsTest, RoundingBelowZeroGivesZeroVariance) {
  GXRunningBufferStats<float> stats(3);
  for (int i = 0; i < 3; ++i) stats.addSample(1.1f);
  // Confirms the premise first: rounding must really make the numerator negative here, or the zero
  // below would not show that getVariance clamps it.
  ASSERT_LT(3.0f * stats.getSumOfSquares() - stats.getSum() * stats.getSum(), 0.0f);
  EXPECT_EQ(stats.getVariance(), 0.0f);
  EXPECT_EQ(stats.getStandardDeviation(), 0.0f);
}

TEST(GXRunningBufferStatsTest, IntegerSumsWrapAndSamplesStayExact) {
  GXRunningBufferStats<int> stats(2);
  stats.addSample(INT_MAX);
  stats.addSample(1);
  // INT_MAX + 1 wraps to INT_MIN because the sums are formed in unsigned arithmetic.
  EXPECT_EQ(stats.getSum(), INT_MIN);
  stats.addSample(5);  // evicts INT_MAX: the sum unwraps
  // INT_MIN - INT_MAX wraps to 1, and adding 5 gives 6.
  EXPECT_EQ(stats.getSum(), 6);
  EXPECT_EQ(std::vector<int>(stats.getSamples().begin(), stats.getSamples().end()), (std::vector<int>{1, 5}));
  EXPECT_EQ(stats.getMin(), 1);
  EXPECT_EQ(stats.getMax(), 5);
}

TEST(GXRunningBufferStatsTest, MinAndMaxAreTheEarliestAmongEquals) {
  struct Case {
    std::vector<float> input;
    bool minNegative, maxNegative;  // sign of the zero returned
  };
  // The two zeros compare equal, so only the sign bit reveals which of them was returned: the
  // first one added.
  const std::vector<Case> cases = {{{-0.0f, 0.0f}, true, true}, {{0.0f, -0.0f}, false, false}};
  for (const Case& c : cases) {
    GXRunningBufferStats<float> stats(5);
    for (float v : c.input) stats.addSample(v);
    EXPECT_EQ(std::signbit(stats.getMin()), c.minNegative);
    EXPECT_EQ(std::signbit(stats.getMax()), c.maxNegative);
  }
  GXRunningBufferStats<double> stats(3);
  for (double v : {4.0, -2.0, 9.0, 1.0}) stats.addSample(v);
  EXPECT_EQ(stats.getMin(), -2.0);
  EXPECT_EQ(stats.getMax(), 9.0);
}

TEST(GXRunningBufferStatsTest, ResetKeepsTheWindowAndSetWindowSizeEmpties) {
  GXRunningBufferStats<double> stats(2);
  for (double v : {1.0, 2.0, 3.0}) stats.addSample(v);
  stats.reset();
  EXPECT_EQ(stats.size(), 0u);
  EXPECT_EQ(stats.getWindowSize(), 2u);
  EXPECT_EQ(stats.getSum(), 0.0);
  EXPECT_EQ(stats.getSumOfSquares(), 0.0);
  EXPECT_EQ(stats.getMean(), 0.0);
  for (double v : {7.0, 8.0, 9.0}) stats.push(v);
  // The window of 2 survived the reset, so 7 was evicted and 8 + 9 remain; nothing of the earlier
  // samples is left in the sum.
  EXPECT_EQ(stats.getSum(), 17.0);
  stats.setWindowSize(4);
  EXPECT_EQ(stats.size(), 0u);
  EXPECT_EQ(stats.getSum(), 0.0);
  EXPECT_EQ(stats.getWindowSize(), 4u);
  EXPECT_FALSE(stats.isFull());
  // A default window has size 0, so it is empty and full at once, and getMean returns 0 without
  // dividing by the count.
  GXRunningBufferStats<float> none;
  EXPECT_EQ(none.getWindowSize(), 0u);
  EXPECT_TRUE(none.isFull());
  EXPECT_EQ(none.getMean(), 0.0f);
}

TEST(GXRunningVector3dTest, EachAxisHasItsOwnWindow) {
  GXRunningVector3d<float> v(2);
  v.addSample(1, 10, -1);
  v.addSample(GXVector3d<float>(3, 20, -3));
  v.addSample(5, 30, -5);
  EXPECT_EQ(v.getWindowSize(), 2u);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_TRUE(v.isFull());
  const GXVector3d<float> mean = v.getMean();
  EXPECT_EQ(mean.x, 4.0f);
  EXPECT_EQ(mean.y, 25.0f);
  EXPECT_EQ(mean.z, -4.0f);
  // The x window holds 3 and 5, giving (2 * 34 - 64) / 2 = 2; y holds 20 and 30, giving (2 * 1300
  // - 2500) / 2 = 50.
  const GXVector3d<float> var = v.getVariance();
  EXPECT_EQ(var.x, 2.0f);
  EXPECT_EQ(var.y, 50.0f);
  EXPECT_EQ(var.z, 2.0f);
  EXPECT_EQ(v.y().getSamples().front(), 20.0f);
  v.reset();
  EXPECT_EQ(v.size(), 0u);
  EXPECT_EQ(v.z().size(), 0u);
  EXPECT_EQ(v.x().getWindowSize(), 2u);
  GXRunningVector3d<double> d(1);
  d.addSample(1.5, 2.5, 3.5);
  EXPECT_EQ(d.getMean().z, 3.5);
}

// Empty-window min/max: the assertion names the check's fixed location.
class GXRunningBufferStatsDeathTest : public ::testing::Test {
 protected:
  std::string log() { return logFile_.text(); }
  GXTestLogFile logFile_{2, "assert.log"};
  // Must stay declared after logFile_: members are initialised in declaration order, and this one
  // reads it.
  const std::string root_ = logFile_.root();
};

TEST_F(GXRunningBufferStatsDeathTest, MaxAndMinOfAnEmptyWindowAssert) {
  GXRunningBufferStats<float> stats(4);
  // EXPECT_DEATH runs the call in a child process, so stats remains usable here for the getMin
  // check, and the record is looked for in the log file.
  EXPECT_DEATH(stats.getMax(), "");
  // getMax passes a path ending in .h, while the record is expected without that ending.
  EXPECT_NE(log().find("Assert Failed, Daemon/Utilities/GXRunningBufferStats, 168\n"), std::string::npos) << log();
  EXPECT_DEATH(stats.getMin(), "");
  EXPECT_NE(log().find("Assert Failed, Daemon/Utilities/GXRunningBufferStats, 174\n"), std::string::npos) << log();
}

}  // namespace
