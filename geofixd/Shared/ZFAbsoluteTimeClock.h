// gx::chrono::ZFAbsoluteTimeClock: the clock of the platform's reference
// time, seconds since 1 January 2001 00:00:00 UTC (978307200 seconds after
// the Unix epoch), as a double.
//
// A clock in the manner of the standard ones: time_point and duration types,
// now(), and conversions to and from Unix seconds that go through whole
// microseconds of the system clock. now() is plat::Clock::referenceNow(): the
// wall clock, or a test's ManualClock while one is installed; not steady.
// Stateless; callable from any thread.
//
//   using gx::chrono::ZFAbsoluteTimeClock;
//   ZFAbsoluteTimeClock::time_point t = ZFAbsoluteTimeClock::now();
//   double seconds = t.time_since_epoch().count();
//   std::time_t unix = ZFAbsoluteTimeClock::to_time_t(t);
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace gx::chrono {

class ZFAbsoluteTimeClock {
 public:
  // A 64-bit double, as on the devices whose timestamps we exchange.
  using rep = double;
  using period = std::ratio<1>;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<ZFAbsoluteTimeClock, duration>;
  static constexpr bool is_steady = false;

  // Microseconds between the Unix epoch and the reference date.
  static constexpr int64_t kUnixOffsetMicroseconds = 978307200000000LL;

  static time_point now() noexcept;
  static time_point from_time_t(int64_t unixSeconds) noexcept;
  static std::time_t to_time_t(const time_point& t) noexcept;
};

}  // namespace gx::chrono
