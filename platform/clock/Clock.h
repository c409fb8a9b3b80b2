// plat::Clock: the clocks that timers and time-outs read.
//
// Three readings of one time line:
// - now(): the monotonic clock (a std::chrono clock; it does not move with
//   the wall clock and does not count suspend), what run-loop timers, timer
//   sources, queue `after` and silo timers wait on;
// - referenceNow(): the platform's reference time, seconds since 2001-01-01
//   UTC as a double, what fire dates and stored times are written in;
// - bootNanoseconds(): the boot-time clock, which keeps counting through
//   suspend (wake timers).
// Normally these are the kernel's clocks. A test may install a
// plat::ManualClock (ManualClock.h), which stops all three and moves them
// only when the test says so, together; every timer that reads this clock
// then fires from ManualClock::advance. File times and the system clock
// (std::chrono::system_clock, log stamps) always stay real.
//
//   auto deadline = plat::Clock::now() + std::chrono::seconds(5);
//   double stamp = plat::Clock::referenceNow();
#pragma once

#include <chrono>
#include <cstdint>

namespace plat {

class Clock {
 public:
  // A std::chrono clock on the same epoch as std::chrono::steady_clock.
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
  // Seconds since 2001-01-01 00:00:00 UTC.
  static double referenceNow() noexcept;
  // Nanoseconds on the boot-time clock (counts suspend).
  static int64_t bootNanoseconds() noexcept;

  // The monotonic deadline `seconds` from now, in whole microseconds: now()
  // for 0 or less, time_point::max() beyond any horizon (some 285 years:
  // further, the clock's nanoseconds would overflow) or for NaN or infinity.
  static time_point deadlineAfter(double seconds) noexcept;
  // The monotonic deadline of a reference date: deadlineAfter the delay until
  // `referenceTime`, time_point::max() for one not finite. Reference dates
  // near the present carry about a tenth of a microsecond, which the whole
  // microseconds round away: a date set as referenceNow() + d waits exactly d.
  static time_point deadlineForReference(double referenceTime) noexcept;

  // The kernel's readings, whatever clock is installed.
  static time_point realNow() noexcept;
  static double realReferenceNow() noexcept;
  static int64_t realBootNanoseconds() noexcept;

  // Seconds between the Unix epoch and the reference date.
  static constexpr double kReferenceEpochOffset = 978307200.0;
};

}  // namespace plat
