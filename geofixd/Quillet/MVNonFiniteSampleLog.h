// MVNonFiniteSampleLog: the count of non-finite samples a motion class has
// skipped, logged at most once a minute so that a sensor that keeps sending
// NaN cannot flood the log.
//
// Contract:
//  - skip(v...) is true when any value is not finite; the sample is then
//    counted, and a line "<owner> skipped <n> non-finite samples\n" (n the
//    samples since the last line) is written when none was written in the
//    last 60 s of the steady clock.
//  - No allocation; no locking (each owner has its own).
//
//   MVNonFiniteSampleLog fSkipped{"MVDropDetector"};
//   if (fSkipped.skip(x, y, z)) return 0;
#pragma once

#include <cmath>
#include <cstdint>

class MVNonFiniteSampleLog {
 public:
  explicit MVNonFiniteSampleLog(const char* owner) : fOwner(owner) {}

  template <typename... V>
  bool skip(V... values) {
    if ((std::isfinite(static_cast<double>(values)) && ...)) return false;
    note();
    return true;
  }

  uint64_t skipped() const { return fTotal; }

 private:
  void note();

  const char* fOwner;
  uint64_t fTotal = 0;
  uint64_t fSinceLine = 0;
  int64_t fLastLineNs = 0;
  bool fLogged = false;
};
