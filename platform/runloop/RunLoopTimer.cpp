#include "platform/runloop/RunLoopTimer.h"

#include <chrono>
#include <cmath>
#include <cstdint>

#include "platform/clock/Clock.h"
#include "platform/dispatch/internal/ClockTimer.h"

namespace plat {

struct RunLoopTimer::Impl {
  explicit Impl(boost::asio::io_context& context) : timer(context) {}
  dispatch_internal::ClockTimer timer;
};

std::shared_ptr<RunLoopTimer> RunLoopTimer::create(double fireDate, double interval, Callback callback) {
  return std::make_shared<RunLoopTimer>(fireDate, interval, std::move(callback));
}

double RunLoopTimer::referenceNow() { return Clock::referenceNow(); }

RunLoopTimer::RunLoopTimer(double fireDate, double interval, Callback callback)
    : fireDate_(fireDate), interval_(interval > 0 ? interval : 0), callback_(std::move(callback)) {}

RunLoopTimer::~RunLoopTimer() = default;

void RunLoopTimer::setNextFireDate(double fireDate) {
  std::lock_guard<std::mutex> lock(mutex_);
  fireDate_ = fireDate;
  armLocked();
}

double RunLoopTimer::nextFireDate() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fireDate_;
}

void RunLoopTimer::invalidate() {
  Callback dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    valid_ = false;
    ++generation_;
    if (impl_) impl_->timer.cancel();
    dropped = std::move(callback_);
  }
}

bool RunLoopTimer::isValid() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return valid_;
}

void RunLoopTimer::attach(boost::asio::io_context& context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!impl_) impl_ = std::make_unique<Impl>(context);
  armLocked();
}

void RunLoopTimer::detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++generation_;
  if (impl_) impl_->timer.cancel();
}

void RunLoopTimer::armLocked() {
  ++generation_;
  if (!impl_) return;
  impl_->timer.cancel();
  if (!valid_ || fireDate_ == kNever || !std::isfinite(fireDate_)) return;
  const Clock::time_point deadline = Clock::deadlineForReference(fireDate_);
  if (deadline == Clock::time_point::max()) return;  // beyond any horizon: never
  std::weak_ptr<RunLoopTimer> weak = weak_from_this();
  unsigned long gen = generation_;
  impl_->timer.arm(deadline, [weak, gen] {
    if (std::shared_ptr<RunLoopTimer> self = weak.lock()) self->fired(gen);
  });
}

void RunLoopTimer::fired(unsigned long generation) {
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_ || !valid_) return;
    if (interval_ > 0) {
      double now = referenceNow();
      // Fired on the monotonic clock before the date: the reference clock was
      // set back since it was armed. The next period counts from now, not
      // from a date the clock has still to catch up with.
      if (now < fireDate_) fireDate_ = now;
      // Deadlines are whole microseconds: a date within one of now is this
      // fire's own, and taken as the next it would fire again at once.
      double k = std::floor((now + 1e-6 - fireDate_) / interval_) + 1;
      if (k < 1) k = 1;
      fireDate_ += k * interval_;
    } else {
      fireDate_ = kNever;
    }
    armLocked();
    callback = callback_;
  }
  if (callback) callback(*this);
}

}  // namespace plat
