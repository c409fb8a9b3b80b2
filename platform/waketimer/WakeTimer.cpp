#include "platform/waketimer/WakeTimer.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/clock/Clock.h"
#include "platform/clock/ManualClock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopTimer.h"

namespace plat {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;
// Far enough for "practically never" without overflowing timespec arithmetic.
constexpr int64_t kLatestFireNs = std::numeric_limits<int64_t>::max() / 2;

int64_t bootNowNs() { return Clock::bootNanoseconds(); }

int64_t fireTimeAfter(double delaySeconds) {
  int64_t now = bootNowNs();
  if (std::isnan(delaySeconds) || delaySeconds <= 0) return now;
  double delayNs = delaySeconds * 1e9;
  if (delayNs >= static_cast<double>(kLatestFireNs - now)) return kLatestFireNs;
  return now + static_cast<int64_t>(delayNs);
}

}  // namespace

std::shared_ptr<WakeTimer> WakeTimer::create(std::string serviceIdentifier, double delaySeconds, Callback callback) {
  return std::make_shared<WakeTimer>(std::move(serviceIdentifier), fireTimeAfter(delaySeconds), std::move(callback));
}

WakeTimer::WakeTimer(std::string serviceIdentifier, int64_t fireBootNs, Callback callback)
    : serviceIdentifier_(std::move(serviceIdentifier)), fireBootNs_(fireBootNs), callback_(std::move(callback)) {}

WakeTimer::~WakeTimer() {
  // Only reached once the watch no longer refers to us (fired, invalidated
  // or never scheduled); the descriptor may still be open.
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked();
}

void WakeTimer::setMinimumEarlyFireProportion(double proportion) {
  std::lock_guard<std::mutex> lock(mutex_);
  minimumEarlyFireProportion_ = proportion;
}

double WakeTimer::minimumEarlyFireProportion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return minimumEarlyFireProportion_;
}

void WakeTimer::setWakesSystem(bool wakes) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakesSystem_ = wakes;
}

bool WakeTimer::wakesSystem() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wakesSystem_;
}

bool WakeTimer::schedule(RunLoop& loop) {
  std::shared_ptr<RunLoopFdWatch> watch;
  std::shared_ptr<RunLoopTimer> manual;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return false;
    if (scheduled_) return true;
    if (ManualClock::installed()) {
      // A test moves time: wait on the manual clock through a run-loop
      // timer on the same loop instead of the kernel's boot-time clock.
      double delay = static_cast<double>(fireBootNs_ - bootNowNs()) / 1e9;
      std::shared_ptr<WakeTimer> self = shared_from_this();
      manualTimer_ = RunLoopTimer::create(RunLoopTimer::referenceNow() + (delay > 0 ? delay : 0), 0,
                                          [self](RunLoopTimer&) { self->deliver(); });
      scheduled_ = true;
      loop_ = &loop;
      manual = manualTimer_;
    }
  }
  if (manual) {
    loop.addTimer(manual);
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return false;
    if (scheduled_) return true;
    int fd = -1;
    bool alarm = false;
    if (wakesSystem_) {
      // Waking the machine needs CAP_WAKE_ALARM; without it (or without an
      // alarm-capable clock) the plain boot-time clock still counts through
      // sleep and fires once the machine is up.
      fd = timerfd_create(CLOCK_BOOTTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC);
      alarm = fd >= 0;
    }
    if (fd < 0) fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return false;
    struct itimerspec spec = {};
    // A zero value would disarm; a time already past fires at once.
    int64_t fireNs = fireBootNs_ > 0 ? fireBootNs_ : 1;
    spec.it_value.tv_sec = static_cast<time_t>(fireNs / kNanosecondsPerSecond);
    spec.it_value.tv_nsec = static_cast<long>(fireNs % kNanosecondsPerSecond);
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
      ::close(fd);
      return false;
    }
    fd_ = fd;
    alarmClock_ = alarm;
    scheduled_ = true;
    loop_ = &loop;
    // The watch holds the timer until it fires or is invalidated.
    std::shared_ptr<WakeTimer> self = shared_from_this();
    watch = RunLoopFdWatch::create(fd, RunLoopFdWatch::kRead, [self] { self->fired(); });
    watch_ = watch;
  }
  // A watch the loop cannot wait on is invalidated there, and its closure
  // may hold the last other reference.
  std::shared_ptr<WakeTimer> keep = shared_from_this();
  if (loop.addFdWatch(watch)) return true;
  // The loop could not copy the timerfd (out of descriptors): it would never
  // fire. Back to unscheduled, unless invalidate() ended it meanwhile.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (watch_ == watch) {
      watch_.reset();
      closeLocked();
      alarmClock_ = false;
      scheduled_ = false;
      loop_ = nullptr;
    }
  }
  return false;
}

void WakeTimer::fired() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_ || fd_ < 0) return;
    uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations)) {
      return;  // not expired yet (EAGAIN): wait on
    }
  }
  deliver();
}

void WakeTimer::deliver() {
  Callback callback;
  std::shared_ptr<RunLoopFdWatch> watch;
  RunLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;  // invalidated meanwhile
    callback = endLocked(watch, loop);
  }
  // The watch's (or manual timer's) handler holds its own copy of the closure
  // that holds us, so dropping it here cannot end this object before the call
  // returns.
  retire(watch, loop);
  if (callback) callback(*this);
}

void WakeTimer::invalidate() {
  // Dropping the watch may drop the last other reference to this object.
  std::shared_ptr<WakeTimer> keep = weak_from_this().lock();
  Callback dropped;
  std::shared_ptr<RunLoopFdWatch> watch;
  RunLoop* loop = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_) return;
    dropped = endLocked(watch, loop);
  }
  retire(watch, loop);
}

bool WakeTimer::isValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

bool WakeTimer::usesAlarmClock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return alarmClock_;
}

WakeTimer::Callback WakeTimer::endLocked(std::shared_ptr<RunLoopFdWatch>& watch, RunLoop*& loop) {
  valid_ = false;
  Callback callback = std::move(callback_);
  callback_ = nullptr;
  watch = std::move(watch_);
  loop = loop_;
  if (manualTimer_) {
    // Invalidating takes only the timer's own lock; the loop drops it at
    // its next addition.
    manualTimer_->invalidate();
    manualTimer_.reset();
  }
  closeLocked();
  return callback;
}

void WakeTimer::retire(const std::shared_ptr<RunLoopFdWatch>& watch, RunLoop* loop) {
  if (!watch) return;
  watch->invalidate();
  if (loop) loop->removeFdWatch(watch);
}

void WakeTimer::closeLocked() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace plat
