#include "geofixd/Daemon/Providers/Location/Network/GXWifiAPLocationCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>
#include <sstream>
#include <string>

#include "geofixd/Daemon/Providers/Location/Tiles/GXEntryCache.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/clock/ManualClock.h"

namespace {

using APLocation = GXWifiAPLocationCache::APLocation;

APLocation at(float lat) { return APLocation{lat, -lat, 25.0f, -1000.0f, -1.0f, 0x1122334455667788ull}; }

// A cache whose clock is `now`, moved by the test.
struct Fixture {
  explicit Fixture(uint64_t maxSize, bool randomize = false) : cache("test", maxSize, randomize) {
    cache.setClock([this] { return now; });
    cache.seed(11);
  }
  bool has(uint64_t key) {
    APLocation out;
    return cache.getEntry(key, out);
  }
  // Each key's age stamp, read from print()'s age set lines.
  std::map<uint64_t, double> stamps() {
    GXLogCapture log;
    cache.print();
    std::map<uint64_t, double> result;
    std::istringstream lines(log.text());
    bool inAgeSet = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("Age Set :") != std::string::npos) inAgeSet = true;
      const size_t at = line.find("set, timestamp,  ");
      if (!inAgeSet || at == std::string::npos) continue;
      double stamp = 0;
      unsigned long long key = 0;
      if (std::sscanf(line.c_str() + at, "set, timestamp,  %lf, mac, %llx", &stamp, &key) == 2) result[key] = stamp;
    }
    return result;
  }
  double now = 800000000.0;
  GXWifiAPLocationCache cache;
};

TEST(GXWifiAPLocationCache, SelfTestPassesForSeveralSizes) {
  for (uint64_t n : {0, 1, 5, 64}) {
    Fixture f(n);
    f.cache.setClock([&f] { return f.now += 1.0; });
    EXPECT_TRUE(f.cache.TEST_addAndRemove()) << n;
    EXPECT_EQ(f.cache.size(), 0u);
    EXPECT_EQ(f.cache.ageSetSize(), 0u);
  }
}

TEST(GXWifiAPLocationCache, SizeBoundKeepsTheNewestAndReadsRefresh) {
  struct Case {
    const char* what;
    uint64_t maxSize;
    std::function<void(Fixture&)> act;
    std::vector<uint64_t> present;
    std::vector<uint64_t> absent;
  };
  const std::vector<Case> cases = {
      {"2N keys into N keep the N newest", 4,
       [](Fixture& f) {
         for (uint64_t k = 0; k < 8; ++k) {
           f.now += 1;
           f.cache.addEntry(k, at(static_cast<float>(k)));
           EXPECT_LE(f.cache.size(), 4u);
         }
       },
       {4, 5, 6, 7},
       {0, 1, 2, 3}},
      {"a re-added key becomes the newest", 3,
       [](Fixture& f) {
         for (uint64_t k : {1, 2, 3, 1, 4}) {
           f.now += 1;
           f.cache.addEntry(k, at(static_cast<float>(k)));
         }
       },
       {1, 3, 4},
       {2}},
      {"size 0 stays empty", 0,
       [](Fixture& f) {
         for (uint64_t k = 0; k < 3; ++k) {
           f.now += 1;
           f.cache.addEntry(k, at(1));
           EXPECT_EQ(f.cache.size(), 0u);
         }
       },
       {},
       {0, 1, 2}},
      {"a read outlives older unread entries", 3,
       [](Fixture& f) {
         for (uint64_t k : {1, 2, 3}) {
           f.now += 1;
           f.cache.addEntry(k, at(1));
         }
         f.now += 1;
         EXPECT_TRUE(f.has(1));
         f.now += 1;
         f.cache.addEntry(4, at(4));
       },
       {1, 3, 4},
       {2}},
      {"two entries at one instant both stay, the second goes first", 2,
       [](Fixture& f) {
         f.cache.addEntry(1, at(1));
         f.cache.addEntry(2, at(2));  // stamped 10 s earlier
         f.cache.addEntry(3, at(3));  // 10 s earlier still, then evicted at once
         EXPECT_EQ(f.cache.size(), 2u);
       },
       {1, 2},
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.maxSize);
    c.act(f);
    EXPECT_EQ(f.cache.size(), f.cache.ageSetSize());
    for (uint64_t k : c.present) EXPECT_TRUE(f.has(k)) << k;
    for (uint64_t k : c.absent) EXPECT_FALSE(f.has(k)) << k;
  }
}

TEST(GXWifiAPLocationCache, CollidingStampsMoveTenSecondsEarlier) {
  Fixture f(8);
  for (uint64_t k = 1; k <= 3; ++k) f.cache.addEntry(k, at(1));
  const auto stamps = f.stamps();
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_DOUBLE_EQ(stamps.at(1), f.now);
  EXPECT_DOUBLE_EQ(stamps.at(2), f.now - 10);
  EXPECT_DOUBLE_EQ(stamps.at(3), f.now - 20);
}

TEST(GXWifiAPLocationCache, AgedEntriesGoOldestFirst) {
  Fixture f(3);
  const double t0 = f.now;
  f.cache.addEntry(1, at(1));  // t0
  f.now = t0 + 1;
  f.cache.addEntry(2, at(2));  // t0 + 1
  f.now = t0 + 2;
  f.cache.addEntry(3, at(3));  // t0 + 2
  // 9720 s after entry 1, 9719 s after entry 2.
  f.now = t0 + 9720;
  f.cache.deleteAgedEntries();
  EXPECT_EQ(f.cache.size(), 2u);
  APLocation out;
  EXPECT_FALSE(f.cache.removeEntry(1));
  EXPECT_EQ(f.cache.size(), 2u);
  EXPECT_TRUE(f.cache.getEntry(2, out));
  EXPECT_TRUE(f.cache.getEntry(3, out));

  // An aged entry stays readable until eviction runs.
  Fixture g(3);
  g.cache.addEntry(7, at(7));
  g.now += 20000;
  EXPECT_TRUE(g.has(7));
}

TEST(GXWifiAPLocationCache, AgeEvictionThenOneBySize) {
  // Over-full can only be seen from inside addEntry: the aged entries go
  // first and then the single oldest, so a full cache of aged entries loses
  // all of them and keeps the new one.
  Fixture f(2);
  const double t0 = f.now;
  f.cache.addEntry(1, at(1));
  f.now = t0 + 1;
  f.cache.addEntry(2, at(2));
  f.now = t0 + 20000;
  f.cache.addEntry(3, at(3));
  EXPECT_EQ(f.cache.size(), 1u);
  EXPECT_TRUE(f.has(3));
}

TEST(GXWifiAPLocationCache, MissesChangeNothingButTheUncertainties) {
  Fixture f(4);
  f.cache.addEntry(1, at(1));
  EXPECT_FALSE(f.cache.removeEntry(9));
  EXPECT_EQ(f.cache.size(), 1u);
  APLocation out{5, 6, 7, 8, 9, 10};
  EXPECT_FALSE(f.cache.getEntry(9, out));
  EXPECT_EQ(out.lat, 5);
  EXPECT_EQ(out.lon, 6);
  EXPECT_EQ(out.hUnc, -1);
  EXPECT_EQ(out.alt, 8);
  EXPECT_EQ(out.vUnc, -1);
  EXPECT_EQ(out.payload, 10u);
  EXPECT_TRUE(f.cache.getEntry(1, out));
  EXPECT_EQ(out.lat, 1);
  EXPECT_EQ(out.hUnc, 25);
  EXPECT_EQ(out.payload, 0x1122334455667788ull);
  EXPECT_TRUE(f.cache.removeEntry(1));
  EXPECT_EQ(f.cache.ageSetSize(), 0u);
}

TEST(GXWifiAPLocationCache, RandomisedStampsLieWithin1079SecondsBeforeNow) {
  Fixture f(400, true);
  std::map<uint64_t, double> seen;
  for (uint64_t k = 0; k < 300; ++k) {
    f.now += 5000;  // far apart: no draw can collide with an earlier stamp
    f.cache.addEntry(k, at(1));
    const double stamp = f.stamps().at(k);
    EXPECT_LE(stamp, f.now);
    EXPECT_GE(stamp, f.now - 1079);
    seen[k] = f.now - stamp;
  }
  // The draws spread over the range (seeded: the same every run).
  double lowest = 1e9, highest = -1;
  for (const auto& [k, back] : seen) {
    lowest = std::min(lowest, back);
    highest = std::max(highest, back);
  }
  EXPECT_LT(lowest, 100);
  EXPECT_GT(highest, 980);
}

TEST(GXWifiAPLocationCache, DefaultClockIsTheReferenceClock) {
  plat::ManualClock clock;
  GXWifiAPLocationCache cache("clock", 2, false);
  cache.addEntry(1, at(1));
  clock.advance(9719.0);
  cache.deleteAgedEntries();
  EXPECT_EQ(cache.size(), 1u);
  clock.advance(1.0);
  cache.deleteAgedEntries();
  EXPECT_EQ(cache.size(), 0u);
}

TEST(GXWifiAPLocationCache, LocationText) {
  EXPECT_EQ(GXWifiAPLocationCache::toString(APLocation{0.5f, -1.25f, 100.0f, -1000.0f, -1.0f, 0}),
            "APLocation, loc, 0.50000000000000, -1.25000000000000, hUnc, 100.00000000000000");
}

TEST(GXWifiAPLocationCache, RecordServesTheTileSetsEntryCache) {
  GXEntryCache<unsigned long long, APLocation> entries("wifi-tile", 2, 10800, false);
  entries.addEntry(0x001b023c045dull, at(3));
  APLocation out;
  ASSERT_TRUE(entries.getEntry(0x001b023c045dull, out));
  EXPECT_EQ(out.lat, 3.0f);
  EXPECT_EQ(out.payload, 0x1122334455667788ull);
}

}  // namespace
