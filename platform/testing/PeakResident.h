// The process's resident memory, now ("VmRSS") and at its peak ("VmHWM"),
// for tests and benchmarks that bound what a piece of work may hold at once.
#pragma once

#include <fstream>
#include <string>

namespace plat::testing {

// Starts a new peak, so that the next reading is the following work's own
// and not that of whatever ran before it in the process.
inline void resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The field of /proc/self/status ("VmHWM:", "VmRSS:"), in KiB.
inline long residentStatusKiB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  return 0;
}

inline long peakResidentKiB() { return residentStatusKiB("VmHWM:"); }

}  // namespace plat::testing
