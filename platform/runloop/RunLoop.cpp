/*
 * Turns a boost::asio io_context into a run loop that reports its activities to observers. The add
 * methods record an item in a list under `mutex_` and attach it to the context, whose handlers
 * runUntil() then runs one at a time. run() and runFor() both go through runUntil(), which stop()
 * ends through a flag and an empty handler. Items and observers are called with `mutex_` released,
 * so their callbacks may call back into the loop.
 */
#include "platform/runloop/RunLoop.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/dispatch/internal/WorkerPool.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopObserver.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/runloop/RunLoopTimer.h"

namespace plat {
namespace {

boost::asio::io_context& mainContext() { return dispatch_internal::WorkerPool::mainPool().context(); }

// Invalidated items leave the loop's lists when the next item is added.
template <class T>
void pruneInvalid(std::vector<std::shared_ptr<T>>& v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](const std::shared_ptr<T>& item) { return !item->isValid(); }),
          v.end());
}

template <class T>
void eraseFrom(std::vector<std::shared_ptr<T>>& v, const std::shared_ptr<T>& item) {
  v.erase(std::remove(v.begin(), v.end(), item), v.end());
}

}  // namespace

// A thread's own context, kept from running out of work while its loop
// waits for the next callable.
struct RunLoop::Owned {
  // Declared before the guard, so it is destroyed after it: the guard refers to this context until
  // its own end.
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
};

namespace {
// Destroyed when its thread ends, so a reference to the loop must not be used by another thread
// after that.
thread_local std::unique_ptr<RunLoop> threadLoop;
}  // namespace

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop;  // lives as long as the main thread
  return *loop;
}

RunLoop& RunLoop::forCurrentThread() {
  if (dispatch_internal::isMainThread()) return main();
  if (!threadLoop) threadLoop.reset(new RunLoop(std::this_thread::get_id()));
  return *threadLoop;
}

RunLoop* RunLoop::current() {
  if (dispatch_internal::isMainThread()) return &main();
  return threadLoop.get();
}

RunLoop::RunLoop() : context_(&mainContext()) {}

// `owned_` is declared ahead of `context_` in the class, so the context exists when its address is
// taken.
RunLoop::RunLoop(std::thread::id thread)
    : owned_(std::make_unique<Owned>()), context_(&owned_->context), thread_(thread) {}

// Defined here because Owned is an incomplete type in the header, where its unique_ptr could not
// be destroyed.
RunLoop::~RunLoop() = default;

bool RunLoop::isCurrent() const {
  return owned_ ? std::this_thread::get_id() == thread_ : dispatch_internal::isMainThread();
}

void RunLoop::requireOwnThread(const char* what) const {
  if (isCurrent()) return;
  std::fprintf(stderr, "runloop: %s called off the loop's own thread\n", what);
  std::abort();
}

void RunLoop::run() {
  requireOwnThread("RunLoop::run");
  runUntil(nullptr);
}

bool RunLoop::runFor(std::chrono::nanoseconds timeout) {
  requireOwnThread("RunLoop::runFor");
  auto deadline = std::chrono::steady_clock::now() + timeout;
  return runUntil(&deadline);
}

// post() never runs the block inside this call, even on the loop's own thread; it waits for a
// later turn.
void RunLoop::perform(std::function<void()> block) { boost::asio::post(*context_, std::move(block)); }

// Returns true when a stop ended the loop and false when the deadline did; a null deadline means
// no time limit. The stop is looked at first, so it wins when both apply. With a timeout of 0 the
// first turn already ends the loop: observers see kEntry and kExit, and no handler runs.
bool RunLoop::runUntil(const std::chrono::steady_clock::time_point* deadline) {
  boost::asio::io_context& context = *context_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
  }
  notify(kEntry);
  bool stopped = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopRequested_) {
        // Taken back here, so one stop ends one run. Several stops made before this point count as
        // one.
        stopRequested_ = false;
        stopped = true;
        break;
      }
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
    notify(kBeforeTimers);
    notify(kBeforeSources);
    // A context that ran out of work stays stopped, and poll_one() and run_one() would return at
    // once without running anything until it is restarted.
    if (context.stopped()) context.restart();
    if (context.poll_one() > 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A stop may have come since the check above; going round again ends the loop without
      // reporting a wait.
      if (stopRequested_) continue;
    }
    notify(kBeforeWaiting);
    if (deadline) {
      // Runs one handler at most, and may return at the deadline with none run; kAfterWaiting is
      // reported either way.
      context.run_one_until(*deadline);
    } else {
      context.run_one();
    }
    notify(kAfterWaiting);
  }
  notify(kExit);
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  return stopped;
}

void RunLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the empty handler is posted, so that the loop woken by it finds the request.
    stopRequested_ = true;
  }
  // Wakes a waiting loop.
  boost::asio::post(*context_, [] {});
}

bool RunLoop::isRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void RunLoop::notify(Activity activity) {
  std::vector<std::shared_ptr<RunLoopObserver>> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (observers_.empty()) return;
    // Calls go through a copy, since a callback may add or remove observers, which takes `mutex_`
    // and changes the list. An observer removed during this pass can still be called from the
    // copy.
    observers = observers_;
  }
  for (const auto& o : observers) {
    if (!(o->activities() & activity)) continue;
    if (!o->observe(activity)) removeObserver(o);
  }
}

void RunLoop::addTimer(const std::shared_ptr<RunLoopTimer>& timer) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pruneInvalid(timers_);
    if (std::find(timers_.begin(), timers_.end(), timer) != timers_.end()) return;
    timers_.push_back(timer);
  }
  // Outside the lock, so the timer's code never runs with `mutex_` held. The early return above
  // keeps a timer already listed from being attached twice.
  timer->attach(*context_);
}

void RunLoop::removeTimer(const std::shared_ptr<RunLoopTimer>& timer) {
  timer->detach();
  std::lock_guard<std::mutex> lock(mutex_);
  eraseFrom(timers_, timer);
}

size_t RunLoop::timerCountForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timers_.size();
}

void RunLoop::addSource(const std::shared_ptr<RunLoopSource>& source) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pruneInvalid(sources_);
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) return;
    sources_.push_back(source);
  }
  source->attach(*context_);
}

void RunLoop::removeSource(const std::shared_ptr<RunLoopSource>& source) {
  source->detach();
  std::lock_guard<std::mutex> lock(mutex_);
  eraseFrom(sources_, source);
}

bool RunLoop::addFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pruneInvalid(watches_);
    // Added before: the answer is whether that earlier attach still holds.
    if (std::find(watches_.begin(), watches_.end(), watch) != watches_.end()) return watch->isAttached();
    watches_.push_back(watch);
  }
  watch->attach(*context_);
  // attach() returns nothing, so a failed copy of the descriptor shows only here. The watch is
  // then invalidated and taken off the list again.
  if (watch->isAttached()) return true;
  watch->invalidate();
  removeFdWatch(watch);
  return false;
}

void RunLoop::removeFdWatch(const std::shared_ptr<RunLoopFdWatch>& watch) {
  watch->detach();
  std::lock_guard<std::mutex> lock(mutex_);
  eraseFrom(watches_, watch);
}

void RunLoop::addObserver(const std::shared_ptr<RunLoopObserver>& observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.push_back(observer);
}

void RunLoop::removeObserver(const std::shared_ptr<RunLoopObserver>& observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  eraseFrom(observers_, observer);
}

}  // namespace plat
