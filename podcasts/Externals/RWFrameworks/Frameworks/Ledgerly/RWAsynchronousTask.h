// RWAsynchronousTask: one asynchronous operation of the playback-position
// store (a sync or a bag load) with a time-out from its beginning, a
// background-task assertion held while it and its completion blocks run,
// completion blocks collected so later requests can join it, and an
// expiration handler called once when it times out (cancel type 2) or the
// background task expires (cancel type 1).
//
// The owner begins it, finishes it with a result and an error (the finished
// handler then runs on the handler queue and the task invalidates itself),
// and hands result and error to the collected completions, which run
// concurrently on a shared queue; the assertion is released on the main
// queue after the last of them has returned. None of the operations may be
// called from the task's own queue.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/value/Value.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Ledgerly/RWKeyValueStoreError.h"

namespace plat {
class DispatchQueue;
class SerialQueue;
class TimerSource;
}  // namespace plat
class RWTaskAssertion;

class RWAsynchronousTask : public std::enable_shared_from_this<RWAsynchronousTask> {
 public:
  using Handler = std::function<void()>;
  using Completion = std::function<void(const plat::ValueRef& result, const RWKeyValueStoreError::Ref& error)>;
  using Invoker = std::function<void(const Completion& completion, const plat::ValueRef& result,
                                     const RWKeyValueStoreError::Ref& error)>;
  enum CancelType : int32_t { kNotCancelled = 0, kExpired = 1, kTimedOut = 2 };

  static std::shared_ptr<RWAsynchronousTask> create(std::shared_ptr<plat::DispatchQueue> handlerQueue,
                                                    double timeoutSeconds, std::string debugDescription);
  ~RWAsynchronousTask();

  void beginTaskOperation();
  void finishTaskOperationWithResult(plat::ValueRef result, RWKeyValueStoreError::Ref error);
  void endTaskOperation();
  void invalidate();
  void addTaskCompletionBlock(Completion block);
  void invokeTaskCompletionBlocksWithBlock(Invoker invoker);

  void setCancelType(int32_t type);
  int32_t cancelType() const;
  void setExpirationHandler(Handler handler);
  bool hasExpirationHandler() const;
  void setFinishedHandler(Handler handler);
  void setResult(plat::ValueRef result);
  plat::ValueRef result() const;
  void setError(RWKeyValueStoreError::Ref error);
  RWKeyValueStoreError::Ref error() const;
  std::shared_ptr<RWTaskAssertion> taskAssertion() const;
  std::string description() const;

 private:
  RWAsynchronousTask(std::shared_ptr<plat::DispatchQueue> handlerQueue, double timeoutSeconds,
                     std::string debugDescription);
  void onQueueSetCancelType(int32_t type);
  void onQueueInvalidateTimer();
  void invalidateAssertion(bool force);

  const std::shared_ptr<plat::DispatchQueue> handlerQueue_;
  const double timeout_;
  const std::string debugDescription_;
  std::shared_ptr<plat::SerialQueue> queue_;
  std::shared_ptr<plat::SerialQueue> timerQueue_;
  std::shared_ptr<plat::TimerSource> timeoutTimer_;
  int32_t cancelType_ = kNotCancelled;
  Handler expirationHandler_;
  Handler finishedHandler_;
  plat::ValueRef result_;
  RWKeyValueStoreError::Ref error_;
  std::shared_ptr<RWTaskAssertion> taskAssertion_;
  std::vector<Completion> completions_;
  bool taskInvalidationDisabled_ = false;
};
