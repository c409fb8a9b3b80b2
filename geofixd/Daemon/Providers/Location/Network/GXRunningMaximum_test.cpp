#include "geofixd/Daemon/Providers/Location/Network/GXRunningMaximum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

TEST(GXRunningMaximumTest, FollowsTheLargestOfTheLastValues) {
  GXRunningMaximum<float> max(3);
  EXPECT_EQ(max.getMaximum(), 0.f);
  struct Step {
    float value, expected;
  } steps[] = {{5, 5}, {1, 5}, {2, 5}, {3, 3}, {1, 3}, {1, 3}, {0.5f, 1}, {-4, 1}, {-4, 0.5f}, {-4, 0}};
  for (const Step& s : steps) {
    max.addValue(s.value);
    EXPECT_EQ(max.getMaximum(), s.expected) << "after " << s.value;
  }
  EXPECT_EQ(max.size(), 3u);
}

TEST(GXRunningMaximumTest, ALeavingMaximumIsRescanned) {
  GXRunningMaximum<float> max(3);
  for (float v : {5.f, 1.f, 1.f}) max.addSample(v);
  EXPECT_EQ(max.getMaximum(), 5.f);
  max.addSample(1);  // 5 left the window: rescanned from 1, 1, 1 against 0
  EXPECT_EQ(max.getMaximum(), 1.f);
}

TEST(GXRunningMaximumTest, MatchesTheWindowMaximumOnARandomStream) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-1, 10);
  GXRunningMaximum<float> max(7);
  std::vector<float> all;
  for (int i = 0; i < 2000; ++i) {
    all.push_back(value(random));
    max.addValue(all.back());
    const auto first = all.end() - std::min<ptrdiff_t>(7, static_cast<ptrdiff_t>(all.size()));
    ASSERT_EQ(max.getMaximum(), std::max(0.f, *std::max_element(first, all.end()))) << i;
  }
}

TEST(GXRunningMaximumTest, WindowChangesAndResetRestartTheMaximum) {
  GXRunningMaximum<float> max(4);
  for (float v : {3.f, 9.f, 2.f}) max.addValue(v);
  max.setWindowSize(2);
  EXPECT_EQ(max.getWindowSize(), 2u);
  EXPECT_EQ(max.getMaximum(), 0.f);
  EXPECT_EQ(max.size(), 3u);  // the values stay
  max.addValue(1);  // the window now holds 2 and 1; the maximum restarted
  EXPECT_EQ(max.size(), 2u);
  EXPECT_EQ(max.getMaximum(), 1.f);
  max.addValue(0.5f);
  EXPECT_EQ(max.getMaximum(), 1.f);
  max.addValue(0.25f);  // two old now: recomputed from what is held
  EXPECT_EQ(max.getMaximum(), 0.5f);

  max.reset();
  EXPECT_EQ(max.size(), 0u);
  EXPECT_EQ(max.getMaximum(), 0.f);
  EXPECT_EQ(max.getWindowSize(), 2u);
}

}  // namespace
