// Main-loop read watches kept in an owner's slot: for objects that watch one
// descriptor of their own on the main run loop and may be scheduled and
// unscheduled from any thread. The owner's `mutex` guards `slot`; the loop
// is only called with it released (the loop's callbacks take it too).
//
//   bool Watcher::schedule() { return plat::scheduleReadWatch(mutex_, watch_, fd_, [this] { drain(); }); }
//   bool Watcher::unschedule() { return plat::unscheduleReadWatch(mutex_, watch_); }
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace plat {

// Adds a watch calling `onReadable` when `fd` is readable, unless `slot`
// already holds one. False only when no watch could be made.
inline bool scheduleReadWatch(std::mutex& mutex, std::shared_ptr<RunLoopFdWatch>& slot, int fd,
                              std::function<void()> onReadable) {
  std::shared_ptr<RunLoopFdWatch> watch;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (slot) return true;
    watch = RunLoopFdWatch::create(fd, RunLoopFdWatch::kRead, std::move(onReadable));
    if (!watch) return false;
    slot = watch;
  }
  RunLoop::main().addFdWatch(watch);
  return true;
}

// Ends and removes the watch in `slot`, emptying it. False when there was none.
inline bool unscheduleReadWatch(std::mutex& mutex, std::shared_ptr<RunLoopFdWatch>& slot) {
  std::shared_ptr<RunLoopFdWatch> watch;
  {
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(watch, slot);
  }
  if (!watch) return false;
  watch->invalidate();
  RunLoop::main().removeFdWatch(watch);
  return true;
}

}  // namespace plat
