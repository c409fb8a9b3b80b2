#include "platform/dispatch/DispatchQueue.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

bool DispatchQueue::isCurrent() const {
  if (pool_->isMain()) return dispatch_internal::isMainThread();
  return threadQueueState().current == this;
}

void DispatchQueue::runAsCurrent(const std::function<void()>& task) {
  ThreadQueueState& state = threadQueueState();
  const DispatchQueue* savedCurrent = state.current;
  std::vector<const DispatchQueue*> savedHeld;
  savedHeld.swap(state.held);
  state.current = this;
  task();
  state.current = savedCurrent;
  state.held.swap(savedHeld);
}

void DispatchQueue::sync(const std::function<void()>& task) {
  waitFor(task, [this](std::function<void()> wrapped) { async(std::move(wrapped)); });
}

void DispatchQueue::waitFor(const std::function<void()>& task,
                            const std::function<void(std::function<void()>)>& enqueue) {
  ThreadQueueState& state = threadQueueState();
  // The queues that wait, directly or through a chain of sync calls, for
  // the calling code: the one it runs in, those held behind it, and the main
  // queue when the caller is the main thread.
  std::vector<const DispatchQueue*> chain = state.held;
  if (state.current) chain.push_back(state.current);
  bool onMain = dispatch_internal::isMainThread();
  if (onMain) chain.push_back(SerialQueue::main().get());
  if (std::find(chain.begin(), chain.end(), this) != chain.end()) {
    std::string from = state.current ? state.current->label() : std::string("the main thread");
    reportDispatchFatal("dispatch: sync into queue '" + label_ + "' from '" + from +
                        "' would wait for itself (deadlock); aborting");
    std::abort();
  }

  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  enqueue([&, chain = std::move(chain)] {
    ThreadQueueState& inner = threadQueueState();
    std::vector<const DispatchQueue*> saved = inner.held;
    inner.held.insert(inner.held.end(), chain.begin(), chain.end());
    struct Done {
      std::mutex& m;
      std::condition_variable& cv;
      bool& done;
      ~Done() {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
      }
    };
    {
      Done signal{mutex, cv, done};
      task();
    }
    inner.held = std::move(saved);
  });

  WorkerPool* pool = WorkerPool::currentPool();
  if (pool) pool->willBlock();
  {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return done; });
  }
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
  timer->arm(
      Clock::now() + delay,
      [timer, self, task = std::move(task)]() mutable { self->async(std::move(task)); },
      [weakSelf] {
        if (std::shared_ptr<DispatchQueue> q = weakSelf.lock()) dispatch_internal::waitForQueued(*q);
      });
}

}  // namespace plat
