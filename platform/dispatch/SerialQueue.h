// plat::SerialQueue: a labelled serial task queue.
//
// Tasks run one at a time, in the order they were queued (FIFO across
// async, after-deadlines reached and sync), each seeing every effect of the
// tasks before it. Consecutive tasks may run on different threads.
//
// A serial queue is a task list whose runs are posted to a worker pool.
// Ordinary queues share one process-wide worker pool; background queues
// share a second, smaller pool whose threads run at a lower scheduling
// priority (nice +10). The pools grow when their threads block in sync(), so
// chains of sync calls (main silo -> service silo -> third silo) never
// starve the pool; a line is reported through
// plat::setDispatchDiagnosticHandler when a pool is nearly all blocked.
//
// sync() into an idle queue (nothing running, nothing queued) runs the task
// on the calling thread while holding the queue, as a serial dispatch queue
// does: tasks queued meanwhile wait behind it, so the order above holds, and
// the task sees the queue as current (and, on the main thread, not the main
// queue). Otherwise sync() queues the task and waits. On a thread with a
// waiter (DispatchQueue::ThreadWaiter: the reactor's) sync queues, unless
// the queue was declared to never wait for I/O (setNeverWaitsForIo).
//
// The main queue runs its tasks on the process's main thread (the initial
// thread), interleaved with the run loop (plat::RunLoop) on the one
// io_context both share; its tasks run only while the main thread runs the
// loop. isCurrent() of the main queue is true on the main thread, except inside
// another queue's task that a sync runs there in place; sync into the main
// queue from the main thread aborts instead of hanging, in place or not.
//
// Example:
//   auto log = plat::SerialQueue::create("com.zarvo.geofixd.log.compression",
//                                        plat::SerialQueue::Priority::kBackground);
//   log->async([] { compress(); });
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/DispatchQueue.h"

namespace plat {

namespace dispatch_internal {
struct HandOffs;
}

class SerialQueue final : public DispatchQueue {
 public:
  enum class Priority { kDefault, kBackground };

  static std::shared_ptr<SerialQueue> create(std::string label, Priority priority = Priority::kDefault);
  // The main thread's queue, labelled "com.zarvo.main-thread"; made once.
  static std::shared_ptr<SerialQueue> main();

  ~SerialQueue() override;

  void async(std::function<void()> task) override;
  void sync(const std::function<void()>& task) override;
  // When the queue is idle, runs `task` at once on the calling thread while
  // holding the queue, as sync does; otherwise queues it as async does. For
  // a thread that must not wait (the reactor hands a connection's frames to
  // its owner this way): it never blocks. The main queue always queues, and
  // so does a caller that runs in, or is waited for by, a queue.
  void runHereOrAsync(std::function<void()> task);
  // The first half of runHereOrAsync: runs `task` at once when it may, and
  // answers false, without running or queueing it, when runHereOrAsync
  // would queue (so a caller can hand the queue a task that owns more).
  bool runHereIfIdle(const std::function<void()>& task);
  // For a task that a serial queue's task publishes as its last effects:
  // when the caller runs a task of a queue on the shared worker pool, `task`
  // is queued into this queue when the caller's task ends, and when this
  // queue is idle then (the last such queue handed to, if several) it runs at
  // once on the same thread, instead of waking another one (the caller's
  // queue goes on elsewhere, the other queues are woken). The order is that of
  // a task queued at the end of the caller's task. Answers false, and leaves
  // `task` alone, anywhere else (the main queue, the background pool, another
  // thread): queue it then. A sync or a wait on the thread first queues what
  // was handed over.
  bool asyncAfterCurrentTask(std::function<void()>& task);
  // Queues at once whatever the calling thread's task handed over so far.
  static void queueHandedOver();
  // Declares that this queue's tasks never wait for I/O except through sync:
  // a sync on a thread with a waiter (the reactor's) may then run them in
  // place when the queue is idle, as it does on any other thread.
  void setNeverWaitsForIo();
  bool isMain() const { return isMain_; }

  struct Impl;

  SerialQueue(std::string label, dispatch_internal::WorkerPool* pool, bool isMain);

 private:
  // Posts a run of the queued tasks to the pool; `lastEffect` when the
  // calling pool thread goes back to the pool right after (it may then take
  // the run itself instead of waking another thread).
  void schedule(bool lastEffect = false);
  void drain();
  // Takes the idle queue for a task run on the calling thread.
  bool tryHold();
  // Gives the queue back after such a run; starts what was queued meanwhile
  // (`lastEffect` as for schedule).
  void release(bool lastEffect = false);
  // Runs `task` on the calling thread in the held queue, then releases it.
  void runHeld(const std::function<void()>& task);
  // After a task of `from` (held by this thread, `rest` its tasks not run
  // yet) handed tasks over: queues them, gives `from` back, and runs the
  // handed-over tasks of idle queues on this thread, one queue after the
  // other as each task hands over again.
  static void continueWithHandOffs(SerialQueue* from, std::deque<std::function<void()>>& rest,
                                   dispatch_internal::HandOffs& handOffs);
  bool handsOffOnThisPool() const;
  // Queues the tasks of `handOffs` (emptied) into their queues and starts
  // the runs that are not going on, waking one pool thread for all of them.
  static void queueAndStart(dispatch_internal::HandOffs& handOffs);

  std::unique_ptr<Impl> impl_;
  bool isMain_;
};

}  // namespace plat
