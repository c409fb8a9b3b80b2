/*
 * Runs the life cycle of one asynchronous operation: begin arms the time-out and takes a
 * background assertion, finish stores the outcome and queues the finished handler, and invalidate
 * disarms and releases everything. Mutable state is read and changed on the private serial queue_,
 * while handlers and completions are called outside it so that they can use the task's methods. A
 * time-out and a background expiry meet in onQueueSetCancelType, which hands the expiration
 * handler to the handler queue.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWAsynchronousTask.h"

#include <atomic>
#include <cstdio>

#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/syslog/Syslog.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWTaskAssertion.h"

namespace {

// Where completion blocks run, side by side; never destroyed (a block may still run at exit).
plat::ConcurrentQueue& completionQueue() {
  static auto& queue = *new std::shared_ptr<plat::ConcurrentQueue>(
      plat::ConcurrentQueue::create("com.zarvo.RWAsynchronousTask.completions"));
  return *queue;
}

}  // namespace

std::shared_ptr<RWAsynchronousTask> RWAsynchronousTask::create(std::shared_ptr<plat::DispatchQueue> handlerQueue,
                                                               double timeoutSeconds, std::string debugDescription) {
  std::shared_ptr<RWAsynchronousTask> self(
      new RWAsynchronousTask(std::move(handlerQueue), timeoutSeconds, std::move(debugDescription)));
  // The task owns the timer and the timer owns this handler, so a strong reference here would keep
  // the task alive for good.
  std::weak_ptr<RWAsynchronousTask> weak = self;
  self->timeoutTimer_->setEventHandler([weak] {
    auto task = weak.lock();
    if (!task) return;
    plat::syslog::write(plat::syslog::kWarning, "[QZAsynchronousTask] WARNING: task timed out: " + task->description());
    task->queue_->sync([&] {
      task->onQueueInvalidateTimer();
      task->onQueueSetCancelType(kTimedOut);
    });
  });
  // Resumed with no deadline, so the timer stays idle until beginTaskOperation sets one, and the
  // suspend there has a running timer to act on.
  self->timeoutTimer_->setTimer(plat::TimerSource::kNever, plat::TimerSource::kNoRepeat, std::chrono::nanoseconds(0));
  self->timeoutTimer_->resume();
  return self;
}

RWAsynchronousTask::RWAsynchronousTask(std::shared_ptr<plat::DispatchQueue> handlerQueue, double timeoutSeconds,
                                       std::string debugDescription)
    : handlerQueue_(std::move(handlerQueue)),
      timeout_(timeoutSeconds),
      debugDescription_(std::move(debugDescription)),
      queue_(plat::SerialQueue::create("com.zarvo.RWAsynchronousTask")),
      timerQueue_(plat::SerialQueue::create("com.zarvo.RWAsynchronousTask.timer")),
      timeoutTimer_(plat::TimerSource::create(timerQueue_)) {}

RWAsynchronousTask::~RWAsynchronousTask() {
  // No queue_ is needed here, as the last reference is gone. An assertion that was not released
  // earlier is let go now.
  if (timeoutTimer_) timeoutTimer_->cancel();
  if (taskAssertion_) taskAssertion_->invalidate();
}

std::string RWAsynchronousTask::description() const {
  char head[48];
  std::snprintf(head, sizeof head, "<RWAsynchronousTask: %p>", static_cast<const void*>(this));
  return std::string(head) + " '" + debugDescription_ + "'";
}

void RWAsynchronousTask::beginTaskOperation() {
  std::weak_ptr<RWAsynchronousTask> weak = weak_from_this();
  // Created before entering queue_, because its expiration handler syncs onto queue_ itself and
  // would wait forever if called from inside.
  auto assertion = RWTaskAssertion::newBackgroundTaskWithExpirationHandler(
      [weak] {
        if (auto task = weak.lock())
          task->queue_->sync([&] {
            task->onQueueInvalidateTimer();
            task->onQueueSetCancelType(kExpired);
          });
      },
      description());
  queue_->sync([&] {
    taskAssertion_ = std::move(assertion);
    // A task invalidated or expired before it begins has no timer left, so no time-out is armed.
    if (!timeoutTimer_) return;
    timeoutTimer_->suspend();
    // The time-out counts from this call and not from creation: with 10 seconds, a task begun at
    // second 3 times out at second 13.
    timeoutTimer_->setTimer(plat::Clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                     std::chrono::duration<double>(timeout_)),
                            plat::TimerSource::kNoRepeat, std::chrono::nanoseconds(0));
    timeoutTimer_->resume();
  });
}

void RWAsynchronousTask::onQueueInvalidateTimer() {
  if (timeoutTimer_) timeoutTimer_->cancel();
  timeoutTimer_.reset();
}

// Must run on queue_. Repeating the current type does nothing, and the handler is moved out before
// it is queued, so a second cause cannot run it again: type 2 followed by 1 leaves cancelType_ at
// 1 with a single call. Setting kNotCancelled only resets the type.
void RWAsynchronousTask::onQueueSetCancelType(int32_t type) {
  if (type == cancelType_) return;
  cancelType_ = type;
  if (type == kNotCancelled || !expirationHandler_) return;
  Handler handler = std::move(expirationHandler_);
  expirationHandler_ = nullptr;
  handlerQueue_->async(std::move(handler));
}

void RWAsynchronousTask::setCancelType(int32_t type) {
  queue_->sync([&] { onQueueSetCancelType(type); });
}

int32_t RWAsynchronousTask::cancelType() const {
  int32_t out = 0;
  queue_->sync([&] { out = cancelType_; });
  return out;
}

// Dropping the expiration handler at once means a time-out that comes before the queued block has
// run calls nothing. Result and error outlive the invalidation and can still be read afterwards.
void RWAsynchronousTask::finishTaskOperationWithResult(plat::ValueRef result, RWKeyValueStoreError::Ref error) {
  queue_->sync([&] {
    result_ = std::move(result);
    error_ = std::move(error);
    expirationHandler_ = nullptr;
  });
  auto self = shared_from_this();
  handlerQueue_->async([self] {
    Handler finished;
    // Copied on queue_ but called outside it, since the handler may call methods that sync onto
    // queue_. The invalidate() that follows clears the stored handler, which also breaks the cycle
    // when that handler captures the task.
    self->queue_->sync([&] { finished = self->finishedHandler_; });
    if (finished) finished();
    self->invalidate();
  });
}

void RWAsynchronousTask::endTaskOperation() {
  queue_->sync([&] {
    result_.reset();
    error_.reset();
  });
  invalidate();
}

void RWAsynchronousTask::invalidate() {
  queue_->sync([&] {
    onQueueInvalidateTimer();
    expirationHandler_ = nullptr;
    finishedHandler_ = nullptr;
  });
  invalidateAssertion(false);
}

// While completion blocks are running, an unforced call leaves the assertion in place, and only
// the forced one sent after the last block gets through. The assertion is moved out on queue_ and
// invalidated outside it.
void RWAsynchronousTask::invalidateAssertion(bool force) {
  std::shared_ptr<RWTaskAssertion> assertion;
  queue_->sync([&] {
    if (taskInvalidationDisabled_ && !force) return;
    taskInvalidationDisabled_ = false;
    assertion = std::move(taskAssertion_);
    taskAssertion_.reset();
  });
  if (assertion) assertion->invalidate();
}

void RWAsynchronousTask::addTaskCompletionBlock(Completion block) {
  if (!block) return;
  queue_->sync([&] { completions_.push_back(std::move(block)); });
}

// Call this from the finished handler or earlier: it must set taskInvalidationDisabled_ before
// invalidate() runs, or the assertion is gone while the blocks still work. The swap empties the
// list, so each block is handed out once and one added later waits for another invocation.
void RWAsynchronousTask::invokeTaskCompletionBlocksWithBlock(Invoker invoker) {
  std::vector<Completion> blocks;
  plat::ValueRef result;
  RWKeyValueStoreError::Ref error;
  bool setHere = false;
  queue_->sync([&] {
    blocks.swap(completions_);
    result = result_;
    error = error_;
    if (!taskInvalidationDisabled_) {
      taskInvalidationDisabled_ = true;
      // Only the invocation that set the flag may release the assertion; an overlapping one must
      // not end the hold of the first.
      setHere = true;
    }
  });
  auto self = shared_from_this();
  auto release = [self, setHere] {
    if (setHere) plat::SerialQueue::main()->async([self] { self->invalidateAssertion(true); });
  };
  if (blocks.empty()) return release();
  // Blocks finish in no fixed order, so a shared count finds the last one: with three blocks it
  // goes 3, 2, 1, 0, and whichever reaches 0 releases.
  auto left = std::make_shared<std::atomic<size_t>>(blocks.size());
  for (auto& block : blocks)
    completionQueue().async([invoker, block = std::move(block), result, error, left, release] {
      if (invoker) invoker(block, result, error);
      if (--*left == 0) release();
    });
}

void RWAsynchronousTask::setExpirationHandler(Handler handler) {
  queue_->sync([&] { expirationHandler_ = std::move(handler); });
}

bool RWAsynchronousTask::hasExpirationHandler() const {
  bool out = false;
  queue_->sync([&] { out = expirationHandler_ != nullptr; });
  return out;
}

void RWAsynchronousTask::setFinishedHandler(Handler handler) {
  queue_->sync([&] { finishedHandler_ = std::move(handler); });
}

void RWAsynchronousTask::setResult(plat::ValueRef result) {
  queue_->sync([&] { result_ = std::move(result); });
}

plat::ValueRef RWAsynchronousTask::result() const {
  plat::ValueRef out;
  queue_->sync([&] { out = result_; });
  return out;
}

void RWAsynchronousTask::setError(RWKeyValueStoreError::Ref error) {
  queue_->sync([&] { error_ = std::move(error); });
}

RWKeyValueStoreError::Ref RWAsynchronousTask::error() const {
  RWKeyValueStoreError::Ref out;
  queue_->sync([&] { out = error_; });
  return out;
}

std::shared_ptr<RWTaskAssertion> RWAsynchronousTask::taskAssertion() const {
  std::shared_ptr<RWTaskAssertion> out;
  queue_->sync([&] { out = taskAssertion_; });
  return out;
}
