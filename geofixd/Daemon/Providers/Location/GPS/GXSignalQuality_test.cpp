// The signal quality classes against reports drawn from the trained
// distributions, and its distances against the same sums done in Python.
#include "geofixd/Daemon/Providers/Location/GPS/GXSignalQuality.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/http/testing/HttpsTestServer.h"

namespace {

using Report = GXQmiClientManager_Type::GXQmiSatInfo;

Report report(const std::vector<float>& cnos) {
  Report r;
  r.satCount = static_cast<int8_t>(cnos.size());
  for (size_t i = 0; i < cnos.size(); ++i) r.satellites[i].cno = cnos[i];
  return r;
}

// C/N0 values drawn from a class's trained distribution: a bin by its
// probability mass, then a value uniform within the bin.
std::vector<float> draw(int quality, size_t n, std::mt19937& random) {
  const std::vector<double>& cdf = GXSignalQuality::trainedCdf(quality);
  std::uniform_real_distribution<double> percent(0, 100), within(0, 1);
  std::vector<float> out;
  while (out.size() < n) {
    const double p = percent(random);
    size_t b = 0;
    while (b + 1 < cdf.size() && cdf[b] < p) ++b;
    const double low = b == 0 ? 5.5 : 10.0 + static_cast<double>(b);
    out.push_back(static_cast<float>(low + within(random) * 0.999));
  }
  return out;
}

TEST(SignalQualityTest, ReportsDrawnFromEachClassComeOutAsIt) {
  std::mt19937 random(159);
  for (int quality = 1; quality <= 4; ++quality) {
    int hits = 0;
    for (int trial = 0; trial < 20; ++trial) {
      GXSignalQuality q;
      for (int r = 0; r < 3; ++r) q.classifySamples(report(draw(quality, 40, random)));
      hits += q.quality() == quality;
    }
    // The close-call rule leans upwards: a strong majority, not all.
    EXPECT_GE(hits, 14) << "class " << quality;
  }
}

TEST(SignalQualityTest, NothingUsableResetsAndForgets) {
  GXSignalQuality q;
  q.classifySamples(report({30, 31, 32, 33}));
  ASSERT_NE(q.quality(), 0);
  ASSERT_EQ(q.historySize(), 1u);
  for (const std::vector<float>& cnos : {std::vector<float>{5, 5, 55}, std::vector<float>{60, 4.9f}, {}}) {
    q.classifySamples(report({30, 31, 32, 33}));
    q.classifySamples(report(cnos));
    EXPECT_EQ(q.quality(), 0);
    EXPECT_EQ(q.historySize(), 0u);
  }
  Report negative = report({30, 31});
  negative.satCount = -3;
  q.classifySamples(negative);
  EXPECT_EQ(q.quality(), 0);
}

TEST(SignalQualityTest, StrongSatellitesOnlyAreTheStrongestClass) {
  GXSignalQuality q;
  q.classifySamples(report({40, 41, 42, 43, 44, 45, 44.5f}));
  EXPECT_EQ(q.quality(), 4);
}

TEST(SignalQualityTest, OneWeakReportAfterTwoStrongDoesNotDropToTheWeakest) {
  GXSignalQuality q;
  const std::vector<float> strong = {30, 31, 32, 33, 34, 35, 36, 31, 32, 33};
  q.classifySamples(report(strong));
  q.classifySamples(report(strong));
  q.classifySamples(report({17, 18, 19, 20, 21, 18, 19, 20, 17, 19}));
  EXPECT_GT(q.quality(), 1);
  // Alone, the weak report is the weakest class.
  GXSignalQuality alone;
  alone.classifySamples(report({17, 18, 19, 20, 21, 18, 19, 20, 17, 19}));
  EXPECT_EQ(alone.quality(), 1);
  // The fourth report pushes the first strong one out.
  q.classifySamples(report({17, 18, 19, 20, 21, 18, 19, 20, 17, 19}));
  q.classifySamples(report({17, 18, 19, 20, 21, 18, 19, 20, 17, 19}));
  EXPECT_EQ(q.quality(), 1);
  EXPECT_EQ(q.historySize(), 3u);
}

// The class before the close-call rule and the distances, by the formula
// written again from the table (which Python reads from this test's copy).
std::vector<double> pythonDistances(const std::vector<float>& cnos) {
  std::ostringstream table;
  table << std::setprecision(17);
  for (int k = 1; k <= 4; ++k) {
    table << "[";
    for (double v : GXSignalQuality::trainedCdf(k)) table << v << ",";
    table << "],";
  }
  std::ostringstream values;
  values << std::setprecision(17);
  for (float c : cnos) values << c << ",";
  const std::string out = ::testing::TempDir() + "gx_quality_distances.txt";
  const std::string script =
      "import math\nT=[" + table.str() + "]\nc=[" + values.str() +
      "]\nh=[0]*41\nfor v in c:\n  h[min(40,max(0,math.trunc(v-10)))]+=1\n"
      "cdf=[100.0/len(c)*sum(h[:i+1]) for i in range(41)]\n"
      "open('" + out + "','w').write(' '.join(repr(sum((a-b)**2 for a,b in zip(cdf,t))) for t in T))\n";
  const std::string file = ::testing::TempDir() + "gx_quality_distances.py";
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  plat::testing::runOrThrow(plat::testing::python3() + " " + file);
  std::vector<double> d(4);
  FILE* in = std::fopen(out.c_str(), "r");
  for (double& v : d) EXPECT_EQ(std::fscanf(in, "%lf", &v), 1);
  std::fclose(in);
  return d;
}

TEST(SignalQualityTest, DistancesMatchAnIndependentSumAndCloseCallsMoveUpOnce) {
  const std::vector<std::vector<float>> reports = {
      {17, 18, 19, 20, 21, 22}, {22, 23, 24, 25, 26}, {27, 28, 29, 30}, {30, 32, 34, 36}, {20, 20, 24, 24}};
  for (const std::vector<float>& cnos : reports) {
    GXSignalQuality q;
    q.classifySamples(report(cnos));
    const std::vector<double> expected = pythonDistances(cnos);
    int nearest = 1;
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(q.distances()[k], expected[k], 1e-9 * (1 + expected[k]));
      if (expected[k] < expected[nearest - 1]) nearest = k + 1;
    }
    const double factor[] = {0.8999999999999999, 0.95, 0.95};
    const int moved = nearest < 4 && expected[nearest - 1] >= factor[nearest - 1] * expected[nearest] ? nearest + 1
                                                                                                     : nearest;
    EXPECT_EQ(q.quality(), moved);
  }
}

// Mixtures of a weak and a stronger level move the distances nearly
// continuously: among them are reports nearest to class 1 whose d1 is within
// the close-call band of d2.
TEST(SignalQualityTest, TheCloseCallRuleMovesOneToTwoNeverTwice) {
  int moved = 0, kept = 0;
  for (float low = 15.5f; low < 22; low += 1)
    for (float high = 22.5f; high < 31; high += 1)
      for (int strong = 0; strong <= 40; ++strong) {
        std::vector<float> cnos(static_cast<size_t>(40 - strong), low);
        cnos.insert(cnos.end(), static_cast<size_t>(strong), high);
        GXSignalQuality q;
        q.classifySamples(report(cnos));
        const auto& d = q.distances();
        if (!(d[0] <= d[1] && d[0] <= d[2] && d[0] <= d[3])) continue;
        if (d[0] >= 0.8999999999999999 * d[1]) {
          EXPECT_EQ(q.quality(), 2) << low << " " << high << " " << strong;  // and never on to 3
          ++moved;
        } else {
          EXPECT_EQ(q.quality(), 1) << low << " " << high << " " << strong;
          ++kept;
        }
      }
  EXPECT_GT(moved, 0);
  EXPECT_GT(kept, 0);
}

}  // namespace
