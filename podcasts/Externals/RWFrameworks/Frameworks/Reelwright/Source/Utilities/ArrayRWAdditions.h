// Array(RWAdditions): searches and filters over arrays of the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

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
