/*
 * Fills a memory cache with small strings and checks what leaves it, and in which order, as limits
 * and clock change. The fixture is also the cache's delegate, so evicted objects land in a list
 * the tests compare, while replacements and explicit removals must leave that list empty. Time
 * stands still until a test moves `now`, which decides whether an insertion may run an eviction
 * pass. The last test has no fixture and runs eight threads against one cache.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWMemoryCache.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct RWMemoryCacheTest : ::testing::Test, RWMemoryCacheDelegate {
  void SetUp() override {
    cache.setClockForTesting([this] { return now; });
    cache.setDelegate(this);
  }
  void cacheWillEvictObject(RWMemoryCache&, const std::shared_ptr<const void>& object) override {
    // The cast holds for what put() stores, a std::string; a test that caches another type has to
    // detach the delegate first. The text is copied, so the record outlives the evicted object.
    evicted.push_back(*static_cast<const std::string*>(object.get()));
  }
  // The value equals its key, so `evicted` reads as the evicted keys in order.
  void put(const std::string& key, uint64_t cost) {
    cache.setObject(std::make_shared<std::string>(key), key, cost);
  }
  double now = 0;
  RWMemoryCache cache;
  std::vector<std::string> evicted;
};

TEST_F(RWMemoryCacheTest, ReplacingAKeyKeepsTheCountAndTellsNoOne) {
  cache.setTotalCostLimit(100);
  put("a", 10);
  put("a", 30);
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(cache.totalCost(), 30u);
  EXPECT_EQ(cache.costForObjectWithKey("a"), 30u);
  // A missing key answers the largest signed 64-bit value, not 0, so it differs from an entry
  // without cost.
  EXPECT_EQ(cache.costForObjectWithKey("b"), 9223372036854775807ull);
  EXPECT_TRUE(evicted.empty());
  EXPECT_EQ(*cache.objectForKey<std::string>("a"), "a");
  EXPECT_EQ(cache.objectForKey<int>("a"), nullptr);  // another type
}

TEST_F(RWMemoryCacheTest, LimitsAreCheckedOnInsertionAtMostEveryTenthOfASecond) {
  cache.setCountLimit(2);
  for (const char* k : {"a", "b", "c", "d"}) put(k, 1);
  EXPECT_EQ(cache.count(), 4u) << "within 0.1 s of creation nothing is evicted";
  // Counting from 0 makes the elapsed time exactly the double 0.1; from another start, rounding
  // could tip it past the interval.
  now += 0.1;
  put("e", 1);
  EXPECT_EQ(cache.count(), 5u) << "exactly 0.1 s is still too soon";
  now += 0.05;
  put("f", 1);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(evicted, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(cache.orderedKeysForTesting(), (std::vector<std::string>{"e", "f"}));
  // The pass at 0.15 began a new interval, so at 0.2 the insertion of g evicts nothing. The direct
  // call further down does not wait for the interval.
  now += 0.05;
  put("g", 1);
  EXPECT_EQ(cache.count(), 3u) << "the last pass was under 0.1 s ago";
  cache.checkLimitsAndEvictObjects();
  EXPECT_EQ(cache.count(), 2u);
}

TEST_F(RWMemoryCacheTest, AClockSetBackDoesNotStopEviction) {
  cache.setCountLimit(2);
  now = 1000;
  put("a", 1);
  put("b", 1);
  // All three insertions share time 1000, yet this one evicts a: the two within the limit did not
  // start the interval.
  put("c", 1);
  EXPECT_EQ(cache.count(), 2u);
  // The wall clock goes back a day: the next insertion over the limit still evicts.
  now -= 86400;
  put("d", 1);
  EXPECT_EQ(cache.count(), 2u);
  EXPECT_EQ(cache.orderedKeysForTesting(), (std::vector<std::string>{"c", "d"}));
  // The rate limit counts from that pass again.
  put("e", 1);
  EXPECT_EQ(cache.count(), 3u);
}

TEST_F(RWMemoryCacheTest, NoLimitsNeverEvict) {
  now += 5;
  for (int i = 0; i < 50; ++i) {
    put(std::to_string(i), 1000);
    now += 1;
  }
  EXPECT_EQ(cache.count(), 50u);
  EXPECT_EQ(cache.numberOfCachedItems(), 50);
}

TEST_F(RWMemoryCacheTest, CostThenCountOldestFirstALookUpMovesAnEntryLast) {
  put("a", 40);
  put("b", 40);
  put("c", 40);
  EXPECT_NE(cache.objectForKey<std::string>("a"), nullptr);
  EXPECT_EQ(cache.orderedKeysForTesting(), (std::vector<std::string>{"b", "c", "a"}));
  cache.setTotalCostLimit(100);
  cache.setCountLimit(1);
  now += 1;
  put("d", 10);
  // Cost phase: b goes (130 -> 90); count phase: c and a go.
  EXPECT_EQ(evicted, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(cache.allKeys(), (std::vector<std::string>{"d"}));
  EXPECT_EQ(cache.totalCost(), 10u);
}

// Records that it was asked to discard and answers with a fixed result, so one instance can refuse
// and another consent.
struct Stubborn : plat::DiscardableContent {
  explicit Stubborn(bool gives) : gives(gives) {}
  void discardContentIfPossible() override { asked = true; }
  bool isContentDiscarded() const override { return gives; }
  bool gives;
  bool asked = false;
};

TEST_F(RWMemoryCacheTest, ContentThatIsNotDiscardedIsSkipped) {
  // A Stubborn is not a std::string, so the fixture's callback would misread it.
  cache.setDelegate(nullptr);
  auto keeps = std::make_shared<Stubborn>(false);
  auto drops = std::make_shared<Stubborn>(true);
  cache.setObject(keeps, "keeps", 10);
  cache.setObject(drops, "drops", 10);
  put("plain", 10);
  cache.setCountLimit(1);
  now += 1;
  // Four entries against a limit of 1: keeps refuses, then drops, plain and even the entry just
  // added go, which brings the count down to 1.
  put("new", 10);
  EXPECT_TRUE(keeps->asked);
  EXPECT_TRUE(drops->asked);
  // The oldest keeps its place; the walk goes on, down to the newest entry.
  EXPECT_EQ(cache.allKeys(), (std::vector<std::string>{"keeps"}));
  EXPECT_EQ(cache.objectForKey<Stubborn>("drops"), nullptr);
  // With only stubborn entries the cache stays above its limit.
  cache.setObject(std::make_shared<Stubborn>(false), "keeps too", 10);
  now += 1;
  cache.setObject(std::make_shared<Stubborn>(false), "and this", 10);
  EXPECT_EQ(cache.count(), 3u);
}

TEST_F(RWMemoryCacheTest, RemovalsTellNoOne) {
  for (const char* k : {"art-1", "art-2", "other"}) put(k, 5);
  cache.removeObjectsForKeyWithPrefix("art-");
  EXPECT_EQ(cache.allKeys(), (std::vector<std::string>{"other"}));
  cache.removeObjectForKey("other");
  cache.removeObjectForKey("missing");
  EXPECT_EQ(cache.count(), 0u);
  put("x", 5);
  cache.removeAllObjects();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.totalCost(), 0u);
  EXPECT_EQ(cache.numberOfCachedItems(), 0);
  EXPECT_TRUE(evicted.empty());
  EXPECT_NE(cache.description().find("Internal Count: 0"), std::string::npos);
}

TEST(RWMemoryCacheStress, ManyThreadsKeepTheInvariants) {
  RWMemoryCache cache;
  cache.setCountLimit(64);
  cache.setTotalCostLimit(64 * 100);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 2000; ++i) {
        // 300 is a multiple of 5, so within one thread a key meets the same operation each time.
        // The factor shifts each thread by 119 keys, which is 4 modulo 5, so across the threads a
        // key is set, read and removed.
        std::string key = std::to_string((t * 7919 + i) % 300);
        switch (i % 5) {
          case 0: case 1: cache.setObject(std::make_shared<int>(i), key, uint64_t(1 + i % 200)); break;
          case 2: (void)cache.objectForKey<int>(key); break;
          case 3: cache.removeObjectForKey(key); break;
          default: cache.removeObjectsForKeyWithPrefix(key); break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  // These reads need the join first: a key removed between this list and its cost look-up would
  // add the missing-key value to the sum.
  auto keys = cache.allKeys();
  EXPECT_EQ(uint64_t(keys.size()), cache.count());
  EXPECT_EQ(cache.numberOfCachedItems(), int64_t(cache.count()));
  uint64_t sum = 0;
  for (const auto& k : keys) sum += cache.costForObjectWithKey(k);
  EXPECT_EQ(sum, cache.totalCost());
}

}  // namespace
