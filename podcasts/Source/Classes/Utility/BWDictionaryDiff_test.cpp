/*
 * Feeds dictionaries to a diff in sequence and checks what the recording callbacks heard. The
 * lists are compared whole, so a lost, extra or misplaced report fails.
 */
#include "podcasts/Source/Classes/Utility/BWDictionaryDiff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using plat::Value;
using plat::ValueRef;

// Numbers print alike whatever their width, so int32 1 and int64 1 both give "1"; an absent value
// gives "none".
std::string show(const ValueRef& v) {
  if (!v) return "none";
  int64_t i = 0;
  if (v->numberAs(i)) return std::to_string(i);
  return v->str();
}

TEST(BWDictionaryDiffTest, ReportsExactlyTheWatchedKeysThatChanged) {
  BWDictionaryDiff diff(std::set<std::string>{"a", "b", "c", "d"});
  std::vector<std::string> first, second;
  diff.addCallback([&](const std::string& k, const ValueRef& o, const ValueRef& n) {
    first.push_back(k + ":" + show(o) + "->" + show(n));
  });
  diff.addCallback([&](const std::string& k, const ValueRef&, const ValueRef&) { second.push_back(k); });

  // Nothing is stored yet, so each watched key present here counts as added; z is not watched and
  // stays out of the list.
  diff.setDictionary(Value::dictionary({{"b", Value::int32(1)}, {"c", Value::string("x")}, {"z", Value::int32(0)}}));
  EXPECT_EQ(first, (std::vector<std::string>{"b:none->1", "c:none->x"}));
  first.clear();
  second.clear();

  // b equal (another object), c removed, a added, z (not watched) changed,
  // d absent on both sides.
  diff.setDictionary(Value::dictionary({{"a", Value::int32(5)}, {"b", Value::int64(1)}, {"z", Value::int32(9)}}));
  EXPECT_EQ(first, (std::vector<std::string>{"a:none->5", "c:x->none"}));
  EXPECT_EQ(second, (std::vector<std::string>{"a", "c"}));

  // The very same dictionary: nothing.
  first.clear();
  diff.setDictionary(diff.dictionary());
  EXPECT_TRUE(first.empty());
}

TEST(BWDictionaryDiffTest, NoKeysWatchedReportsNothingAndSetPropertiesComparesNothing) {
  BWDictionaryDiff diff;
  int calls = 0;
  diff.addCallback([&](const std::string&, const ValueRef&, const ValueRef&) { ++calls; });
  diff.setDictionary(Value::dictionary({{"a", Value::int32(1)}}));
  // The stored dictionary already holds a = 1, but watching it reports nothing until the next
  // setDictionary compares 1 with 2 and makes the single call.
  diff.setProperties(std::set<std::string>{"a"});
  EXPECT_EQ(calls, 0);
  diff.setDictionary(Value::dictionary({{"a", Value::int32(2)}}));
  EXPECT_EQ(calls, 1);
}

}  // namespace
