#include "geofixd/Shared/ZFAbsoluteTimeClock.h"

#include <limits>

#include "platform/clock/Clock.h"

namespace gx::chrono {

namespace {

ZFAbsoluteTimeClock::time_point fromUnixMicroseconds(int64_t us) {
  return ZFAbsoluteTimeClock::time_point(
      ZFAbsoluteTimeClock::duration(static_cast<double>(us - ZFAbsoluteTimeClock::kUnixOffsetMicroseconds) / 1000000.0));
}

}  // namespace

ZFAbsoluteTimeClock::time_point ZFAbsoluteTimeClock::now() noexcept {
  // The daemon's one reference clock: stamps taken here are compared with
  // those of plat::Clock, which a test's ManualClock moves.
  return time_point(duration(plat::Clock::referenceNow()));
}

ZFAbsoluteTimeClock::time_point ZFAbsoluteTimeClock::from_time_t(int64_t unixSeconds) noexcept {
  // Seconds to microseconds directly: the system clock's nanosecond ticks
  // would overflow far earlier. Beyond the 64-bit range the count saturates.
  int64_t us;
  if (__builtin_mul_overflow(unixSeconds, int64_t{1000000}, &us))
    us = unixSeconds < 0 ? std::numeric_limits<int64_t>::min() + kUnixOffsetMicroseconds
                         : std::numeric_limits<int64_t>::max();
  if (us < std::numeric_limits<int64_t>::min() + kUnixOffsetMicroseconds)
    us = std::numeric_limits<int64_t>::min() + kUnixOffsetMicroseconds;
  return fromUnixMicroseconds(us);
}

std::time_t ZFAbsoluteTimeClock::to_time_t(const time_point& t) noexcept {
  const double us = t.time_since_epoch().count() * 1000000.0 + 978307200000000.0;
  // Truncated toward zero to whole microseconds; values outside the 64-bit
  // range (and NaN, as 0) are clamped rather than left undefined.
  int64_t whole;
  if (us != us) {
    whole = 0;
  } else if (us >= 9223372036854775807.0) {
    whole = std::numeric_limits<int64_t>::max();
  } else if (us <= -9223372036854775808.0) {
    whole = std::numeric_limits<int64_t>::min();
  } else {
    whole = static_cast<int64_t>(us);
  }
  // The system clock's own conversion: whole seconds, truncated toward zero.
  return static_cast<std::time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::microseconds(whole)).count());
}

}  // namespace gx::chrono
