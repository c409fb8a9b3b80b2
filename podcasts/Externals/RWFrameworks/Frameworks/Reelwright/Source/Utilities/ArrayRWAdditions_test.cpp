/*
 * Checks the binary search, the key filters, caseless containment and the two copying helpers on
 * small arrays. The dictionaries carry a name to filter by and a numeric tag that identifies them,
 * so a result's content and order can be compared as a plain list of numbers.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ArrayRWAdditions.h"

#include <gtest/gtest.h>

namespace {

using plat::Value;
using plat::ValueRef;

ValueRef item(const char* value, int tag) {
  ValueRef d = Value::dictionary();
  d->setEntry("name", Value::string(value));
  d->setEntry("tag", Value::int64(tag));
  return d;
}

// Needs a non-null array whose elements all have a tag entry, as it follows both without a check.
std::vector<int64_t> tags(const ValueRef& array) {
  std::vector<int64_t> out;
  for (const ValueRef& e : array->elements()) {
    int64_t t = 0;
    e->entry("tag")->numberAs(t);
    out.push_back(t);
  }
  return out;
}

TEST(ArrayRWAdditions, BinarySearchFindsTheFirstEqualValue) {
  std::vector<int> values = {1, 3, 3, 5};
  auto self = [](int v) { return v; };
  // The search closes in on the left of two equal values: mid 2 and mid 1 hold 3 and pull `hi`
  // down to 1, mid 0 holds 1 and lifts `lo` to 1. For 4 it ends at index 3, whose 5 is not equal.
  EXPECT_EQ(indexOfObjectWithValueForKeyPath(values, 3, self), 1u);
  EXPECT_EQ(indexOfObjectWithValueForKeyPath(values, 4, self), RWNotFound);
  EXPECT_EQ(indexOfObjectWithValueForKeyPath(std::vector<int>{}, 1, self), RWNotFound);
  EXPECT_EQ(indexForIndexPath(std::nullopt), RWNotFound);
  EXPECT_EQ(indexForIndexPath(std::make_pair(uint64_t(2), uint64_t(7))), 7u);
}

TEST(ArrayRWAdditions, KeyFiltersMergeSortedLists) {
  ValueRef array = Value::array({item("b", 1), item("a", 2), item("", 3), item("c", 4), item("a", 5)});
  // By name the tags sort as 3 (empty), 2 and 5 (a), 1 (b), 4 (c), and the strings as a, c. The
  // cursor stays on a matched string, so both a elements match, and the stable sort leaves 2
  // before 5. The empty name matches nothing and lands among the others.
  ValueRef kept = ArrayRWAdditions::arrayOfObjectsContainingMatchingKey(array, "name", {"c", "a"});
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(tags(kept), (std::vector<int64_t>{2, 5, 4}));
  ValueRef rest = ArrayRWAdditions::arrayRemovingObjectsByKey(array, "name", {"c", "a"});
  EXPECT_EQ(tags(rest), (std::vector<int64_t>{3, 1}));
  EXPECT_EQ(ArrayRWAdditions::arrayOfObjectsContainingMatchingKey(array, "name", {}), nullptr);
  EXPECT_EQ(ArrayRWAdditions::arrayRemovingObjectsByKey(array, "", {"a"}), array);
  EXPECT_EQ(ArrayRWAdditions::arrayRemovingMatchingStrings({"x", "b", "a"}, {"b"}),
            (std::vector<std::string>{"a", "x"}));
  EXPECT_EQ(ArrayRWAdditions::arrayRemovingMatchingStrings({"x", "b"}, {}), (std::vector<std::string>{"x", "b"}));
}

TEST(ArrayRWAdditions, CaseInsensitiveContainment) {
  struct Case {
    const char* element;
    const char* text;
    bool contained;
  } cases[] = {
      {"Hello", "hELLO", true},
      {"Hello", "Help", false},
      {"\u00C9cole", "\u00E9COLE", true},                // beyond ASCII
      {"\u0391\u03B8\u03AE\u03BD\u03B1", "\u03B1\u0398\u0389\u039D\u0391", true},  // Greek
      {"\u00C9cole", "ecole", false},                     // accents still count
  };
  for (const Case& c : cases)
    EXPECT_EQ(ArrayRWAdditions::containsStringCaseInsensitive({"x", c.element}, c.text), c.contained) << c.element;
}

TEST(ArrayRWAdditions, ReversedAndDeepCopies) {
  ValueRef array = Value::array({item("a", 1), item("b", 2)});
  EXPECT_EQ(tags(ArrayRWAdditions::rwReversedArray(array)), (std::vector<int64_t>{2, 1}));
  ValueRef copy = ArrayRWAdditions::deepCopy(array);
  ASSERT_TRUE(copy->equals(*array));
  // Changes a dictionary inside the copy, not the array itself, since a shallow copy would pass
  // the equality check above but fail here.
  copy->elements()[0]->setEntry("name", Value::string("changed"));
  EXPECT_EQ(array->elements()[0]->entry("name")->str(), "a") << "the copy owns its dictionaries";
}

}  // namespace
