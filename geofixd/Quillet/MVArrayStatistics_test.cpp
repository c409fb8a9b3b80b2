// The single-precision statistics against a double-precision pass over the
// same values, and the indexed-value comparators as the selection sort uses
// them.
#include "geofixd/Quillet/MVArrayStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(MVArrayStatisticsTest, DeviationsAgreeWithADoublePrecisionPass) {
  std::mt19937 rng(7);
  struct Case {
    const char* name;
    float centre, spread;
    size_t count;
  };
  const Case cases[] = {{"unit noise", 0, 1, 64}, {"offset far from zero", 1000, 0.5f, 256}, {"one value", 3, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::normal_distribution<float> n(c.centre, c.spread);
    std::vector<float> v(c.count);
    for (float& x : v) x = n(rng);
    double mean = 0;
    for (float x : v) mean += x;
    mean /= static_cast<double>(v.size());
    const float reference = c.centre + 0.25f;
    double variance = 0, deviation = 0;
    for (float x : v) {
      variance += (mean - x) * (mean - x);
      deviation += (reference - x) * (reference - x);
    }
    variance /= static_cast<double>(v.size());  // divided by n, not n - 1
    deviation /= static_cast<double>(v.size());
    // Relative to the squared magnitude, which is what single precision keeps.
    const double scale = (std::fabs(c.centre) + c.spread) * (std::fabs(c.centre) + c.spread) * 1e-5;
    EXPECT_NEAR(MVArrayVariance(v.data(), v.size()), variance, scale);
    EXPECT_NEAR(MVMeanSquaredDeviation(v.data(), v.size(), reference), deviation, scale);
  }
  const float one[] = {42.f};
  EXPECT_EQ(MVArrayVariance(one, 1), 0.f);
  EXPECT_EQ(MVMeanSquaredDeviation(one, 0, 1e30f), 0.f);  // empty, whatever the reference
}

TEST(MVArrayStatisticsTest, IndexedValueComparatorsOrderByValueAndRefuseNaN) {
  const MVIndexedValue low{0, 1.f}, high{1, 2.f}, nan{2, std::nanf("")};
  struct Case {
    const MVIndexedValue &a, &b;
    bool greater, less;
  };
  const Case cases[] = {{high, low, true, false}, {low, high, false, true}, {low, low, false, false},
                        {nan, low, false, false}, {low, nan, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(MVIndexedValueGreater(&c.a, &c.b), c.greater);
    EXPECT_EQ(MVIndexedValueLess(&c.a, &c.b), c.less);
  }
  MVIndexedValue values[] = {{0, 3.f}, {1, 9.f}, {2, -1.f}, {3, 9.f}, {4, 0.5f}};
  MVSelectionSort(values, sizeof(MVIndexedValue), 5, MVIndexedValueLess);  // largest first
  const int descending[] = {1, 3, 0, 4, 2};  // of the equal nines the earlier first
  for (int i = 0; i < 5; ++i) EXPECT_EQ(values[i].index, descending[i]);
  MVSelectionSort(values, sizeof(MVIndexedValue), 5, MVIndexedValueGreater);  // smallest first
  EXPECT_EQ(values[0].index, 2);
  EXPECT_EQ(values[4].value, 9.f);
}

}  // namespace
