// GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+
// ("literal" + std::to_string(i) inlined down to char_traits' memcpy): a false
// positive in the standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

struct TestDataEntry {
  uint32_t value = 0;
};

class EntryCacheTest : public ::testing::Test {
 protected:
  EntryCacheTest() { cache.setClock([this] { return now; }); }
  double now = 1000000;
  GXEntryCache<uint64_t, TestDataEntry> cache{"TestEntryCache", 10, 10800, false};
};

TEST_F(EntryCacheTest, SizeEvictionKeepsTheNewest) {
  for (uint64_t k = 0; k < 20; ++k) {
    now += 1;
    cache.addEntry(k, TestDataEntry{static_cast<uint32_t>(k)});
    EXPECT_LE(cache.getSize(), 10u);
  }
  std::vector<uint64_t> order(20);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (uint64_t k : order) {
    TestDataEntry e{999};
    EXPECT_EQ(cache.getEntry(k, e), k >= 10) << k;
    EXPECT_EQ(e.value, k >= 10 ? k : 999u);
  }
}

TEST_F(EntryCacheTest, RemoveReplaceAndRefresh) {
  for (uint64_t k = 0; k < 10; ++k) {
    now += 1;
    cache.addEntry(k, TestDataEntry{static_cast<uint32_t>(k)});
  }
  EXPECT_FALSE(cache.removeEntry(42));
  // A lookup makes 0 the youngest: the next size eviction takes 1.
  TestDataEntry e;
  now += 1;
  EXPECT_TRUE(cache.getEntry(0, e));
  now += 1;
  cache.addEntry(3, TestDataEntry{33});  // replaces, size unchanged
  EXPECT_EQ(cache.getSize(), 10u);
  now += 1;
  cache.addEntry(100, TestDataEntry{100});
  EXPECT_TRUE(cache.getEntry(0, e));
  EXPECT_FALSE(cache.getEntry(1, e));
  EXPECT_TRUE(cache.getEntry(3, e));
  EXPECT_EQ(e.value, 33u);
  for (uint64_t k : {0, 2, 3, 4, 5, 6, 7, 8, 9, 100}) EXPECT_TRUE(cache.removeEntry(k)) << k;
  EXPECT_EQ(cache.getSize(), 0u);
  EXPECT_EQ(cache.ageSetSize(), 0u);
}

TEST_F(EntryCacheTest, AgeEvictionBothWays) {
  cache.deleteAgedEntries();  // empty: nothing to do
  const double t = now;
  cache.addEntry(1, TestDataEntry{1});
  now = t + 20000;
  cache.addEntry(2, TestDataEntry{2});
  // Entry 2 lies exactly fMaxAge ahead, but the walk stops at the younger 1.
  now = t + 9200;
  cache.deleteAgedEntries();
  EXPECT_EQ(cache.getSize(), 2u);
  now = t + 10800;  // 1 has aged; 2 is 9200 s ahead
  cache.deleteAgedEntries();
  TestDataEntry e;
  EXPECT_EQ(cache.getSize(), 1u);
  // Both at least fMaxAge away (both ahead): the walk takes both.
  cache.addEntry(1, TestDataEntry{1});
  now = t - 10800;
  cache.deleteAgedEntries();
  EXPECT_EQ(cache.getSize(), 0u);
  EXPECT_FALSE(cache.getEntry(2, e));
}

TEST_F(EntryCacheTest, CollisionsMoveTenSecondsEarlier) {
  cache.addEntry(1, TestDataEntry{1});
  cache.addEntry(2, TestDataEntry{2});  // same time
  cache.addEntry(3, TestDataEntry{3});
  EXPECT_EQ(cache.getSize(), 3u);
  EXPECT_EQ(cache.ageSetSize(), 3u);
  // The first added is the youngest element; the last moved 20 s back.
  for (int i = 0; i < 7; ++i) cache.addEntry(10 + i, TestDataEntry{});
  now += 1;
  cache.addEntry(50, TestDataEntry{});
  TestDataEntry e;
  EXPECT_TRUE(cache.getEntry(1, e));
  EXPECT_EQ(cache.getSize(), 10u);
}

TEST(EntryCacheRandomTest, RandomBackdatingStaysWithinTheSpread) {
  GXEntryCache<std::string, TestDataEntry> cache("gsm-known", 2, 10800, true);
  const double now = 500000;
  cache.setClock([&] { return now; });
  cache.seed(1);
  // With a spread of 1080 s an entry added later can be older than one added
  // before, and so be the one evicted for size.
  cache.addEntry("a", TestDataEntry{1});
  cache.addEntry("b", TestDataEntry{2});
  int evictedNewest = 0;
  for (int i = 0; i < 50; ++i) {
    cache.addEntry("x" + std::to_string(i), TestDataEntry{});
    TestDataEntry e;
    if (!cache.getEntry("x" + std::to_string(i), e)) ++evictedNewest;
  }
  EXPECT_GT(evictedNewest, 0);
  EXPECT_EQ(cache.getSize(), 2u);
  EXPECT_EQ(cache.keyToString(uint64_t{171}), "0000000000AB");
  EXPECT_EQ(cache.keyToString(std::string("310.410.7.99")), "310.410.7.99");
  EXPECT_EQ(cache.entryToString(), "");
}

}  // namespace
