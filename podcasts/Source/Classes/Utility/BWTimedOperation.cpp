#include "podcasts/Source/Classes/Utility/BWTimedOperation.h"

#include <chrono>
#include <cmath>

#include "platform/notify/LocalNotificationCenter.h"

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
  const double seconds = std::isfinite(timeout_) && timeout_ > 0 ? timeout_ : 0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(
                            std::min(seconds, 1e9)));
  bool fired = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    timerArmed_ = !isCancelled();
    // The worker's loop runs until its one timer fired or was invalidated.
    while (timerArmed_) {
      if (timerChanged_.wait_until(lock, deadline) == std::cv_status::timeout && timerArmed_) {
        fired = true;
        break;
      }
    }
  }
  if (fired) performMain();
}

void BWTimedOperation::performMain() {
  invalidateTimer();
  std::function<void()> block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    block = mainBlock_;
  }
  if (!isCancelled() && block) block();
  finish();
}

void BWTimedOperation::invalidateTimer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timerArmed_ = false;
  }
  timerChanged_.notify_all();
}

void BWTimedOperation::finish() {
  invalidateTimer();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
  }
  willChangeValueForKey("isFinished");
  willChangeValueForKey("isExecuting");
  {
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
