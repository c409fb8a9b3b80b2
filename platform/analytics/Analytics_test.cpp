/*
 * Exercises the analytics registry through its public functions: counter arithmetic, the order of
 * recorded values and adds from several threads. The registry is shared by the whole process, so
 * the fixture empties it before and after each test. Tests can therefore reuse short keys without
 * seeing earlier values.
 */
#include "platform/analytics/Analytics.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class AnalyticsTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::analytics::reset(); }
  void TearDown() override { plat::analytics::reset(); }
};

TEST_F(AnalyticsTest, ScalarsAddAndSet) {
  EXPECT_EQ(plat::analytics::scalarValue("a.b"), std::nullopt);
  plat::analytics::addValueForScalarKey("a.b", 3);
  // A negative value lowers the counter: 3 and then -1 leave 2.
  plat::analytics::addValueForScalarKey("a.b", -1);
  EXPECT_EQ(plat::analytics::scalarValue("a.b"), 2);
  plat::analytics::setValueForScalarKey("a.b", 40);
  plat::analytics::addValueForScalarKey("a.b", 2);
  EXPECT_EQ(plat::analytics::scalarValue("a.b"), 42);
  // A wrapping sum is not undefined behaviour.
  plat::analytics::setValueForScalarKey("big", INT64_MAX);
  plat::analytics::addValueForScalarKey("big", 1);
  EXPECT_EQ(plat::analytics::scalarValue("big"), INT64_MIN);
}

TEST_F(AnalyticsTest, DistributionsKeepEveryValueInOrder) {
  plat::analytics::pushValueForDistributionKey("d", 1.5);
  plat::analytics::pushValueForDistributionKey("d", -2.0);
  EXPECT_EQ(plat::analytics::distributionValues("d"), (std::vector<double>{1.5, -2.0}));
  EXPECT_TRUE(plat::analytics::distributionValues("other").empty());
  // Scalars and distributions are separate namespaces.
  EXPECT_EQ(plat::analytics::scalarValue("d"), std::nullopt);
}

TEST_F(AnalyticsTest, ConcurrentAddsAreNotLost) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) plat::analytics::addValueForScalarKey("n", 1);
    });
  for (auto& t : threads) t.join();
  // Read only after the joins, so the total is exact: 4 threads times 1000 adds. An update lost
  // between lookup and store would leave it lower.
  EXPECT_EQ(plat::analytics::scalarValue("n"), 4000);
}

}  // namespace
