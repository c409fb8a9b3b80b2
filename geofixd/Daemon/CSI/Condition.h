// Condition: a condition variable used with a BasicMutex (or a
// DestructionAwareMutex over one).
//
// Contract:
// - wait() requires the caller to hold the mutex exactly once; it gives the
//   mutex up while waiting and holds it again, once, when it returns.
// - The time-out is relative, in milliseconds, measured on the monotonic clock
//   (wall-clock changes do not shorten or stretch it); a negative time-out
//   waits until signalled, 0 returns at once. Wake-ups may be spurious: wait in
//   a loop over the predicate.
// - The silo and lock-time checks of the mutex are not applied inside wait.
//
//   GXMutexGuard guard(mMutex);
//   while (!mReady)
//     if (mCondition.wait(mMutex, 500) == Condition::kWaitTimedOut) break;
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>

#include "geofixd/Daemon/CSI/Mutex.h"
#include "geofixd/Daemon/CSI/NonCopyable.h"

class Condition : private NonCopyable {
 public:
  enum WaitStatus : int {
    kWaitSignalled = 0,
    kWaitTimedOut = 1,
    kWaitFailed = -1,
  };

  Condition();
  ~Condition();

  WaitStatus wait(Mutex& mutex, int32_t timeoutMs);
  // Wakes one waiter.
  void signal();
  // Wakes every waiter.
  void broadcast();

 private:
  std::unique_ptr<pthread_cond_t> condition;
};
