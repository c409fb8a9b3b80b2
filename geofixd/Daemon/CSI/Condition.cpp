/*
 * Waits on a platform condition variable while keeping the mutex's own record of count and owner
 * true. The caller's hold is checked, wiped from the record before the platform call gives the
 * mutex up, and written back once that call returns.
 */
#include "geofixd/Daemon/CSI/Condition.h"

#include <errno.h>
#include <time.h>

#include <thread>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/MutexAssert.h"

Condition::Condition() : condition(std::make_unique<pthread_cond_t>()) {
  // Time-outs run on the monotonic clock so that wall-clock changes leave them alone.
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Must be the clock wait() reads for its deadline.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(condition.get(), &attr);
  pthread_condattr_destroy(&attr);
}

Condition::~Condition() { pthread_cond_destroy(condition.get()); }

Condition::WaitStatus Condition::wait(Mutex& mutex, int32_t timeoutMs) {
  MutexInfo* info = mutex.nativeHandle();
  const std::thread::id self = std::this_thread::get_id();
  const int32_t count = info->lockCount.load(std::memory_order_relaxed);
  // The caller must hold the mutex, and only once: a recursive platform mutex
  // held twice would stay locked through the wait, so fail before waiting.
  GX_MUTEX_ASSERT(count >= 1 && info->owner.load(std::memory_order_relaxed) == self, 391);
  GX_MUTEX_ASSERT(count == 1, 400);
  // Wiped while the mutex is still held: a thread that locks it during the wait asserts a count of
  // 0 and no owner.
  info->lockCount.store(0, std::memory_order_relaxed);
  info->owner.store(std::thread::id(), std::memory_order_relaxed);

  int rc;
  if (timeoutMs < 0) {
    rc = pthread_cond_wait(condition.get(), info->platformMutex());
  } else {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    // For 1500 ms this adds 500,000,000 ns after the 1 s above. The carry below keeps tv_nsec
    // under one second, as pthread_cond_timedwait requires.
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    rc = pthread_cond_timedwait(condition.get(), info->platformMutex(), &deadline);
  }

  // The mutex is held again, after a time-out too, so whoever had it meanwhile must have counted
  // back to 0.
  GX_MUTEX_ASSERT(info->lockCount.load(std::memory_order_relaxed) == 0, 400);
  info->owner.store(self, std::memory_order_relaxed);
  info->lockCount.store(1, std::memory_order_relaxed);

  if (rc == 0) return kWaitSignalled;
  if (rc == ETIMEDOUT) return kWaitTimedOut;
  return kWaitFailed;
}

void Condition::signal() { pthread_cond_signal(condition.get()); }

void Condition::broadcast() { pthread_cond_broadcast(condition.get()); }
