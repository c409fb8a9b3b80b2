// GXKestrelInput<T>: a buffered input that says whether its consumer may
// evaluate time t now or should wait for a sample still in transit, and that
// is active (its producer asked to produce) within a window that activations
// extend. An active source waits up to getTimeout(t) on the update clock for
// a sample at t, but not for times outside its active window (each end
// widened by maxTimeDifference); an inactive one waits 2 s. The elevation
// input (T = GXElevationChangeEntry) also grades its samples
// (GXElevationGradeEstimator) and holds an ungraded match back until its
// time-out. Runs in its owner's silo.
//
//   GXKestrelInput<GXExtendedStepCountEntry> steps("PedestrianStepCountBuffer", true, 10, kForEver);
//   steps.update(now);
//   if (steps.isReady(t)) steps.getNearest(entry, t);
#pragma once

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include "geofixd/Daemon/Providers/Motion/Fitness/GXElevationGradeEstimator.h"
#include "geofixd/Daemon/Providers/Motion/Fitness/GXKestrelInputBuffer.h"
#include "geofixd/Shared/GXLogInterface.h"

template <typename T>
class GXKestrelInput : public GXKestrelInputBuffer<T> {
 public:
  static constexpr bool kIsElevation = std::is_same_v<T, GXElevationChangeEntry>;
  static constexpr double kActiveInterval = 30.0;    // s
  static constexpr double kInactiveWait = 2.0;       // s

  GXKestrelInput(const char* name, bool initiallyActive, double timeout, double maxTimeDifference)
      : GXKestrelInputBuffer<T>(name, maxTimeDifference),
        activeStart(initiallyActive ? 0 : std::numeric_limits<double>::max()),
        active(initiallyActive),
        activeUntil(initiallyActive ? std::numeric_limits<double>::max() : 0),
        timeout(timeout) {}

  void add(const T& sample) override {
    if constexpr (kIsElevation) {
      if (this->loggingEnabled)
        GXLOG("Generic", kGXLogStatus,
              "Updating Elevation, time stamp, %.2lf, elevationAscended, %d, elevationDescended, %d, srcName, %s\n",
              sample.startTime, static_cast<int>(sample.elevationAscended),
              static_cast<int>(sample.elevationDescended), this->name.c_str());
      this->samples.push_back(sample);
      grade.add(this->samples, this->loggingEnabled);
    } else {
      GXKestrelInputBuffer<T>::add(sample);
    }
  }

  virtual void update(double now) {
    lastUpdateTime = now;
    if (active && now > activeUntil && stopActive()) active = false;
    auto& s = this->samples;
    if constexpr (kIsElevation) {
      while (!s.empty() && s.front().startTime < now - GXKestrelInputBuffer<T>::kRetention) s.pop_front();
    } else {
      while (!s.empty() && std::fabs(now - gxKestrelMatchTime(s.front())) > GXKestrelInputBuffer<T>::kRetention)
        s.pop_front();
    }
  }

  virtual bool isReady(double t) {
    bool ready = kIsElevation ? elevationReady(t) : baseReady(t);
    if (!kIsElevation && this->loggingEnabled)
      GXLOG("Generic", kGXLogStatus, ready ? "%s is ready at, %f, timeout, %f\n" : "%s is not ready at, %f, timeout, %f\n",
            this->name.c_str(), t, getTimeout(t));
    return ready;
  }

  virtual double getTimeout(double) { return timeout; }
  virtual bool startActive() { return true; }
  virtual bool stopActive() { return true; }

  // Keeps the source active until at least start + duration.
  bool activate(double start, double duration) {
    if (!active && startActive()) {
      activeStart = start;
      active = true;
    }
    activeUntil = std::max(activeUntil, start + duration);
    return active;
  }

  double newestMatchTime() const {
    return this->samples.empty() ? std::numeric_limits<double>::lowest() : gxKestrelMatchTime(this->samples.back());
  }

  double activeStart;
  bool active;
  double activeUntil;
  double timeout;
  double lastUpdateTime = 0;
  double activeInterval = kActiveInterval;
  [[no_unique_address]] std::conditional_t<kIsElevation, GXElevationGradeEstimator, std::monostate> grade;

 protected:
  bool waitingInWindow(double t) {
    return active && activeStart - this->maxTimeDifference < t && t < activeUntil + this->maxTimeDifference &&
           lastUpdateTime - getTimeout(t) < t;
  }

  bool baseReady(double t) {
    size_t index = 0;
    if (newestMatchTime() >= t) {
      if (this->findNearest(t, index)) return true;
    } else if (waitingInWindow(t)) {
      return false;
    }
    if (active) return true;
    return !(lastUpdateTime - kInactiveWait < t);
  }

 private:
  bool elevationReady(double t) {
    if constexpr (kIsElevation) {
      size_t index = 0;
      bool ready;
      if (this->findNearest(t, index)) {
        const T& match = this->samples[index];
        ready = match.gradeType != GXElevationGradeEstimator::kUngraded || t <= lastUpdateTime - timeout;
        if (this->loggingEnabled && ready)
          GXLOG("Generic", kGXLogStatus, "ElevationSrc ready at time, %.2f, nearest data point at time, %.2f\n", t,
                match.startTime);
      } else {
        ready = newestMatchTime() >= t || !active || t <= activeStart - this->maxTimeDifference ||
                t >= activeUntil + this->maxTimeDifference || t <= lastUpdateTime - getTimeout(t);
        if (this->loggingEnabled && ready)
          GXLOG("Generic", kGXLogStatus, "ElevationSrc ready at time, %.2f, no data point\n", t);
      }
      if (this->loggingEnabled && !ready) GXLOG("Generic", kGXLogStatus, "ElevationSrc not ready at time, %.2f \n", t);
      return ready;
    } else {
      (void)t;
      return false;
    }
  }
};
