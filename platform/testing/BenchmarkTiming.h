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

// The best of a few runs of `work`, in CPU seconds of this thread: tests
// that hold a path to linear time compare it at two sizes, where waiting for
// a core on a loaded machine does not count and a busy one only adds time.
template <typename F>
double bestThreadCpuSeconds(int runs, F&& work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const double start = threadCpuSeconds();
    work();
    best = std::min(best, threadCpuSeconds() - start);
  }
  return best;
}

inline double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace plat::testing
