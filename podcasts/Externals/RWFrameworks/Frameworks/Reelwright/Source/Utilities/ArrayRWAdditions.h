// Array(RWAdditions): searches and filters over arrays of the library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

// The index that says "not found": the largest signed 64-bit value.
inline constexpr uint64_t RWNotFound = 0x7fffffffffffffffULL;

// indexOfObjectWithValue:forKeyPath: over an array sorted ascending by the
// value that `keyPath` reads from an element: the index of the first element
// whose value equals `value`, else RWNotFound.
template <typename Element, typename Value, typename KeyPath>
uint64_t indexOfObjectWithValueForKeyPath(const std::vector<Element>& array, const Value& value, KeyPath&& keyPath) {
  size_t lo = 0, hi = array.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (std::invoke(keyPath, array[mid]) < value) lo = mid + 1;
    else hi = mid;
  }
  if (lo < array.size() && std::invoke(keyPath, array[lo]) == value) return lo;
  return RWNotFound;
}

// The key filters: the elements sorted ascending by their value for a key
// (`keyOf` answers the value, or nullopt when missing), merged with the
// strings sorted ascending; an empty or missing value never matches.
// `keep` chooses the matching elements (true) or the others (false). Both
// come in sorted order, not the receiver's. nullopt when the strings, the
// array or the key is empty (the callers answer nil or the receiver).
template <typename Element, typename KeyOf>
std::optional<std::vector<Element>> filterByMatchingStrings(const std::vector<Element>& array, bool keyIsEmpty,
                                                            std::vector<std::string> strings, KeyOf&& keyOf,
                                                            bool keep) {
  if (strings.empty() || array.empty() || keyIsEmpty) return std::nullopt;
  std::vector<std::pair<std::optional<std::string>, const Element*>> sorted;
  sorted.reserve(array.size());
  for (const Element& e : array) sorted.emplace_back(keyOf(e), &e);
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(strings.begin(), strings.end());
  std::vector<Element> out;
  size_t cursor = 0, dropped = 0;
  for (const auto& [value, element] : sorted) {
    bool match = false;
    if (cursor < strings.size() && value && !value->empty()) {
      while (cursor < strings.size() && strings[cursor] < *value) ++cursor;
      match = cursor < strings.size() && strings[cursor] == *value;
    }
    if (match == keep) out.push_back(*element);
    else ++dropped;
  }
  if (out.size() + dropped != array.size())
    RW_LOG("Unexpected Counts: Unfiltered: %d; Filter: %d; Filtered: %d; Filter Hit: %d", int64_t(array.size()),
           int64_t(strings.size()), int64_t(out.size()), int64_t(dropped));
  return out;
}

class ArrayRWAdditions {
 public:
  // arrayOfObjectsContainingMatchingKey:matchingStrings: over values:
  // the dictionaries whose string under `key` is one of the strings; nullptr
  // when the strings, the array or the key is empty.
  static plat::ValueRef arrayOfObjectsContainingMatchingKey(const plat::ValueRef& array, const std::string& key,
                                                            const std::vector<std::string>& strings);
  // arrayRemovingObjectsByKey:matchingStrings: the others; the receiver
  // itself when the strings, the array or the key is empty.
  static plat::ValueRef arrayRemovingObjectsByKey(const plat::ValueRef& array, const std::string& key,
                                                  const std::vector<std::string>& strings);
  // arrayRemovingMatchingStrings: the strings not among `strings`, sorted.
  static std::vector<std::string> arrayRemovingMatchingStrings(const std::vector<std::string>& array,
                                                               const std::vector<std::string>& strings);
  static bool containsStringCaseInsensitive(const std::vector<std::string>& array, std::string_view text);
  // A new array in reverse order.
  static plat::ValueRef rwReversedArray(const plat::ValueRef& array);
  // Every container copied too.
  static plat::ValueRef deepCopy(const plat::ValueRef& array);
};

// indexForIndexPath: the row of an index path (section, row), RWNotFound for none.
inline uint64_t indexForIndexPath(const std::optional<std::pair<uint64_t, uint64_t>>& indexPath) {
  return indexPath ? indexPath->second : RWNotFound;
}
