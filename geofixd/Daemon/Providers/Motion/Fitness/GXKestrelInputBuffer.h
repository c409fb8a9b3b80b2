// GXKestrelInputBuffer<T>: the last 80 minutes of one data stream of the
// calorie models and the step-distance fusion, and the nearest sample to a
// time. A sample matches t only when its match time (gxKestrelMatchTime, found
// by argument-dependent lookup, so a new sample type declares its own beside
// itself) lies strictly closer than maxTimeDifference; of two equally near,
// the newer wins. Runs in its owner's silo; not thread-safe.
//
//   GXKestrelInputBuffer<GXOdometerEntry> buffer("GPS", 10.0);
//   buffer.add(entry);
//   GXOdometerEntry nearest;
//   if (buffer.getNearest(nearest, t)) { ... }
#pragma once

#include <cmath>
#include <cstddef>
#include <deque>
#include <limits>
#include <string>

#include "geofixd/Daemon/Providers/Motion/GXMotionStateMediator_Type.h"
#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerEntry.h"
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountEntry.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"

// The match time of each sample type: the time searches, pruning and
// readiness use.
inline double gxKestrelMatchTime(const GXOdometerEntry& e) { return e.startTime; }
inline double gxKestrelMatchTime(const GXElevationChangeEntry& e) { return e.startTime; }
inline double gxKestrelMatchTime(const GXCoarseElevationChangeEntry& e) { return e.startTime; }
inline double gxKestrelMatchTime(const GXStepCountEntry& e) { return e.startTime; }
namespace GXMotionStateMediator_Type {
inline double gxKestrelMatchTime(const MediatedMotionActivity& e) { return e.startTime; }
}  // namespace GXMotionStateMediator_Type

// "LogKestrelmetry", else "LogRiriravevud", else off.
inline bool gxKestrelLoggingEnabled() {
  bool on = false;
  auto settings = GXDaemonSettings::instance();
  if (settings->get("LogKestrelmetry", on, -1)) return on;
  if (settings->get("LogRiriravevud", on, -1)) return on;
  return false;
}

template <typename T>
class GXKestrelInputBuffer {
 public:
  static constexpr double kRetention = 4800.0;  // s, 80 minutes

  GXKestrelInputBuffer(const char* name, double maxTimeDifference)
      : name(name ? name : "KestrelInputSrc"),
        maxTimeDifference(maxTimeDifference),
        loggingEnabled(gxKestrelLoggingEnabled()) {}
  explicit GXKestrelInputBuffer(double maxTimeDifference) : GXKestrelInputBuffer(nullptr, maxTimeDifference) {}
  virtual ~GXKestrelInputBuffer() = default;

  // From the newest to the oldest, the whole buffer: ties keep the newer
  // sample, a sample exactly at t ends the scan.
  virtual bool findNearest(double t, size_t& index) const {
    double best = std::numeric_limits<double>::max();
    const double window = maxTimeDifference;
    // Iterators, not indexing: a deque's operator[] costs a division a step.
    auto match = samples.crend();
    for (auto it = samples.crbegin(); it != samples.crend(); ++it) {
      const double d = std::fabs(gxKestrelMatchTime(*it) - t);
      if (d < best && d < window) {
        best = d;
        match = it;
        if (d == 0) break;
      }
    }
    if (match == samples.crend()) return false;
    index = static_cast<size_t>(samples.crend() - match) - 1;
    return true;
  }

  virtual bool getNearest(T& out, double t) const {
    out = T{};
    size_t index = 0;
    if (!findNearest(t, index)) return false;
    out = samples[index];
    return true;
  }

  virtual void add(const T& sample) { samples.push_back(sample); }

  bool latest(T& out) const {
    if (samples.empty()) return false;
    out = samples.back();
    return true;
  }

  std::string name;
  double maxTimeDifference;
  std::deque<T> samples;
  bool loggingEnabled;
};
