// Internal to platform/dispatch and platform/runloop: the thread pools under
// the queues, and the per-thread record of which queue a thread serves.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/circular_buffer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/dispatch/DispatchQueue.h"

namespace plat::dispatch_internal {

// The threads under the queues: a task list run by a set of threads that
// grows when its threads block in sync waits. An idle thread parks on a word
// of its own on a stack of idle threads, and a post wakes the top one: the
// thread idle the shortest time, whose caches are still warm. A post finds
// a parked thread to wake whenever it queues more than the threads already
// woken will take, so no task waits while a thread sleeps; a post may name
// the thread it would rather wake (the one that last ran the same queue,
// whose caches hold that queue's data), which is woken when it is parked.
// The pool's
// timers wait on an io_context run by one thread of its own, whose handlers
// only queue work. The main pool has no threads: the run loop runs its
// context, which takes both its tasks and its timers, on the main thread.
class WorkerPool {
 public:
  static WorkerPool& defaultPool();
  static WorkerPool& backgroundPool();
  static WorkerPool& mainPool();

  // Where the timers of the pool's queues wait.
  boost::asio::io_context& context() { return context_; }

  // Runs a queue's work on the pool, counted until it has returned.
  template <class F>
  void post(F&& work, const void* preferred = nullptr) {
    inFlight_.fetch_add(1);
    if (isMain()) {
      boost::asio::post(context_, counted(std::forward<F>(work)));
      return;
    }
    submit(Task(std::forward<F>(work)), false, preferred);
  }

  // The calling thread as a post's preferred thread: null off the pools'
  // threads. Only compared, never followed.
  static const void* currentThreadToken() { return currentWorker(); }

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
    inFlight_.fetch_add(1);
    submit(Task(std::forward<F>(work)), true);
  }

  // Waits until no posted work is queued or running, or until the deadline.
  bool waitUntilIdle(std::chrono::steady_clock::time_point deadline);
  bool isMain() const { return maxThreads_ == 0; }

  // Brackets a blocking wait by a thread of this pool.
  void willBlock();
  void didUnblock();
  DispatchPoolStats stats();
  // The threads parked for want of work (for tests).
  int parkedThreads();

  // The pool whose thread is calling, or null.
  static WorkerPool* currentPool();

  WorkerPool(std::string name, int baseThreads, int maxThreads, bool background);

 private:
  // A posted callable, moved into the task list without an allocation when
  // it is small (a queue's run holds a shared pointer or two).
  class Task {
   public:
    Task() = default;
    template <class F, class D = std::decay_t<F>>
    explicit Task(F&& f) {
      if constexpr (sizeof(D) <= sizeof(storage_) && alignof(D) <= alignof(std::max_align_t) &&
                    std::is_nothrow_move_constructible_v<D>) {
        new (storage_) D(std::forward<F>(f));
        manage_ = &manageInline<D>;
      } else {
        *reinterpret_cast<D**>(storage_) = new D(std::forward<F>(f));
        manage_ = &manageHeap<D>;
      }
    }
    Task(Task&& other) noexcept : manage_(std::exchange(other.manage_, nullptr)) {
      if (manage_) manage_(Op::kMove, &other, this);
    }
    Task& operator=(Task&& other) noexcept {
      if (this != &other) {
        reset();
        manage_ = std::exchange(other.manage_, nullptr);
        if (manage_) manage_(Op::kMove, &other, this);
      }
      return *this;
    }
    ~Task() { reset(); }
    void operator()() { manage_(Op::kRun, this, nullptr); }

   private:
    enum class Op { kRun, kMove, kDestroy };
    void reset() {
      if (manage_) std::exchange(manage_, nullptr)(Op::kDestroy, this, nullptr);
    }
    template <class D>
    static void manageInline(Op op, Task* self, Task* to) {
      D* f = std::launder(reinterpret_cast<D*>(self->storage_));
      switch (op) {
        case Op::kRun: (*f)(); break;
        case Op::kMove: new (to->storage_) D(std::move(*f)); f->~D(); break;
        case Op::kDestroy: f->~D(); break;
      }
    }
    template <class D>
    static void manageHeap(Op op, Task* self, Task* to) {
      D*& f = *reinterpret_cast<D**>(self->storage_);
      switch (op) {
        case Op::kRun: (*f)(); break;
        case Op::kMove: *reinterpret_cast<D**>(to->storage_) = f; break;
        case Op::kDestroy: delete f; break;
      }
    }
    alignas(std::max_align_t) unsigned char storage_[48];
    void (*manage_)(Op, Task*, Task*) = nullptr;
  };
  struct Worker;
  // This thread's record when it is a worker of a pool, or null.
  static Worker*& currentWorker();

  // `work`, counted in flight (already) until it has returned.
  template <class F>
  auto counted(F&& work) {
    return [this, work = std::forward<F>(work)]() mutable {
      struct Done {
        WorkerPool* pool;
        ~Done() { pool->finished(); }
      } done{this};
      work();
    };
  }
  // Queues counted work; `deferred`: on a thread of this pool, behind what
  // is queued, for this thread to take once its task has returned.
  void submit(Task task, bool deferred, const void* preferred = nullptr);
  void runWorker(Worker& self);
  // With mutex_ held: a parked thread to wake when more is queued than the
  // threads woken or coming back will take; it counts as woken from now.
  // `preferred` is taken when it is parked, else the top one.
  Worker* takeParkedLocked(const void* preferred = nullptr);
  static void wake(Worker& worker);
  // Until a post wakes this parked worker.
  static void sleep(Worker& worker);
  // False when the system gives no thread (the pool keeps those it has).
  bool addThreadLocked();
  void startThread();
  void finished();

  std::string name_;
  boost::asio::io_context context_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::mutex mutex_;
  // Guarded by mutex_: the task list, the parked threads (the last parked
  // on top) and how many threads will look at the list soon: those woken
  // and those whose task deferred work for them to take after it.
  boost::circular_buffer<Task> tasks_;
  std::vector<Worker*> parked_;
  size_t waking_ = 0;
  int threads_ = 0;
  int blocked_ = 0;
  int baseThreads_;
  int maxThreads_;
  bool background_;
  bool warnedAtLimit_ = false;
  bool warnedNoThread_ = false;  // since a thread was last added
  std::string threadFailure_;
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
