// Internal to platform/dispatch, platform/runloop and platform/http: a one-shot wait on
// plat::Clock that runs its handler on an io_context (a pool's or the main
// one). With the kernel's clock it is a steady timer, whose running wait is
// kept when the timer is disarmed or re-armed for later (neither wakes the
// context's thread; the kept wait fires and waits again, or finds nothing to
// run); with a plat::ManualClock
// installed, arming registers an alarm there, and ManualClock::advance posts
// the handler to the context and waits until it (and then `settle`, the
// owner's own wait for what the handler queued) has run.
//
// Not thread-safe: the owner serialises arm and cancel (its own mutex). A
// handler posted before a cancel may still run; owners keep a generation.
#pragma once

#include <functional>
#include <memory>

#include "platform/clock/Clock.h"

namespace boost::asio {
class io_context;
}

namespace plat {
class DispatchQueue;
}

namespace plat::dispatch_internal {

class ClockTimer {
 public:
  // `kernelClock`: always the kernel's clock, also under a ManualClock
  // (deadlines then come from Clock::realNow()).
  explicit ClockTimer(boost::asio::io_context& context, bool kernelClock = false);
  ~ClockTimer();
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;

  // Replaces any earlier arming; `handler` runs once on the context when
  // `deadline` is reached, unless cancelled first.
  void arm(Clock::time_point deadline, std::function<void()> handler, std::function<void()> settle = {});
  void cancel();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Waits until every task queued on `queue` before the call has run (nothing
// when the caller is running in `queue`).
void waitForQueued(DispatchQueue& queue);

}  // namespace plat::dispatch_internal
