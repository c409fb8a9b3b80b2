/*
 * Takes each reading from the kernel or, while a manual clock is installed, from the shared
 * ManualTime record, and turns delays and reference dates into deadlines. The three readings test
 * the installed flag first and then follow one moving counter, monotonicNs. Deadlines are built on
 * now(), so they belong to whichever clock is in force.
 */
#include "platform/clock/Clock.h"

#include <time.h>

#include <cmath>

#include "platform/clock/internal/ManualTime.h"

namespace plat {

Clock::time_point Clock::realNow() noexcept {
  return time_point(std::chrono::duration_cast<duration>(std::chrono::steady_clock::now().time_since_epoch()));
}

double Clock::realReferenceNow() noexcept {
  using namespace std::chrono;
  return duration_cast<std::chrono::duration<double>>(system_clock::now().time_since_epoch()).count() -
         kReferenceEpochOffset;
}

int64_t Clock::realBootNanoseconds() noexcept {
  struct timespec ts {};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Clock::time_point Clock::now() noexcept {
  if (clock_internal::manualTime().installed.load(std::memory_order_acquire))
    return time_point(duration(clock_internal::manualTime().monotonicNs.load(std::memory_order_acquire)));
  return realNow();
}

double Clock::referenceNow() noexcept {
  const clock_internal::ManualTime& m = clock_internal::manualTime();
  // With base 1000, step 5 and 2500000000 ns moved, this gives 1007.5.
  if (m.installed.load(std::memory_order_acquire))
    return m.referenceBase + m.referenceStep.load(std::memory_order_acquire) +
           static_cast<double>(m.monotonicNs.load(std::memory_order_acquire) - m.monotonicBase) / 1e9;
  return realReferenceNow();
}

int64_t Clock::bootNanoseconds() noexcept {
  const clock_internal::ManualTime& m = clock_internal::manualTime();
  if (m.installed.load(std::memory_order_acquire))
    return m.bootBase + (m.monotonicNs.load(std::memory_order_acquire) - m.monotonicBase);
  return realBootNanoseconds();
}

Clock::time_point Clock::deadlineAfter(double seconds) noexcept {
  // NaN compares false with both limits below and would reach the integer cast.
  if (std::isnan(seconds)) return time_point::max();
  const double us = std::round(seconds * 1e6);
  if (us <= 0) return now();
  // 9.0e15 us is 9.0e18 ns, which leaves now() about 2.2e17 ns before the sum passes int64_t.
  if (us >= 9.0e15) return time_point::max();
  return now() + std::chrono::microseconds(static_cast<int64_t>(us));
}

Clock::time_point Clock::deadlineForReference(double referenceTime) noexcept {
  // Without this test minus infinity would come out as now().
  if (!std::isfinite(referenceTime)) return time_point::max();
  return deadlineAfter(referenceTime - referenceNow());
}

}  // namespace plat
