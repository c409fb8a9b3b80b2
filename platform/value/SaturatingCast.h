// plat::saturatingCast<Int>(double): a double truncated toward zero to an
// integer type inside the type's range, saturated at its limits outside it,
// and 0 for NaN (a plain cast of a double outside the range is undefined
// behaviour).
//
//   int64_t plays = plat::saturatingCast<int64_t>(1e129);  // INT64_MAX
#pragma once

#include <cmath>
#include <limits>

namespace plat {

template <typename Int>
Int saturatingCast(double value) {
  if (std::isnan(value)) return 0;
  // The limits as doubles: a 64-bit max() rounds up to 2^64 or 2^63, so >=
  // catches it.
  constexpr double low = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= low) return std::numeric_limits<Int>::min();
  if (value >= high) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

}  // namespace plat
