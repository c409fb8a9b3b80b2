// Timer(RWAdditions): a scheduled timer that runs a block.
#pragma once

#include <functional>
#include <memory>

#include "platform/runloop/RunLoopTimer.h"

class TimerRWAdditions {
 public:
  // scheduledTimerWithTimeInterval:repeats:block: a timer on the current
  // thread's run loop, first firing after `seconds` (and every `seconds`
  // when it repeats), running the block; the timer keeps the block until it
  // is invalidated. The main thread has the process's one run loop: called
  // on another thread, nothing is scheduled and the answer is null.
  static std::shared_ptr<plat::RunLoopTimer> scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                                            std::function<void()> block);
};
