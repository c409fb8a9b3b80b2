// CodecDate: a date as the property-list codec holds it, whole seconds in 32
// bits plus microseconds (the fraction rounded), shared by both encoders so a
// date written by one reads back as the other's.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace plat::plist::internal {

struct CodecDate {
  int32_t seconds;
  int32_t usec;
};

// None for a date the codec cannot hold: not finite, at or below -2^31
// seconds (its mark of a failed conversion), or rounding to 2^31 or beyond.
inline std::optional<CodecDate> codecDateOf(double seconds) {
  if (!std::isfinite(seconds) || seconds <= static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      seconds >= 2147483648.0)
    return std::nullopt;
  double whole = std::floor(seconds);
  auto usec = static_cast<int32_t>(std::llround((seconds - whole) * 1e6));
  if (usec >= 1000000) {
    whole += 1;
    usec -= 1000000;
  }
  if (whole > static_cast<double>(std::numeric_limits<int32_t>::max())) return std::nullopt;
  return CodecDate{static_cast<int32_t>(whole), usec};
}

// The microseconds since 2001 a reader takes from a stored time `t` when it
// splits it as the codec does: whole seconds toward zero, then the fraction's
// microseconds toward zero. `t` is within the codec's range.
inline int64_t truncatedMicroseconds(double t) {
  const double whole = std::trunc(t);
  return static_cast<int64_t>(whole) * 1000000 + static_cast<int64_t>((t - whole) * 1000000);
}

}  // namespace plat::plist::internal
