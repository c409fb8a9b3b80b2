// Main-loop read watches kept in an owner's slot: for objects that watch one
// descriptor of their own on the main run loop and may be scheduled and
// unscheduled from any thread. The owner's `mutex` guards `slot`; the loop
// is only called with it released (the loop's callbacks take it too).
// The loop calls `onReadable` from a copy, with no lock held, so it can run
// while the owner is destroyed on another thread: keep what it reads in
// state the owner holds by shared_ptr, and capture that weakly.
//
//   bool Watcher::schedule() {
//     std::weak_ptr<State> weak = state_;
//     return plat::scheduleReadWatch(state_->mutex, state_->watch, state_->fd, [weak] {
//       if (std::shared_ptr<State> state = weak.lock()) state->drain();
//     });
//   }
//   bool Watcher::unschedule() { return plat::unscheduleReadWatch(state_->mutex, state_->watch); }
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace plat {

// Adds a watch calling `onReadable` when `fd` is readable, unless `slot`
// already holds one. False when no watch could be made or the loop could not
// wait on it (out of descriptors for its copy); the slot is then left empty.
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
  if (RunLoop::main().addFdWatch(watch)) return true;
  std::lock_guard<std::mutex> lock(mutex);
  if (slot == watch) slot.reset();
  return false;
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
