/*
 * Blocks the queue's worker on a condition variable until a timer fires or the operation is
 * cancelled, then runs the block and finishes. Control goes start, main, scheduleTimer,
 * performMain, finish; a cancelled wait skips performMain and start finishes it instead. Two locks
 * are in use: mutex_ guards the block and the state flags, Timer::mutex guards the wait.
 */
#include "podcasts/Source/Classes/Utility/BWTimedOperation.h"

#include <chrono>
#include <cmath>
#include <condition_variable>

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/notify/LocalNotificationCenter.h"

// The handler holds this weakly. Clearing armed ends the wait without running the block, while
// setting fired ends it and lets the block run.
struct BWTimedOperation::Timer {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;  // waiting
  bool fired = false;
  std::shared_ptr<plat::TimerSource> source;
};

namespace {

// Where the timers of every operation fire; the handler only wakes the
// waiting worker.
std::shared_ptr<plat::SerialQueue> timerQueue() {
  // Allocated once and never deleted, so the queue outlives static destruction and a late timer
  // still has somewhere to fire.
  static auto* queue =
      new std::shared_ptr<plat::SerialQueue>(plat::SerialQueue::create("com.zarvo.podcasts.timedoperation"));
  return *queue;
}

}  // namespace

BWTimedOperation::BWTimedOperation() : timer_(std::make_shared<Timer>()) {}

BWTimedOperation::~BWTimedOperation() { invalidateTimer(); }

void BWTimedOperation::setMainBlock(std::function<void()> block) {
  std::lock_guard<std::mutex> lock(mutex_);
  mainBlock_ = std::move(block);
}

bool BWTimedOperation::isExecuting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return executing_;
}

bool BWTimedOperation::isFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void BWTimedOperation::start() {
  if (isFinished()) return;
  if (isCancelled()) {
    finish();
    return;
  }
  // Posted without mutex_ held, since an observer that calls isExecuting() takes that same
  // non-recursive mutex.
  willChangeValueForKey("isExecuting");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    executing_ = true;
  }
  didChangeValueForKey("isExecuting");
  main();
  // Cancelled while waiting: the timer never fired.
  if (!isFinished()) finish();
}

void BWTimedOperation::main() { scheduleTimer(); }

void BWTimedOperation::scheduleTimer() {
  // NaN, infinite, zero and negative timeouts all become 0. The cap of 1e9 seconds is 1e18
  // nanoseconds, which still fits a 64-bit count.
  const double seconds = std::isfinite(timeout_) && timeout_ > 0 ? std::min(timeout_, 1e9) : 0;
  Timer& t = *timer_;
  std::shared_ptr<plat::TimerSource> source;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    // Read under the timer's lock: a cancel() that comes later must wait for this lock and then
    // clears armed, so it cannot be missed.
    t.armed = !isCancelled();
    // A timeout of 0 fires on the loop's first pass.
    t.fired = t.armed && seconds == 0;
    if (t.armed && !t.fired) {
      source = plat::TimerSource::create(timerQueue());
      std::weak_ptr<Timer> weak = timer_;
      source->setEventHandler([weak] {
        std::shared_ptr<Timer> timer = weak.lock();
        if (!timer) return;
        {
          std::lock_guard<std::mutex> held(timer->mutex);
          if (timer->armed) timer->fired = true;
        }
        timer->changed.notify_all();
      });
      source->setTimer(plat::Clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::duration<double>(seconds)),
                       plat::TimerSource::kNoRepeat, std::chrono::nanoseconds(0));
      t.source = source;
    }
  }
  if (source) source->resume();
  bool fired = false;
  {
    // The worker's loop runs until its one timer fired or was invalidated.
    std::unique_lock<std::mutex> lock(t.mutex);
    t.changed.wait(lock, [&] { return !t.armed || t.fired; });
    // A cancel that lands after the timer fired but before the worker wakes still wins, because
    // armed is then false.
    fired = t.armed && t.fired;
  }
  if (fired) performMain();
}

void BWTimedOperation::performMain() {
  invalidateTimer();
  std::function<void()> block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied out so the block runs without mutex_ and may call back into the operation.
    block = mainBlock_;
  }
  if (!isCancelled() && block) block();
  finish();
}

void BWTimedOperation::invalidateTimer() {
  Timer& t = *timer_;
  std::shared_ptr<plat::TimerSource> source;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.armed = false;
    source = std::move(t.source);
  }
  if (source) source->cancel();
  t.changed.notify_all();
}

void BWTimedOperation::finish() {
  invalidateTimer();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Finishing twice is harmless: the second call returns before any notification is sent.
    if (finished_) return;
  }
  willChangeValueForKey("isFinished");
  willChangeValueForKey("isExecuting");
  {
    // Both flags change under one lock, so no reader sees the operation as neither executing nor
    // finished in between.
    std::lock_guard<std::mutex> lock(mutex_);
    executing_ = false;
    finished_ = true;
  }
  plat::LocalNotificationCenter::shared().post(kFinishedNotification);
  didChangeValueForKey("isExecuting");
  didChangeValueForKey("isFinished");
}

void BWTimedOperation::cancel() {
  // Cancelled first: a worker woken by the invalidation finishes an operation that is
  // already cancelled, and one about to arm the timer sees it and does not.
  plat::Operation::cancel();
  invalidateTimer();
}
