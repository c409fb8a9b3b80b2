#include "geofixd/Daemon/Intersilo/GXTimer.h"

#include <chrono>
#include <cmath>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimerScheduler.h"
#include "platform/clock/Clock.h"

std::shared_ptr<GXTimer> GXTimer::createInSilo(const std::shared_ptr<GXSilo>& silo,
                                               std::unique_ptr<GXTimerScheduler> scheduler) {
  std::shared_ptr<GXTimer> timer(new GXTimer(silo, std::move(scheduler)));
  timer->scheduler_->setTimer(timer);
  timer->updateScheduler();
  return timer;
}

GXTimer::GXTimer(const std::shared_ptr<GXSilo>& silo, std::unique_ptr<GXTimerScheduler> scheduler)
    : silo_(silo), scheduler_(std::move(scheduler)) {}

GXTimer::~GXTimer() = default;

void GXTimer::setNextFireAfterDelay(double delay) {
  nextFireTime_ = delay > 0 ? plat::Clock::referenceNow() + delay : kNever;
  updateScheduler();
}

void GXTimer::setNextFireTime(double time) {
  nextFireTime_ = std::max(plat::Clock::referenceNow(), time);
  updateScheduler();
}

void GXTimer::setFireInterval(double interval) {
  fireInterval_ = interval > 0 ? interval : kNever;
  updateScheduler();
}

void GXTimer::setNextFireAfterDelay(double delay, double interval) {
  nextFireTime_ = delay > 0 ? plat::Clock::referenceNow() + delay : kNever;
  fireInterval_ = interval > 0 ? interval : kNever;
  updateScheduler();
}

void GXTimer::setNextFireTime(double time, double interval) {
  nextFireTime_ = std::max(plat::Clock::referenceNow(), time);
  fireInterval_ = interval > 0 ? interval : kNever;
  updateScheduler();
}

void GXTimer::invalidate() {
  handler_ = nullptr;
  nextFireTime_ = kNever;
  fireInterval_ = kNever;
  updateScheduler();
}

void GXTimer::shouldFire() {
  if (fireInterval_ == kNever) {
    nextFireTime_ = kNever;
  } else if (nextFireTime_ != kNever) {
    // First t0 + k * interval (k >= 1) that is later than now: a late
    // timer fires once and keeps its phase, and one firing right on time
    // reads the following period, not its own.
    // Platform timers wait whole microseconds: a time within one of now is due.
    const double now = plat::Clock::referenceNow() + 1e-6;
    if (nextFireTime_ <= now) {
      double k = std::floor((now - nextFireTime_) / fireInterval_) + 1;
      nextFireTime_ += k * fireInterval_;
      if (nextFireTime_ <= now) nextFireTime_ += fireInterval_;
    }
  }
  // A copy: the handler may replace or clear itself.
  std::function<void()> handler = handler_;
  if (handler) handler();
}

void GXTimer::updateScheduler() { scheduler_->reflectNextFireTime(nextFireTime_, fireInterval_); }
