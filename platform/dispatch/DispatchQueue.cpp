#include "platform/dispatch/DispatchQueue.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/dispatch/internal/ClockTimer.h"
#include "platform/dispatch/internal/WorkerPool.h"

namespace plat {

using dispatch_internal::ThreadQueueState;
using dispatch_internal::threadQueueState;
using dispatch_internal::WorkerPool;

DispatchQueue::DispatchQueue(std::string label, WorkerPool* pool) : label_(std::move(label)), pool_(pool) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue* DispatchQueue::current() { return const_cast<DispatchQueue*>(threadQueueState().current); }

void DispatchQueue::setThreadWaiter(ThreadWaiter* waiter) { threadQueueState().waiter = waiter; }

bool DispatchQueue::isCurrent() const {
  const DispatchQueue* current = threadQueueState().current;
  // A queue's task run inline by a sync from the main thread is that queue's,
  // not the main queue's: the main queue only waits for it.
  if (pool_->isMain()) return dispatch_internal::isMainThread() && (current == nullptr || current == this);
  return current == this;
}

void DispatchQueue::runAsCurrent(const std::function<void()>& task) {
  // A task starts held by nobody; whoever waits for it links itself in.
  ThreadQueueState& state = threadQueueState();
  const DispatchQueue* savedCurrent = state.current;
  const dispatch_internal::HeldLink* savedHeld = state.held;
  state.current = this;
  state.held = nullptr;
  task();
  state.current = savedCurrent;
  state.held = savedHeld;
}

void DispatchQueue::sync(const std::function<void()>& task) {
  waitFor(task, [this](std::function<void()> wrapped) { async(std::move(wrapped)); });
}

const dispatch_internal::HeldLink* DispatchQueue::linkCaller(dispatch_internal::HeldLink& callerLink,
                                                             dispatch_internal::HeldLink& mainLink) {
  const ThreadQueueState& state = threadQueueState();
  const dispatch_internal::HeldLink* chain = state.held;
  if (state.current) {
    callerLink = {state.current, chain};
    chain = &callerLink;
  }
  if (dispatch_internal::isMainThread()) {
    mainLink = {dispatch_internal::mainQueue(), chain};
    chain = &mainLink;
  }
  return chain;
}

void DispatchQueue::checkNotHeldByCaller() const {
  const ThreadQueueState& state = threadQueueState();
  const bool held = state.current == this || state.holds(this) || (pool_->isMain() && dispatch_internal::isMainThread());
  if (!held) return;
  std::string from = state.current ? state.current->label() : std::string("the main thread");
  reportDispatchFatal("dispatch: sync into queue '" + label_ + "' from '" + from +
                      "' would wait for itself (deadlock); aborting");
  std::abort();
}

void DispatchQueue::waitFor(const std::function<void()>& task,
                            const std::function<void(std::function<void()>)>& enqueue) {
  checkNotHeldByCaller();
  // The task may wait for what the caller's task handed over.
  SerialQueue::queueHandedOver();
  // The queues that wait, directly or through a chain of sync calls, for
  // the calling code: the one it runs in, those held behind it, and the main
  // queue when the caller is the main thread. The links stay on this stack
  // while the task runs.
  dispatch_internal::HeldLink callerLink{}, mainLink{};
  const dispatch_internal::HeldLink* chain = linkCaller(callerLink, mainLink);

  // Shared with the queued task, so its signal may touch it after this frame
  // has returned. An atomic wait rather than a mutex and condition variable:
  // the signal is one wake (none when the caller has not gone to sleep yet),
  // and the woken caller does not run into a lock the signaller still holds.
  struct Signal {
    std::atomic<int> done{0};
  };
  auto signal = std::make_shared<Signal>();
  ThreadWaiter* waiter = threadQueueState().waiter;
  enqueue([&task, signal, chain, waiter] {
    ThreadQueueState& inner = threadQueueState();
    const dispatch_internal::HeldLink* saved = inner.held;
    inner.held = chain;
    struct Done {
      Signal& signal;
      ThreadWaiter* waiter;
      ~Done() {
        signal.done.store(1, std::memory_order_release);
        signal.done.notify_one();
        // The waiter is never destroyed while its thread waits, and this
        // thread's waiting frame returns only after seeing done.
        if (waiter) waiter->wake();
      }
    };
    {
      Done done{*signal, waiter};
      task();
    }
    inner.held = saved;
  });

  if (waiter) {
    waiter->waitUntil([&signal] { return signal->done.load(std::memory_order_acquire) != 0; });
    return;
  }
  WorkerPool* pool = WorkerPool::currentPool();
  if (pool) pool->willBlock();
  while (signal->done.load(std::memory_order_acquire) == 0) signal->done.wait(0, std::memory_order_acquire);
  if (pool) pool->didUnblock();
}

void DispatchQueue::after(std::chrono::nanoseconds delay, std::function<void()> task) {
  if (delay <= std::chrono::nanoseconds::zero()) {
    async(std::move(task));
    return;
  }
  // The timer keeps itself alive until it has fired.
  auto timer = std::make_shared<dispatch_internal::ClockTimer>(pool_->context());
  std::shared_ptr<DispatchQueue> self = shared_from_this();
  std::weak_ptr<DispatchQueue> weakSelf = self;
  // A delay past the clock's range waits for ever instead of wrapping into
  // the past and running at once.
  const Clock::time_point now = Clock::now();
  const Clock::time_point deadline = delay < Clock::time_point::max() - now ? now + delay : Clock::time_point::max();
  timer->arm(
      deadline,
      [timer, self, task = std::move(task)]() mutable { self->async(std::move(task)); },
      [weakSelf] {
        if (std::shared_ptr<DispatchQueue> q = weakSelf.lock()) dispatch_internal::waitForQueued(*q);
      });
}

}  // namespace plat
