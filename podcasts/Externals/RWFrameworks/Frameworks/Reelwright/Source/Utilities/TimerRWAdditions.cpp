/*
 * Builds a run loop timer around the caller's block and returns it already scheduled, or null off
 * the main queue.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/TimerRWAdditions.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoop.h"

std::shared_ptr<plat::RunLoopTimer> TimerRWAdditions::scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                                                     std::function<void()> block) {
  if (!plat::SerialQueue::main()->isCurrent()) return nullptr;
  // The fire date is absolute, now plus `seconds`; a repeat interval of 0 stands for a one-shot
  // timer.
  auto timer = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow() + seconds, repeats ? seconds : 0,
                                          [block = std::move(block)](plat::RunLoopTimer&) {
                                            // Calling an empty std::function would throw, so an
                                            // empty block is skipped.
                                            if (block) block();
                                          });
  plat::RunLoop::main().addTimer(timer);
  return timer;
}
