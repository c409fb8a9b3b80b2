// BWTimedOperation: a queueable unit of work that waits `timeout` seconds
// after it starts, on its queue's worker, and then runs its block once. It
// manages its own states (isConcurrent): executing while it waits and runs,
// then finished, announced on "isExecuting" and "isFinished". Finishing posts
// "BWTimedOperationFinished" (no object) synchronously on the worker, before
// the queue hears "isFinished", so observers still count it among the
// queue's operations. A cancelled operation never runs its block: cancel()
// ends a wait at once, and one cancelled before it starts finishes when
// started. The wait is a timer of plat::Clock, so a test's manual clock
// moves it. Set the block before queueing.
//
//   auto op = std::make_shared<BWTimedOperation>();
//   op->setOperationType(3);
//   op->setTimeout(0);
//   op->setMainBlock([] { ... });
//   queue->addOperation(op);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/operations/Operation.h"

class BWTimedOperation : public plat::Operation {
 public:
  static constexpr const char* kFinishedNotification = "BWTimedOperationFinished";

  BWTimedOperation();
  ~BWTimedOperation() override;

  void setOperationType(int32_t type) { operationType_ = type; }
  int32_t operationType() const { return operationType_; }
  void setTimeout(double seconds) { timeout_ = seconds; }
  double timeout() const { return timeout_; }
  void setMainBlock(std::function<void()> block);

  void start() override;
  void main() override;
  void cancel() override;
  bool isExecuting() const override;
  bool isFinished() const override;
  bool isConcurrent() const override { return true; }

  // The wait: a one-shot timer on the worker, ended early by cancel().
  void scheduleTimer();
  void performMain();
  void finish();

 private:
  void invalidateTimer();

  int32_t operationType_ = 0;
  double timeout_ = 1.0;
  std::function<void()> mainBlock_;
  mutable std::mutex mutex_;
  // The optimer and the wait on it; shared with the timer's handler, which
  // may still run after the operation is gone.
  struct Timer;
  std::shared_ptr<Timer> timer_;
  bool executing_ = false;
  bool finished_ = false;
};
