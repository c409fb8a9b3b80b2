#include "platform/dispatch/internal/WorkerPool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

namespace plat::dispatch_internal {
namespace {

thread_local WorkerPool* tlPool = nullptr;

int hardwareThreads() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 4 : static_cast<int>(n);
}

}  // namespace

struct WorkerPool::Worker {
  static constexpr uint32_t kParked = 0, kWoken = 1, kAsleep = 2;
  // kParked on the stack, kAsleep once it sleeps in the kernel, kWoken once a
  // post popped it to run (only the post sets it).
  std::atomic<uint32_t> state{kParked};
  // Guarded by the pool's mutex: its task deferred work for it to take.
  bool comingBack = false;
  // Rounds awake before sleeping (see sleep); none for a thread that may run
  // on one processor only (as it started), where spinning just holds off the
  // thread that would post its next hop.
  int spins = 200;
};

WorkerPool::Worker*& WorkerPool::currentWorker() {
  thread_local Worker* worker = nullptr;
  return worker;
}

WorkerPool& WorkerPool::defaultPool() {
  // Never destroyed: worker threads run until the process ends.
  static WorkerPool* pool = new WorkerPool("default", std::max(4, hardwareThreads()), 512, false);
  return *pool;
}

WorkerPool& WorkerPool::backgroundPool() {
  static WorkerPool* pool = new WorkerPool("background", 2, 64, true);
  return *pool;
}

WorkerPool& WorkerPool::mainPool() {
  static WorkerPool* pool = new WorkerPool("main", 0, 0, false);
  return *pool;
}

WorkerPool::WorkerPool(std::string name, int baseThreads, int maxThreads, bool background)
    : name_(std::move(name)),
      tasks_(64),
      baseThreads_(baseThreads),
      maxThreads_(maxThreads),
      background_(background) {
  work_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
      context_.get_executor());
  if (isMain()) return;
  parked_.reserve(static_cast<size_t>(maxThreads_));
  // The timers' thread: their handlers only queue work, at the pool's
  // priority.
  std::thread([this] {
    if (background_) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    context_.run();
  }).detach();
  std::lock_guard<std::mutex> lock(mutex_);
  // A pool that cannot start at all throws, as its timers' thread does.
  for (; threads_ < baseThreads_; ++threads_) startThread();
}

bool WorkerPool::addThreadLocked() {
  try {
    startThread();
  } catch (const std::system_error& e) {
    // Out of threads or memory for a stack: the pool goes on with those it
    // has, and the next wait that needs one tries again.
    threadFailure_ = e.what();
    return false;
  }
  ++threads_;
  return true;
}

void WorkerPool::startThread() {
  std::thread([this] {
    tlPool = this;
    if (background_) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    // Never destroyed: the thread runs until the process ends.
    currentWorker() = new Worker;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) <= 1) currentWorker()->spins = 0;
    runWorker(*currentWorker());
  }).detach();
}

void WorkerPool::submit(Task task, bool deferred, const void* preferred) {
  Worker* next = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.full()) tasks_.set_capacity(tasks_.capacity() * 2);
    tasks_.push_back(std::move(task));
    Worker* self = deferred ? currentWorker() : nullptr;
    if (self && !self->comingBack) {
      self->comingBack = true;
      ++waking_;
    }
    next = takeParkedLocked(preferred);
  }
  if (next) wake(*next);
}

WorkerPool::Worker* WorkerPool::takeParkedLocked(const void* preferred) {
  if (parked_.empty() || tasks_.size() <= waking_) return nullptr;
  auto taken = parked_.end() - 1;
  if (preferred && *taken != preferred) {
    const auto found = std::find(parked_.begin(), taken, preferred);
    if (found != taken) taken = found;
  }
  Worker* worker = *taken;
  parked_.erase(taken);
  ++waking_;
  return worker;
}

// A futex of the worker's own rather than an atomic wait: the library's wait
// yields the processor before it sleeps, and on a busy machine the yielding
// thread, once woken, waits behind other processes for a time slice; and a
// worker not yet asleep costs its waker no system call.
void WorkerPool::wake(Worker& worker) {
  if (worker.state.exchange(Worker::kWoken, std::memory_order_release) == Worker::kAsleep)
    syscall(SYS_futex, &worker.state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void WorkerPool::sleep(Worker& worker) {
  // A few microseconds awake first: a queue's next hop is often posted that
  // soon, and taken then it costs neither side a system call or a
  // scheduler wake-up.
  for (int i = 0; i < worker.spins; ++i) {
    if (worker.state.load(std::memory_order_acquire) == Worker::kWoken) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  uint32_t parked = Worker::kParked;
  if (!worker.state.compare_exchange_strong(parked, Worker::kAsleep, std::memory_order_acquire)) return;
  do syscall(SYS_futex, &worker.state, FUTEX_WAIT_PRIVATE, Worker::kAsleep, nullptr, nullptr, 0);
  while (worker.state.load(std::memory_order_acquire) == Worker::kAsleep);
}

void WorkerPool::runWorker(Worker& self) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (self.comingBack) {
      self.comingBack = false;
      --waking_;
    }
    if (tasks_.empty()) {
      self.state.store(Worker::kParked, std::memory_order_relaxed);
      parked_.push_back(&self);
      lock.unlock();
      sleep(self);
      lock.lock();
      --waking_;
      continue;
    }
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    // This thread is busy from now: what is left may need another one.
    Worker* next = takeParkedLocked();
    lock.unlock();
    if (next) wake(*next);
    task();
    // Released before the pool may count as idle.
    task = Task();
    finished();
    lock.lock();
  }
}

void WorkerPool::finished() {
  // Both sides are sequentially consistent: either the waiter sees the count
  // at zero or this sees that someone waits.
  if (inFlight_.fetch_sub(1) == 1 && idleWanted_.load()) {
    std::lock_guard<std::mutex> lock(idleMutex_);
    idleCv_.notify_all();
  }
}

bool WorkerPool::waitUntilIdle(std::chrono::steady_clock::time_point deadline) {
  idleWanted_.store(true);
  std::unique_lock<std::mutex> lock(idleMutex_);
  const bool idle = idleCv_.wait_until(lock, deadline, [this] { return inFlight_.load() == 0; });
  idleWanted_.store(false);
  return idle;
}

void WorkerPool::willBlock() {
  if (isMain()) return;
  std::string line;
  Worker* next = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++blocked_;
    // Work deferred for this thread goes to another one while it waits.
    Worker* self = currentWorker();
    if (self && self->comingBack) {
      self->comingBack = false;
      --waking_;
    }
    next = takeParkedLocked();
    // Keep at least two threads free for the tasks that will unblock the
    // waiters; a chain of sync calls needs one free thread per link.
    if (threads_ - blocked_ < 2) {
      if (threads_ < maxThreads_) {
        if (addThreadLocked()) {
          warnedNoThread_ = false;
          if (threads_ > baseThreads_)
            line = "dispatch: pool '" + name_ + "' nearly all blocked (" + std::to_string(blocked_) + " of " +
                   std::to_string(threads_ - 1) + " threads in sync waits); added a thread";
        } else if (!warnedNoThread_) {
          warnedNoThread_ = true;
          line = "dispatch: pool '" + name_ + "' nearly all blocked (" + std::to_string(blocked_) + " of " +
                 std::to_string(threads_) + " threads in sync waits) and cannot add a thread: " + threadFailure_;
        }
      } else if (!warnedAtLimit_) {
        warnedAtLimit_ = true;
        line = "dispatch: pool '" + name_ + "' at its limit of " + std::to_string(maxThreads_) + " threads with " +
               std::to_string(blocked_) + " blocked in sync waits";
      }
    }
  }
  if (next) wake(*next);
  if (!line.empty()) reportDispatchDiagnostic(line);
}

void WorkerPool::didUnblock() {
  if (isMain()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  --blocked_;
}

DispatchPoolStats WorkerPool::stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return DispatchPoolStats{threads_, blocked_};
}

int WorkerPool::parkedThreads() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(parked_.size());
}

WorkerPool* WorkerPool::currentPool() { return tlPool; }

namespace {
// Bumped in a forked child, whose one thread is its new main thread.
std::atomic<unsigned> forkGeneration{0};
}  // namespace

bool isMainThread() {
  static const bool registered = [] {
    pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1, std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  thread_local unsigned knownGeneration = ~0u;
  thread_local bool isMain = false;
  const unsigned generation = forkGeneration.load(std::memory_order_relaxed);
  if (knownGeneration != generation) {
    isMain = syscall(SYS_gettid) == getpid();
    knownGeneration = generation;
  }
  return isMain;
}

ThreadQueueState& threadQueueState() {
  thread_local ThreadQueueState state;
  return state;
}

}  // namespace plat::dispatch_internal
