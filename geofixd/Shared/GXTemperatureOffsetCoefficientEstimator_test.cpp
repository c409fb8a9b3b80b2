#include "geofixd/Shared/GXTemperatureOffsetCoefficientEstimator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using Estimator = GXTemperatureOffsetCoefficientEstimator;

GXPressure::Sample sample(double timestamp, float pressure, float temperature) {
  return GXPressure::Sample{timestamp, pressure, temperature};
}

// 19 samples that only fill the temperature history.
void warmUp(Estimator& e, float temperature, double timestamp = 0) {
  for (int i = 0; i < 19; ++i) e.addSample(sample(timestamp, 0, temperature));
}

void expectInvalid(const GXTemperatureOffsetCoefficientResult& r) {
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.temperatureOffsetCoefficient, 3.4028235e38f);
  EXPECT_EQ(r.medianAbsoluteDeviation, 3.4028235e38f);
  EXPECT_EQ(r.maxAbsoluteDeviation, 3.4028235e38f);
  EXPECT_EQ(r.minTemp, 2147483647);
  EXPECT_EQ(r.maxTemp, 2147483647);
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, NothingEntersABinBeforeTheTwentiethSample) {
  Estimator e;
  for (int i = 0; i < 19; ++i) e.addSample(sample(100.0 * (i + 1), 100, 30.0f + 0.05f * static_cast<float>(i)));
  EXPECT_TRUE(e.getBins().empty());
  e.addSample(sample(2000, 101, 31.0f));
  ASSERT_EQ(e.getBins().size(), 1u);
  EXPECT_EQ(e.getBins().at(31).size(), 1u);
  EXPECT_EQ(e.getBins().at(31).front(), Estimator::Pair(101.0f, 31.0f));
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, BinIsTheWholeDegreeFrom20To55) {
  struct Case {
    float temperature;
    int bin;  // -1: none
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {{55.9f, 55}, {56.0f, -1}, {19.9f, -1}, {20.0f, 20}, {37.5f, 37},
                                   {nan, -1},   {-30.0f, -1}, {1e30f, -1}};
  for (const Case& c : cases) {
    Estimator e;
    warmUp(e, 10.0f);
    e.addSample(sample(1000, 100, c.temperature));
    if (c.bin < 0) {
      EXPECT_TRUE(e.getBins().empty()) << c.temperature;
    } else {
      ASSERT_EQ(e.getBins().count(c.bin), 1u) << c.temperature;
      EXPECT_EQ(e.getBins().at(c.bin).size(), 1u) << c.temperature;
    }
  }
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, StillTemperatureEntersNoBin) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float oldest : {30.0f, nan}) {
    Estimator e;
    e.addSample(sample(0, 100, oldest));
    for (int i = 1; i < 40; ++i) e.addSample(sample(1000.0 * i, 100, 30.0f));
    // With a NaN oldest entry only the twentieth sample is affected, and the
    // rest see no change over the window.
    EXPECT_TRUE(e.getBins().empty()) << oldest;
  }
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, AcceptanceWaitsForTheGap) {
  struct Case {
    float oldest, temperature;  // the history's oldest and the sample's temperature
    double wait;                // seconds after the first accepted sample
    bool accepted;
  };
  // gap = (boundary - T) / dT / (30 - pairs): the second sample meets 29.
  const std::vector<Case> cases = {
      {29.0f, 30.0f, 0.03, false},   {29.0f, 30.0f, 0.04, true},    // rising: (31 - 30) / 1 / 29 = 0.0345
      {31.0f, 30.5f, 0.03, false},   {31.0f, 30.5f, 0.04, true},    // falling: (30 - 30.5) / -0.5 / 29
      {29.5f, 30.75f, 0.006, false}, {29.5f, 30.75f, 0.007, true},  // (31 - 30.75) / 1.25 / 29 = 0.0069
  };
  for (const Case& c : cases) {
    Estimator e;
    warmUp(e, c.oldest);
    e.addSample(sample(1000, 100, c.temperature));  // 1000 s after 0 > 1/30
    EXPECT_EQ(e.getLastAcceptedTime(), 1000.0f);
    e.addSample(sample(1000 + c.wait, 101, c.temperature));
    EXPECT_EQ(e.getBins().begin()->second.size(), c.accepted ? 2u : 1u) << c.temperature << " " << c.wait;
  }
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, FirstSampleInANewBinWaitsAThirtiethOfTheCrossing) {
  // Accepted in bin 29 at 1000 s; entering bin 30 at 30.0 with dT = 2 needs
  // (31 - 30) / 2 / 30 = 0.01667 s since then.
  for (const auto& [wait, accepted] : std::vector<std::pair<double, bool>>{{0.016, false}, {0.017, true}}) {
    Estimator e;
    warmUp(e, 28.0f);
    e.addSample(sample(1000, 100, 29.5f));
    e.addSample(sample(1000 + wait, 101, 30.0f));
    ASSERT_EQ(e.getBins().count(30), 1u);
    EXPECT_EQ(e.getBins().at(30).size(), accepted ? 1u : 0u) << wait;
  }
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, LastAcceptedTimeIsKeptInSinglePrecision) {
  Estimator e;
  warmUp(e, 29.0f);
  e.addSample(sample(16777217.0, 100, 30.0f));
  EXPECT_EQ(e.getLastAcceptedTime(), 16777216.0f);
  // 0.02 s after the true time is below the 0.0345 s gap, but 1.02 s after
  // the stored one.
  e.addSample(sample(16777217.02, 101, 30.0f));
  EXPECT_EQ(e.getBins().at(30).size(), 2u);
}

// Period 20: one sample in twenty is far below the bin, so every sample 19
// later sees a change of about 2000 degrees over the window and the others
// see none.
void feedFastCycles(Estimator& e, int firstCycle, int cycles, float oldest) {
  for (int k = firstCycle * 20; k < (firstCycle + cycles) * 20; ++k) {
    const float t = (k % 20 == 0) ? oldest : 30.5f;
    e.addSample(sample(k, static_cast<float>(k), t));
  }
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, FullBinGivesWayToFastChange) {
  Estimator e;
  e.seedForTesting(7);
  feedFastCycles(e, 0, 30, -1970.0f);
  const std::deque<Estimator::Pair>& bin = e.getBins().at(30);
  ASSERT_EQ(bin.size(), 30u);
  EXPECT_EQ(bin.front().first, 19.0f);
  EXPECT_EQ(bin.back().first, 599.0f);
  // 0.2^(0.05 * 2000.5) is 0 in float: the oldest pair always goes.
  feedFastCycles(e, 30, 10, -1970.0f);
  EXPECT_EQ(bin.size(), 30u);
  EXPECT_EQ(bin.front().first, 219.0f);
  EXPECT_EQ(bin.back().first, 799.0f);
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, FullBinAcceptsNothingWhileTheTemperatureCreeps) {
  Estimator e;
  e.seedForTesting(7);
  feedFastCycles(e, 0, 30, -1970.0f);
  // A change of one float step keeps old pairs with probability ~1 - 2e-7;
  // a full bin then accepts nothing.
  feedFastCycles(e, 30, 10, std::nextafter(30.5f, 0.0f));
  const std::deque<Estimator::Pair>& bin = e.getBins().at(30);
  EXPECT_EQ(bin.size(), 30u);
  EXPECT_EQ(bin.front().first, 19.0f);
  EXPECT_EQ(bin.back().first, 599.0f);
}

// Three pairs: (100, 20.0) and (101, 20.5) in bin 20, (103, 21.0) in bin 21.
Estimator threePairs() {
  Estimator e;
  warmUp(e, 10.0f);
  e.addSample(sample(1000, 100, 20.0f));
  e.addSample(sample(2000, 101, 20.5f));
  e.addSample(sample(3000, 103, 21.0f));
  return e;
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, TheilSenEstimate) {
  struct Case {
    int32_t minBins;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{{2, true}, {0, true}, {-3, true}, {3, false}}) {
    Estimator e = threePairs();
    const GXTemperatureOffsetCoefficientResult r = e.estimate(c.minBins);
    if (!c.valid) {
      expectInvalid(r);
      continue;
    }
    EXPECT_TRUE(r.valid);
    // Slopes 3 and 4: the even median's midpoint.
    EXPECT_EQ(r.temperatureOffsetCoefficient, 3.5f);
    // Intercepts 30, 29.25, 29.5 around 29.5: deviations 0.5, 0.25, 0.
    EXPECT_EQ(r.medianAbsoluteDeviation, 0.25f);
    EXPECT_EQ(r.maxAbsoluteDeviation, 0.5f);
    EXPECT_EQ(r.minTemp, 20);
    EXPECT_EQ(r.maxTemp, 21);
  }
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, PairsOnALineGiveItsSlope) {
  Estimator e;
  // 15.0 to 26.0 in quarter degrees, p = 2T + 100 (all exact in float).
  for (int i = 0; i <= 44; ++i) {
    const float t = 15.0f + 0.25f * static_cast<float>(i);
    e.addSample(sample(1000.0 * (i + 1), 2.0f * t + 100.0f, t));
  }
  const GXTemperatureOffsetCoefficientResult r = e.estimate(7);
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.temperatureOffsetCoefficient, 2.0f);
  EXPECT_EQ(r.medianAbsoluteDeviation, 0.0f);
  EXPECT_EQ(r.maxAbsoluteDeviation, 0.0f);
  EXPECT_EQ(r.minTemp, 20);
  EXPECT_EQ(r.maxTemp, 26);
  expectInvalid(e.estimate(8));
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, NoPairsAcrossBinsIsInvalidNotFatal) {
  {
    Estimator none;
    expectInvalid(none.estimate(0));  // no bins at all
  }
  {
    // Samples at the time of the last acceptance (0) create their bins but
    // are never accepted.
    Estimator empty;
    warmUp(empty, 10.0f);
    empty.addSample(sample(0, 100, 20.5f));
    empty.addSample(sample(0, 100, 21.5f));
    ASSERT_EQ(empty.getBins().size(), 2u);
    expectInvalid(empty.estimate(1));
  }
  {
    // Pairs in one bin only.
    Estimator single;
    warmUp(single, 10.0f);
    single.addSample(sample(1000, 100, 20.0f));
    single.addSample(sample(2000, 101, 20.5f));
    single.addSample(sample(2000, 102, 21.5f));  // bin 21 made, sample refused
    ASSERT_EQ(single.getBins().size(), 2u);
    ASSERT_TRUE(single.getBins().at(21).empty());
    expectInvalid(single.estimate(1));
    expectInvalid(single.estimate(2));
  }
  {
    Estimator one;
    warmUp(one, 10.0f);
    one.addSample(sample(1000, 100, 20.0f));
    expectInvalid(one.estimate(2));  // too few bins
  }
}

TEST(GXTemperatureOffsetCoefficientEstimatorTest, ResetStartsOver) {
  Estimator e = threePairs();
  e.reset();
  EXPECT_TRUE(e.getBins().empty());
  EXPECT_EQ(e.getLastAcceptedTime(), 0.0f);
  expectInvalid(e.estimate(0));
  // The history starts empty again: 19 more samples only fill it.
  for (int i = 0; i < 19; ++i) e.addSample(sample(1000.0 * (i + 1), 100, 20.0f + 0.1f * static_cast<float>(i)));
  EXPECT_TRUE(e.getBins().empty());
}

}  // namespace
