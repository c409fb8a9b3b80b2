// Internal to platform/clock: the readings of the installed manual clock.
// The bases are written only while `installed` is false, so a reader that
// sees it true (acquire) sees them too; the values outlive every clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace plat::clock_internal {

struct ManualTime {
  std::atomic<bool> installed{false};
  std::atomic<int64_t> monotonicNs{0};
  int64_t monotonicBase = 0;
  double referenceBase = 0;
  // Seconds the reference clock was set by, apart from the others.
  std::atomic<double> referenceStep{0};
  int64_t bootBase = 0;
};

ManualTime& manualTime();

}  // namespace plat::clock_internal
