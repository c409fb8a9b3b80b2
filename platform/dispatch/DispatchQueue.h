// plat::DispatchQueue: the common face of the platform's task queues.
//
// A queue runs callbacks ("tasks") on worker threads. Two kinds exist:
// plat::SerialQueue (one task at a time, in FIFO order) and
// plat::ConcurrentQueue (tasks side by side, with barriers). What every queue
// promises:
// - async(f) returns at once; f runs later on some thread of the queue.
// - sync(f) queues f and blocks the caller until f has run. sync into a queue
//   the caller is running in, or into a queue that is (through a chain of
//   sync calls) waiting for the caller, aborts the process with a message
//   naming the queues. It never hangs on such a cycle.
// - after(d, f) queues f once d has passed on the monotonic clock
//   (plat::Clock, so a test's ManualClock moves it); d <= 0 queues f at once, behind the tasks
//   already queued.
// - isCurrent() is true while the calling code runs as a task of this queue,
//   including while that task waits in a sync call into another queue (the
//   queue is then blocked, not left).
// - The queue drops its reference to a task's callback right after the task
//   has run, so captured objects do not outlive the task because of the queue.
//
// Queues are owned through shared_ptr; a task holds its queue alive while it
// is pending, so releasing the last external owner is safe at any time.
//
// Example:
//   auto q = plat::SerialQueue::create("com.example.worker");
//   q->async([] { ... });
//   q->after(std::chrono::milliseconds(5), [] { ... });
//   q->sync([] { ... });   // never from inside q
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace plat {

namespace dispatch_internal {
class WorkerPool;
struct HeldLink;
}

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  virtual ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // The label given at creation; not unique.
  const std::string& label() const { return label_; }

  virtual void async(std::function<void()> task) = 0;
  virtual void sync(const std::function<void()>& task);
  void after(std::chrono::nanoseconds delay, std::function<void()> task);
  bool isCurrent() const;

  // The queue whose task the calling thread is running, or null.
  static DispatchQueue* current();

  // A thread whose own work must go on while it waits (the reactor's I/O
  // thread, which runs connection handlers in their owners' queues) installs
  // a waiter for itself. On that thread sync never runs a task in place: it
  // queues the task, so another silo's code (which may itself wait for I/O)
  // runs on a worker, and waits through waitUntil, which keeps serving the
  // thread's work until the task has run.
  class ThreadWaiter {
   public:
    virtual ~ThreadWaiter() = default;
    // On the installing thread: serves its work until done() is true.
    virtual void waitUntil(const std::function<bool()>& done) = 0;
    // Any thread: done() may have become true.
    virtual void wake() = 0;
  };
  // For the calling thread; null removes it. The waiter must outlive its use.
  static void setThreadWaiter(ThreadWaiter* waiter);

  // Internal: the pool whose threads run this queue's tasks (timers of the
  // queue wait on the pool's context).
  dispatch_internal::WorkerPool& pool() const { return *pool_; }

 protected:
  DispatchQueue(std::string label, dispatch_internal::WorkerPool* pool);
  // Runs `task` as a task of this queue on the calling thread: marks the
  // queue current for the duration and restores the previous one after.
  void runAsCurrent(const std::function<void()>& task);
  // Aborts with a message when the calling code runs in this queue or holds
  // it through a chain of sync waits (a sync into it would wait for itself).
  void checkNotHeldByCaller() const;
  // The chain of queues waiting for the calling code, with the caller's own
  // queue and (on the main thread) the main queue linked in front through
  // the two given links, which must outlive the chain's use.
  static const dispatch_internal::HeldLink* linkCaller(dispatch_internal::HeldLink& callerLink,
                                                       dispatch_internal::HeldLink& mainLink);
  // Queues `task` with `enqueue` and blocks until it has run (the body of
  // sync and of a concurrent queue's syncBarrier).
  void waitFor(const std::function<void()>& task, const std::function<void(std::function<void()>)>& enqueue);

 private:
  std::string label_;
  dispatch_internal::WorkerPool* pool_;
};

}  // namespace plat
