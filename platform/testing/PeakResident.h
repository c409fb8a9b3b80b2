// The process's peak resident memory ("VmHWM"), for tests that bound what a
// piece of work may hold at once.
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

inline long peakResidentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

}  // namespace plat::testing
