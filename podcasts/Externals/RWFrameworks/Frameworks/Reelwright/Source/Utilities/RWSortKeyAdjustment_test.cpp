#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWSortKeyAdjustment.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

std::vector<plat::ValueRef> objects(const std::vector<int64_t>& keys) {
  std::vector<plat::ValueRef> out;
  for (int64_t k : keys) {
    auto d = plat::Value::dictionary();
    d->setEntry("sortOrder", plat::Value::int64(k));
    out.push_back(d);
  }
  return out;
}

std::vector<int64_t> keys(const std::vector<plat::ValueRef>& objects) {
  std::vector<int64_t> out;
  for (const auto& o : objects) {
    int64_t v = 0;
    o->entry("sortOrder")->numberAs(v);
    out.push_back(v);
  }
  return out;
}

TEST(RWSortKeyAdjustment, KeepsKeysStrictlyDescending) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max(), kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    std::vector<int64_t> before;
    std::vector<int64_t> after;
    bool changed;
  } cases[] = {
      {{300, 200, 200}, {300, 250, 200}, true},     // room between the neighbours
      {{300, 200, 100}, {300, 200, 100}, false},    // already in order
      {{300, 300}, {350, 300}, true},               // first pair: above the second
      {{300, 299, 299}, {300, 200, 100}, true},     // e = 1: no room, reset
      {{300, 200, 300}, {300, 200, 100}, true},     // e = 0: reset
      {{300, 300, 300}, {350, 325, 300}, true},     // each step sees the change before it
      {{300, 100, 400}, {300, 100, 50}, true},      // e < 0 at the last object: s = r / 2
      {{100, 1, 300}, {300, 200, 100}, true},       // e < 0 at the last, r < 2: reset
      {{100, 50, 150, 10}, {100, 75, 50, 10}, true},  // e < 0 inside: d = 50, r = q - 25, s = q - 50
      {{100, 50, 101, 10}, {400, 300, 200, 100}, true},  // d <= 1: reset
      {{10, 5, 30, 1}, {400, 300, 200, 100}, true},  // d >= k(q): reset
      {{}, {}, false},
      {{7}, {7}, false},
      // Keys at the ends of the range: no room that does not wrap, reset.
      {{kMax, kMax}, {200, 100}, true},
      {{kMax, kMin, kMin}, {300, 200, 100}, true},
      {{-1, -5, kMax, 0}, {400, 300, 200, 100}, true},
  };
  for (const Case& c : cases) {
    RWSortKeyAdjustment adjust("sortOrder", 100);
    auto list = objects(c.before);
    EXPECT_EQ(adjust.resortKeyValueCodingObjects(list), c.changed);
    EXPECT_EQ(keys(list), c.after);
  }
}

TEST(RWSortKeyAdjustment, Reset) {
  RWSortKeyAdjustment adjust("sortOrder", 10);
  auto list = objects({0, 0, 0, 0});
  adjust.resetKeyValueCodingObjects(list);
  EXPECT_EQ(keys(list), (std::vector<int64_t>{40, 30, 20, 10}));
  EXPECT_EQ(adjust.stride(), 10u);
  EXPECT_EQ(adjust.sortKey(), "sortOrder");
}

}  // namespace
