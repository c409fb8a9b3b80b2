#include "platform/dispatch/SerialQueue.h"

#include <boost/asio/post.hpp>
#include <boost/container/small_vector.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dispatch/internal/WorkerPool.h"

namespace plat {

using dispatch_internal::HandOffs;
using dispatch_internal::ThreadQueueState;
using dispatch_internal::threadQueueState;
using dispatch_internal::WorkerPool;

namespace dispatch_internal {
// A task hands over to a few queues, mostly one task each: kept inline, so
// a hand-off allocates nothing.
struct HandOffs {
  struct Entry {
    std::shared_ptr<SerialQueue> queue;
    boost::container::small_vector<std::function<void()>, 1> tasks;
  };
  boost::container::small_vector<Entry, 4> entries;
  Entry* find(const SerialQueue* queue) {
    for (Entry& e : entries)
      if (e.queue.get() == queue) return &e;
    return nullptr;
  }
};
}  // namespace dispatch_internal

struct SerialQueue::Impl {
  std::mutex mutex;
  std::deque<std::function<void()>> pending;
  // The tasks of the run going on: kept with the queue, as `pending` is, so
  // a run allocates no deque of its own (one run at a time owns it).
  std::deque<std::function<void()>> running;
  // A run of the queue is posted or going on, or a caller holds the queue for
  // a task of its own; pending tasks always have one of these coming.
  bool active = false;
  std::atomic<bool> neverWaitsForIo{false};
  // The pool thread of the last run: the next posted run would rather wake
  // it, as its caches still hold what this queue's tasks touch.
  std::atomic<const void*> lastThread{nullptr};

  // Queues the tasks behind the pending ones; true when no run is coming,
  // so the caller must start one (the queue is marked active for it).
  template <typename It>
  bool queue(It first, It last) {
    std::lock_guard<std::mutex> lock(mutex);
    for (; first != last; ++first) pending.push_back(std::move(*first));
    return !std::exchange(active, true);
  }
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
  // Behind what the calling task already handed over to this queue.
  if (HandOffs* handOffs = threadQueueState().handOffs) {
    if (HandOffs::Entry* entry = handOffs->find(this)) {
      entry->tasks.push_back(std::move(task));
      return;
    }
  }
  if (impl_->queue(&task, &task + 1)) schedule();
}

void SerialQueue::schedule(bool lastEffect) {
  // The posted run owns the queue until it ends.
  std::shared_ptr<SerialQueue> self = std::static_pointer_cast<SerialQueue>(shared_from_this());
  if (lastEffect)
    pool().postAsLastEffect([self] { self->drain(); });
  else
    pool().post([self] { self->drain(); }, impl_->lastThread.load(std::memory_order_relaxed));
}

void SerialQueue::drain() {
  // The tasks queued when the run starts; later ones go in the next run, so
  // a busy queue gives its pool thread back between runs.
  std::deque<std::function<void()>>& batch = impl_->running;
  impl_->lastThread.store(WorkerPool::currentThreadToken(), std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    batch.swap(impl_->pending);
  }
  const bool handsOff = handsOffOnThisPool();
  ThreadQueueState& state = threadQueueState();
  while (!batch.empty()) {
    HandOffs handOffs;
    {
      // Each callback is dropped right after it has run.
      std::function<void()> task = std::move(batch.front());
      batch.pop_front();
      if (handsOff) state.handOffs = &handOffs;
      runAsCurrent(task);
      state.handOffs = nullptr;
    }
    if (!handOffs.entries.empty()) {
      continueWithHandOffs(this, batch, handOffs);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->pending.empty()) {
      impl_->active = false;
      return;
    }
  }
  // Behind the other queues' runs; this thread takes it when there are none.
  schedule(true);
}

bool SerialQueue::handsOffOnThisPool() const { return !isMain_ && &pool() == &WorkerPool::defaultPool(); }

bool SerialQueue::asyncAfterCurrentTask(std::function<void()>& task) {
  HandOffs* handOffs = threadQueueState().handOffs;
  if (!handOffs || !handsOffOnThisPool()) return false;
  if (HandOffs::Entry* entry = handOffs->find(this)) {
    entry->tasks.push_back(std::move(task));
  } else {
    handOffs->entries.push_back({std::static_pointer_cast<SerialQueue>(shared_from_this()), {}});
    handOffs->entries.back().tasks.push_back(std::move(task));
  }
  return true;
}

void SerialQueue::queueHandedOver() {
  HandOffs* handOffs = threadQueueState().handOffs;
  if (!handOffs || handOffs->entries.empty()) return;
  auto entries = std::move(handOffs->entries);
  handOffs->entries.clear();
  for (HandOffs::Entry& entry : entries)
    for (auto& task : entry.tasks) entry.queue->async(std::move(task));
}

void SerialQueue::continueWithHandOffs(SerialQueue* from, std::deque<std::function<void()>>& rest,
                                       HandOffs& handOffs) {
  // Kept alive while this thread may still give it back.
  std::shared_ptr<SerialQueue> held = std::static_pointer_cast<SerialQueue>(from->shared_from_this());
  if (!rest.empty()) {
    // The rest of the run goes back in front of what was queued meanwhile.
    std::lock_guard<std::mutex> lock(from->impl_->mutex);
    from->impl_->pending.insert(from->impl_->pending.begin(), std::make_move_iterator(rest.begin()),
                                std::make_move_iterator(rest.end()));
    rest.clear();
  }
  ThreadQueueState& state = threadQueueState();
  for (;;) {
    // The queue handed to last that is idle goes on here (a publication
    // sends its main notification after the lesser ones); it is taken before
    // the queue that handed over is given back, so tasks that queue later
    // into it run after these. The others are queued as usual, first.
    std::shared_ptr<SerialQueue> next;
    decltype(HandOffs::Entry::tasks) tasks;
    HandOffs others;
    others.entries = std::move(handOffs.entries);
    handOffs.entries.clear();
    for (auto entry = others.entries.rbegin(); entry != others.entries.rend(); ++entry) {
      if (entry->queue->tryHold()) {
        next = std::move(entry->queue);
        tasks = std::move(entry->tasks);
        break;
      }
    }
    queueAndStart(others);
    if (!next) {
      held->release(true);
      return;
    }
    held->release();
    held = std::move(next);
    state.handOffs = &handOffs;
    for (auto& task : tasks) {
      held->runAsCurrent(task);
      task = nullptr;
    }
    state.handOffs = nullptr;
    if (handOffs.entries.empty()) {
      held->release(true);
      return;
    }
  }
}

void SerialQueue::queueAndStart(HandOffs& handOffs) {
  // Every task goes into its queue now, in order. The runs to start are
  // posted as one: the thread that takes it posts the others and drains the
  // first, so the handing thread, whose own hand-off is next, wakes one
  // thread at most.
  boost::container::small_vector<std::shared_ptr<SerialQueue>, 4> starts;
  for (HandOffs::Entry& entry : handOffs.entries) {
    if (!entry.queue || entry.tasks.empty()) continue;
    if (entry.queue->impl_->queue(entry.tasks.begin(), entry.tasks.end())) starts.push_back(std::move(entry.queue));
  }
  handOffs.entries.clear();
  if (starts.empty()) return;
  if (starts.size() == 1) {
    starts.front()->schedule();
    return;
  }
  WorkerPool& pool = starts.front()->pool();
  pool.post([starts = std::move(starts)] {
    for (size_t i = 1; i < starts.size(); ++i) starts[i]->schedule();
    starts.front()->drain();
  });
}

bool SerialQueue::tryHold() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->active) return false;
  impl_->active = true;
  return true;
}

void SerialQueue::release(bool lastEffect) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->pending.empty()) {
      impl_->active = false;
      return;
    }
  }
  schedule(lastEffect);
}

void SerialQueue::sync(const std::function<void()>& task) {
  // What this thread's task handed over goes first: the wait may be for it.
  queueHandedOver();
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
  if (!runHereIfIdle(task)) async(std::move(task));
}

bool SerialQueue::runHereIfIdle(const std::function<void()>& task) {
  // Only from outside every queue: code under a task of another queue (the
  // reactor serving sockets while a handler waits in sync) would make that
  // queue wait behind this one on the stack.
  const ThreadQueueState& state = threadQueueState();
  if (isMain_ || state.current || state.held || !tryHold()) return false;
  runHeld(task);
  return true;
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
  // What the task hands over is simply queued: the caller's task, not this
  // one, ends on this thread next.
  struct Restore {
    SerialQueue& queue;
    ThreadQueueState& state;
    const DispatchQueue* current;
    const dispatch_internal::HeldLink* held;
    HandOffs* handOffs;
    ~Restore() {
      state.current = current;
      state.held = held;
      state.handOffs = handOffs;
      queue.release();
    }
  } restore{*this, state, state.current, state.held, state.handOffs};
  state.held = chain;
  state.current = this;
  state.handOffs = nullptr;
  task();
}

namespace dispatch_internal {
const DispatchQueue* mainQueue() {
  static const DispatchQueue* queue = SerialQueue::main().get();
  return queue;
}
}  // namespace dispatch_internal

}  // namespace plat
