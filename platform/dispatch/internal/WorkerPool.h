// Internal to platform/dispatch and platform/runloop: the thread pools under
// the queues, and the per-thread record of which queue a thread serves.
#pragma once

#include <boost/asio/defer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/dispatch/DispatchQueue.h"

namespace plat::dispatch_internal {

// An io_context run by a set of threads that grows when its threads block
// in sync waits. The main pool has no threads: the run loop runs its context
// on the main thread.
class WorkerPool {
 public:
  static WorkerPool& defaultPool();
  static WorkerPool& backgroundPool();
  static WorkerPool& mainPool();

  boost::asio::io_context& context() { return context_; }

  // Runs a queue's work on the pool, counted until it has returned.
  template <class F>
  void post(F&& work) {
    boost::asio::post(context_, counted(std::forward<F>(work)));
  }

  // As post, for work queued by a run of this pool that returns right after:
  // on a thread of this pool the work goes behind what the pool has queued
  // already, and when nothing is queued this thread, about to be idle, takes
  // it without waking another one.
  template <class F>
  void postAsLastEffect(F&& work) {
    if (currentPool() != this) {
      post(std::forward<F>(work));
      return;
    }
    boost::asio::defer(context_, counted(std::forward<F>(work)));
  }

  // Waits until no posted work is queued or running, or until the deadline.
  bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
  bool isMain() const { return maxThreads_ == 0; }

  // Brackets a blocking wait by a thread of this pool.
  void willBlock();
  void didUnblock();
  DispatchPoolStats stats();

  // The pool whose thread is calling, or null.
  static WorkerPool* currentPool();

  WorkerPool(std::string name, int baseThreads, int maxThreads, bool background);

 private:
  // `work`, counted in flight from now until it has returned.
  template <class F>
  auto counted(F&& work) {
    inFlight_.fetch_add(1);
    return [this, work = std::forward<F>(work)]() mutable {
      struct Done {
        WorkerPool* pool;
        ~Done() { pool->finished(); }
      } done{this};
      work();
    };
  }
  void addThreadLocked();
  void finished();

  std::string name_;
  boost::asio::io_context context_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::mutex mutex_;
  int threads_ = 0;
  int blocked_ = 0;
  int baseThreads_;
  int maxThreads_;
  bool background_;
  bool warnedAtLimit_ = false;
  std::atomic<long> inFlight_{0};
  std::atomic<bool> idleWanted_{false};
  std::mutex idleMutex_;
  std::condition_variable idleCv_;
};

// True on the process's initial thread (cheap: known per thread, asked
// again after a fork).
bool isMainThread();

// The main queue, never destroyed.
const DispatchQueue* mainQueue();

// One queue blocked in a sync wait for the code a thread runs; the links
// live on the stacks of the waiting calls, which outlast the task.
struct HeldLink {
  const DispatchQueue* queue;
  const HeldLink* next;
};

// The tasks a pool thread's current task handed to other serial queues for
// when it ends (SerialQueue::asyncAfterCurrentTask); lives on the stack of
// the queue run.
struct HandOffs;

// What a thread is doing for the queues: the queue whose task it runs and the
// queues that are blocked in sync waits for that task (directly or through a
// chain). Trivially destructible, so code run at exit (a global's destructor
// calling sync) still finds it.
struct ThreadQueueState {
  const DispatchQueue* current = nullptr;
  const HeldLink* held = nullptr;
  // Set on a thread that serves other work while it waits (see
  // DispatchQueue::ThreadWaiter).
  DispatchQueue::ThreadWaiter* waiter = nullptr;
  // Set while a default-pool thread runs a serial queue's task.
  HandOffs* handOffs = nullptr;
  bool holds(const DispatchQueue* queue) const {
    for (const HeldLink* l = held; l; l = l->next)
      if (l->queue == queue) return true;
    return false;
  }
};
ThreadQueueState& threadQueueState();

}  // namespace plat::dispatch_internal
