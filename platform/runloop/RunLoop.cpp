#include "platform/runloop/RunLoop.h"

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

void requireMainThread(const char* what) {
  if (dispatch_internal::isMainThread()) return;
  std::fprintf(stderr, "runloop: %s called off the main thread\n", what);
  std::abort();
}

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

RunLoop& RunLoop::main() {
  static RunLoop* loop = new RunLoop;  // lives as long as the main thread
  return *loop;
}

RunLoop::RunLoop() = default;

void RunLoop::run() {
  requireMainThread("RunLoop::run");
  runUntil(nullptr);
}

bool RunLoop::runFor(std::chrono::nanoseconds timeout) {
  requireMainThread("RunLoop::runFor");
  auto deadline = std::chrono::steady_clock::now() + timeout;
  return runUntil(&deadline);
}

bool RunLoop::runUntil(const std::chrono::steady_clock::time_point* deadline) {
  boost::asio::io_context& context = mainContext();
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
        stopRequested_ = false;
        stopped = true;
        break;
      }
    }
    if (deadline && std::chrono::steady_clock::now() >= *deadline) break;
    notify(kBeforeTimers);
    notify(kBeforeSources);
    if (context.stopped()) context.restart();
    if (context.poll_one() > 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopRequested_) continue;
    }
    notify(kBeforeWaiting);
    if (deadline) {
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
    stopRequested_ = true;
  }
  // Wakes a waiting loop.
  boost::asio::post(mainContext(), [] {});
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
  timer->attach(mainContext());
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
  source->attach(mainContext());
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
    if (std::find(watches_.begin(), watches_.end(), watch) != watches_.end()) return watch->isAttached();
    watches_.push_back(watch);
  }
  watch->attach(mainContext());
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
