/*
 * Runs a queue's timer events by passing each deadline through two stages: a platform wait ends in
 * expired(), which moves the deadline on and queues a task, and runEvent() then calls the handler
 * on the queue. Both stages recheck the shared state under one mutex, because setTimer(),
 * suspend() or cancel() may have run in between. A generation number carried along the path tells
 * them whether their arming is still the current one.
 */
#include "platform/dispatch/TimerSource.h"

#include <mutex>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/dispatch/internal/ClockTimer.h"
#include "platform/dispatch/internal/WorkerPool.h"

namespace plat {

struct TimerSource::Impl : std::enable_shared_from_this<TimerSource::Impl> {
  Impl(std::shared_ptr<DispatchQueue> q, bool kernel)
      : queue(std::move(q)), kernelClock(kernel), timer(queue->pool().context(), kernel) {}

  Clock::time_point now() const { return kernelClock ? Clock::realNow() : Clock::now(); }

  std::shared_ptr<DispatchQueue> queue;
  const bool kernelClock;
  std::mutex mutex;
  dispatch_internal::ClockTimer timer;  // guarded by mutex
  std::function<void()> handler;
  Clock::time_point due = kNever;  // the next deadline
  std::chrono::nanoseconds period = kNoRepeat;
  int suspendCount = 1;
  bool cancelled = false;
  bool eventPending = false;  // an event is queued and has not started
  bool fireOnResume = false;  // an event found the source suspended
  uint64_t generation = 0;    // bumped by every setTimer and cancel

  // With the mutex held: (re)start the platform wait for `due`.
  void armLocked() {
    timer.cancel();
    if (cancelled || suspendCount > 0 || due == kNever) return;
    // The wait holds only weak references, so an armed timer does not keep its own state or the
    // queue alive.
    std::weak_ptr<Impl> weak = weak_from_this();
    uint64_t gen = generation;
    std::weak_ptr<DispatchQueue> weakQueue = queue;
    timer.arm(
        due,
        [weak, gen] {
          if (std::shared_ptr<Impl> self = weak.lock()) self->expired(gen);
        },
        [weakQueue] {
          if (std::shared_ptr<DispatchQueue> q = weakQueue.lock()) dispatch_internal::waitForQueued(*q);
        });
  }

  void expired(uint64_t gen) {
    bool post = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (gen != generation || cancelled || suspendCount > 0) return;
      Clock::time_point now = this->now();
      if (due > now) {  // a stale wait of an earlier arming
        armLocked();
        return;
      }
      if (!eventPending) {
        eventPending = true;
        post = true;
      }
      // Must precede armLocked(), which would otherwise wait again for the deadline that has just
      // passed.
      advanceLocked(now);
      armLocked();
    }
    if (post) postEvent(gen);
  }

  // The next deadline after a fire at `now`: one-shot timers disarm,
  // repeating ones keep their phase.
  void advanceLocked(Clock::time_point now) {
    // A zero or negative period also counts as one-shot, which keeps the division below valid.
    if (period == kNoRepeat || period <= std::chrono::nanoseconds::zero()) {
      due = kNever;
      return;
    }
    auto behind = now - due;
    // With due 60 ms, period 60 ms and now 270 ms, behind is 210, periods is 3 + 1 = 4 and due
    // becomes 300 ms. When now equals due, it moves by exactly one period.
    auto periods = behind / period + 1;
    due += periods * period;
  }

  void postEvent(uint64_t gen) {
    std::shared_ptr<Impl> self = shared_from_this();
    // The task owns the state, so it can still run after the TimerSource is gone; the destructor's
    // cancel() has then changed the generation and the task does nothing.
    queue->async([self, gen] { self->runEvent(gen); });
  }

  void runEvent(uint64_t gen) {
    std::function<void()> h;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Leaves eventPending alone, since it may already belong to an event of the newer arming.
      if (gen != generation) return;  // replaced by setTimer or cancelled
      eventPending = false;
      if (cancelled) return;
      if (suspendCount > 0) {
        fireOnResume = true;
        return;
      }
      // Copied so that the call happens unlocked: the handler may call setTimer() or cancel() on
      // its own source without deadlocking.
      h = handler;
    }
    if (h) h();
  }
};

std::shared_ptr<TimerSource> TimerSource::create(std::shared_ptr<DispatchQueue> queue) {
  return std::shared_ptr<TimerSource>(new TimerSource(std::make_shared<Impl>(std::move(queue), false)));
}

std::shared_ptr<TimerSource> TimerSource::createOnKernelClock(std::shared_ptr<DispatchQueue> queue) {
  return std::shared_ptr<TimerSource>(new TimerSource(std::make_shared<Impl>(std::move(queue), true)));
}

TimerSource::TimerSource(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

TimerSource::~TimerSource() { cancel(); }

void TimerSource::setEventHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->handler = std::move(handler);
}

void TimerSource::setTimer(Clock::time_point start, std::chrono::nanoseconds period, std::chrono::nanoseconds) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->cancelled) return;
  ++impl_->generation;
  impl_->eventPending = false;
  impl_->fireOnResume = false;
  impl_->due = start;
  impl_->period = period;
  impl_->armLocked();
}

void TimerSource::resume() {
  bool post = false;
  uint64_t gen = 0;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->cancelled || impl_->suspendCount == 0) return;
    if (--impl_->suspendCount > 0) return;
    // If an event is still queued, it will find the source running and deliver itself.
    if (impl_->fireOnResume && !impl_->eventPending) {
      impl_->fireOnResume = false;
      impl_->eventPending = true;
      post = true;
      gen = impl_->generation;
    }
    Clock::time_point now = impl_->now();
    if (impl_->due != kNever && impl_->due <= now) {
      // Missed deadlines while suspended: one event, phase kept.
      if (!impl_->eventPending) {
        impl_->eventPending = true;
        post = true;
        gen = impl_->generation;
      }
      impl_->advanceLocked(now);
    }
    impl_->armLocked();
  }
  if (post) impl_->postEvent(gen);
}

void TimerSource::suspend() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->cancelled) return;
  // Only the outermost suspend stops the wait. The deadline stays in due, where resume() finds it
  // if it has passed.
  if (++impl_->suspendCount == 1) impl_->timer.cancel();
}

void TimerSource::cancel() {
  // Declared before the lock guard and so destroyed after it: destructors of the handler's
  // captures run without the mutex held.
  std::function<void()> dropped;  // released after the lock
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->cancelled) return;
  impl_->cancelled = true;
  ++impl_->generation;
  impl_->timer.cancel();
  dropped = std::move(impl_->handler);
}

bool TimerSource::isCancelled() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->cancelled;
}

}  // namespace plat
