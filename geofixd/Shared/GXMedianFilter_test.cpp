#include "geofixd/Shared/GXMedianFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <random>
#include <vector>

namespace {

struct MedianCase {
  uint64_t window;
  std::vector<double> input;
  double maximum, minimum, median;
};

template <typename T>
void expectMedians(const MedianCase& c) {
  GXMedianFilter<T> filter(c.window);
  for (double v : c.input) filter.addSample(static_cast<T>(v));
  T value{};
  ASSERT_TRUE(filter.getMedian(0, value));
  EXPECT_EQ(value, static_cast<T>(c.maximum));
  ASSERT_TRUE(filter.getMedian(1, value));
  EXPECT_EQ(value, static_cast<T>(c.minimum));
  ASSERT_TRUE(filter.getMedian(2, value));
  EXPECT_EQ(value, static_cast<T>(c.median));
}

TEST(GXMedianFilterTest, MaximumMinimumAndUpperMedianOfTheWindow) {
  const std::vector<MedianCase> cases = {
      {5, {5, 1, 4, 2}, 5, 1, 4},            // index 2 of 1 2 4 5
      {5, {5, 1, 4, 2, 3, 9}, 9, 1, 3},      // 5 evicted: 1 4 2 3 9
      {5, {7}, 7, 7, 7},
      {4, {8, 6, 2, 4}, 8, 2, 6},            // n = 4: the third smallest
      {2, {1, 2, 3, 10, 20}, 20, 10, 20},    // n = 2: the upper one
      {3, {-1, -1, -1, 5}, 5, -1, -1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    expectMedians<float>(cases[i]);
    expectMedians<double>(cases[i]);
  }
}

TEST(GXMedianFilterTest, EmptyWindowOrUnknownKindAnswersFalseAndLeavesTheResult) {
  GXMedianFilter<float> filter(3);
  float value = 42;
  for (int kind : {0, 1, 2}) EXPECT_FALSE(filter.getMedian(kind, value));
  for (float v : {1.f, 2.f, 3.f}) filter.addSample(v);
  for (int kind : {3, -1, 100}) EXPECT_FALSE(filter.getMedian(kind, value)) << kind;
  EXPECT_EQ(value, 42);
  filter.reset();
  EXPECT_EQ(filter.size(), 0u);
  EXPECT_FALSE(filter.getMedian(2, value));
}

TEST(GXMedianFilterTest, EvictionRemovesTheOldestArrivalOnly) {
  GXMedianFilter<double> once(1);
  once.addSample(3);
  once.addSample(3);
  EXPECT_EQ(once.size(), 1u);

  // 0.0 and -0.0 compare equal but are told apart by their sign: the oldest
  // arrival (0.0) is the one that goes.
  GXMedianFilter<float> filter(2);
  for (float v : {0.0f, -0.0f, 1.0f}) filter.addSample(v);
  EXPECT_EQ(filter.size(), 2u);
  float value = 0;
  ASSERT_TRUE(filter.getMedian(1, value));
  EXPECT_TRUE(std::signbit(value));
  filter.addSample(2.0f);  // evicts -0.0
  ASSERT_TRUE(filter.getMedian(1, value));
  EXPECT_EQ(value, 1.0f);
}

TEST(GXMedianFilterTest, CopiesAreIndependent) {
  GXMedianFilter<double> original(3);
  for (double v : {4.0, 1.0, 7.0}) original.addSample(v);
  GXMedianFilter<double> copy(original);
  GXMedianFilter<double> assigned;
  assigned = original;
  original.reset();
  for (GXMedianFilter<double>* f : {&copy, &assigned}) {
    f->addSample(10.0);  // evicts 4
    double value = 0;
    ASSERT_TRUE(f->getMedian(2, value));
    EXPECT_EQ(value, 7.0);
    ASSERT_TRUE(f->getMedian(1, value));
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(f->getWindowSize(), 3u);
  }
}

// A new window size keeps the samples; the next add leaves the window
// holding its latest samples up to the new size, however much smaller.
TEST(GXMedianFilterTest, WindowCanChangeWithoutEmptying) {
  GXMedianFilter<float> filter(4);
  for (float v : {1.f, 2.f, 3.f, 4.f}) filter.addSample(v);
  filter.setWindowSize(2);
  EXPECT_EQ(filter.size(), 4u);
  filter.addSample(5.f);
  EXPECT_EQ(filter.size(), 2u);
  float value = 0;
  ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMinimum, value));
  EXPECT_EQ(value, 4.f);
  ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMedian, value));
  EXPECT_EQ(value, 5.f);
  filter.addSample(6.f);
  EXPECT_EQ(filter.size(), 2u);
  filter.setWindowSize(3);  // a larger window fills up again
  filter.addSample(7.f);
  EXPECT_EQ(filter.size(), 3u);
  ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMinimum, value));
  EXPECT_EQ(value, 5.f);
}

}  // namespace

namespace {

// The tracked median against a sorted copy of the window, on streams with
// many equal values and with window changes on the way.
TEST(GXMedianFilterTest, TrackedMedianMatchesASortedWindow) {
  std::mt19937 random(11);
  for (uint64_t window : {1u, 2u, 3u, 8u, 160u}) {
    GXMedianFilter<float> filter(window);
    std::deque<float> held;
    for (int i = 0; i < 3000; ++i) {
      if (i == 1500) {
        window = window / 2 + 1;  // the next add drops what no longer fits
        filter.setWindowSize(window);
      }
      const float v = static_cast<float>(random() % 7) - 3.f;
      filter.addSample(v);
      held.push_back(v);
      while (held.size() > window) held.pop_front();
      std::vector<float> sorted(held.begin(), held.end());
      std::sort(sorted.begin(), sorted.end());
      float median = 0;
      ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMedian, median));
      ASSERT_EQ(median, sorted[sorted.size() / 2]) << "window " << window << " sample " << i;
      ASSERT_EQ(filter.size(), held.size());
    }
    const GXMedianFilter<float> copy(filter);
    float a = 0, b = 1;
    ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMedian, a));
    ASSERT_TRUE(copy.getMedian(GXMedianFilter<float>::kMedian, b));
    EXPECT_EQ(a, b);
  }
}

}  // namespace

namespace {

// A sensor that yields NaN now and then must not break the sorted window:
// NaN sorts after every number, so the tracked median stays inside it.
TEST(GXMedianFilterTest, NotANumberSortsLastAndKeepsTheMedianInTheWindow) {
  const float nan = std::nanf("");
  std::mt19937 random(5);
  for (uint64_t window : {2u, 3u, 8u, 31u}) {
    GXMedianFilter<float> filter(window);
    std::deque<float> held;
    for (int i = 0; i < 2000; ++i) {
      const float v = random() % 4 == 0 ? nan : static_cast<float>(random() % 9) - 4.f;
      filter.addSample(v);
      held.push_back(v);
      if (held.size() > window) held.pop_front();
      std::vector<float> sorted(held.begin(), held.end());
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](float a, float b) { return !std::isnan(a) && (std::isnan(b) || a < b); });
      float median = 0, maximum = 0, minimum = 0;
      ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMedian, median));
      ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMaximum, maximum));
      ASSERT_TRUE(filter.getMedian(GXMedianFilter<float>::kMinimum, minimum));
      const float expected = sorted[sorted.size() / 2];
      ASSERT_TRUE(std::isnan(expected) ? std::isnan(median) : median == expected)
          << "window " << window << " sample " << i;
      ASSERT_TRUE(std::isnan(sorted.back()) ? std::isnan(maximum) : maximum == sorted.back());
      ASSERT_TRUE(std::isnan(sorted.front()) ? std::isnan(minimum) : minimum == sorted.front());
      ASSERT_EQ(filter.size(), held.size());
    }
  }
}

}  // namespace
