// GXTimerScheduler: what arms the platform timer behind a GXTimer.
//
// A GXTimer owns its scheduler and tells it, after every change, the next
// fire time (reference time, seconds since 2001-01-01) and the repeat
// interval (seconds); GXTimer::kNever in either means "not armed" / "does not
// repeat". The scheduler refers to its timer weakly and calls
// GXTimer::shouldFire in the timer's silo when the platform timer fires.
#pragma once

#include <memory>

class GXTimer;

class GXTimerScheduler {
 public:
  virtual ~GXTimerScheduler() = default;
  virtual void reflectNextFireTime(double nextFireTime, double fireInterval) = 0;
  virtual std::shared_ptr<GXTimer> timer() const = 0;
  virtual void setTimer(const std::shared_ptr<GXTimer>& timer) = 0;
};
