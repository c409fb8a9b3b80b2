#include "platform/dispatch/SerialQueue.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/dispatch/internal/WorkerPool.h"

namespace plat {

using dispatch_internal::ThreadQueueState;
using dispatch_internal::threadQueueState;
using dispatch_internal::WorkerPool;

struct SerialQueue::Impl {
  std::mutex mutex;
  std::deque<std::function<void()>> pending;
  // A run of the queue is posted or going on, or a caller holds the queue for
  // a task of its own; pending tasks always have one of these coming.
  bool active = false;
  std::atomic<bool> neverWaitsForIo{false};
};

SerialQueue::SerialQueue(std::string label, WorkerPool* pool, bool isMain)
    : DispatchQueue(std::move(label), pool), impl_(std::make_unique<Impl>()), isMain_(isMain) {}

SerialQueue::~SerialQueue() = default;

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label, Priority priority) {
  WorkerPool& pool = priority == Priority::kBackground ? WorkerPool::backgroundPool() : WorkerPool::defaultPool();
  return std::make_shared<SerialQueue>(std::move(label), &pool, false);
}

std::shared_ptr<SerialQueue> SerialQueue::main() {
  static auto* queue = new std::shared_ptr<SerialQueue>(
      std::make_shared<SerialQueue>("com.zarvo.main-thread", &WorkerPool::mainPool(), true));
  return *queue;
}

void SerialQueue::async(std::function<void()> task) {
  bool start;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pending.push_back(std::move(task));
    start = !impl_->active;
    impl_->active = true;
  }
  if (start) schedule();
}

void SerialQueue::schedule() {
  // The posted run owns the queue until it ends.
  std::shared_ptr<SerialQueue> self = std::static_pointer_cast<SerialQueue>(shared_from_this());
  pool().post([self] { self->drain(); });
}

void SerialQueue::drain() {
  // The tasks queued when the run starts; later ones go in the next run, so
  // a busy queue gives its pool thread back between runs.
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    batch.swap(impl_->pending);
  }
  while (!batch.empty()) {
    // Each callback is dropped right after it has run.
    std::function<void()> task = std::move(batch.front());
    batch.pop_front();
    runAsCurrent(task);
  }
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->pending.empty()) {
      impl_->active = false;
      return;
    }
  }
  schedule();
}

bool SerialQueue::tryHold() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->active) return false;
  impl_->active = true;
  return true;
}

void SerialQueue::release() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->pending.empty()) {
      impl_->active = false;
      return;
    }
  }
  schedule();
}

void SerialQueue::sync(const std::function<void()>& task) {
  // A caller that runs in this queue or holds it finds it busy and gets the
  // deadlock report from the waiting path. A thread that serves other work
  // while it waits queues the task, so it does not run here, unless the
  // queue never waits for I/O.
  const bool here = !threadQueueState().waiter || impl_->neverWaitsForIo.load(std::memory_order_relaxed);
  if (isMain_ || !here || !tryHold()) {
    DispatchQueue::sync(task);
    return;
  }
  runHeld(task);
}

void SerialQueue::runHereOrAsync(std::function<void()> task) {
  // Only from outside every queue: code under a task of another queue (the
  // reactor serving sockets while a handler waits in sync) would make that
  // queue wait behind this one on the stack.
  const ThreadQueueState& state = threadQueueState();
  if (isMain_ || state.current || state.held || !tryHold()) {
    async(std::move(task));
    return;
  }
  runHeld(task);
}

void SerialQueue::setNeverWaitsForIo() { impl_->neverWaitsForIo.store(true, std::memory_order_relaxed); }

void SerialQueue::runHeld(const std::function<void()>& task) {
  // Kept alive for the run: the task may drop the caller's last reference.
  std::shared_ptr<DispatchQueue> self = shared_from_this();
  // While the task runs, the caller's queue and those held behind it (and
  // the main queue, on the main thread) wait for it, as in a queued sync.
  dispatch_internal::HeldLink callerLink{}, mainLink{};
  const dispatch_internal::HeldLink* chain = linkCaller(callerLink, mainLink);
  ThreadQueueState& state = threadQueueState();
  struct Restore {
    SerialQueue& queue;
    ThreadQueueState& state;
    const DispatchQueue* current;
    const dispatch_internal::HeldLink* held;
    ~Restore() {
      state.current = current;
      state.held = held;
      queue.release();
    }
  } restore{*this, state, state.current, state.held};
  state.held = chain;
  state.current = this;
  task();
}

namespace dispatch_internal {
const DispatchQueue* mainQueue() {
  static const DispatchQueue* queue = SerialQueue::main().get();
  return queue;
}
}  // namespace dispatch_internal

}  // namespace plat
