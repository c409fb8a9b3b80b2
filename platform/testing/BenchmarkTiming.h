// Timing for benchmarks that run a path and its floor side by side in every
// iteration: each side on the calling thread's CPU clock, so a busy machine
// weighs on both alike, and the median of the iterations' ratios.
#pragma once

#include <time.h>

#include <algorithm>
#include <vector>

namespace plat::testing {

inline double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace plat::testing
