/*
 * Exercises Condition with real threads and real time: time-outs, a signal, a broadcast and the
 * checks on how the mutex is held. Flags and counters shared between threads are touched only
 * under the mutex, so no wake-up can slip between testing a flag and waiting. Time limits are
 * loose upwards, for slow machines.
 */
#include "geofixd/Daemon/CSI/Condition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/CSI/DestructionAwareMutex.h"
#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLog.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ConditionTest, TimeOutsAreRelativeMilliseconds) {
  BasicMutex mutex("GXCondition", false, false);
  Condition condition;
  GXMutexGuard guard(mutex);

  Clock::time_point start = Clock::now();
  EXPECT_EQ(condition.wait(mutex, 0), Condition::kWaitTimedOut);
  // Well under the 1.5 s wait below, and roomy for a loaded machine.
  EXPECT_LT(secondsSince(start), 1.0);

  // 1 s plus 500,000,000 ns: neither unit may be dropped.
  start = Clock::now();
  EXPECT_EQ(condition.wait(mutex, 1500), Condition::kWaitTimedOut);
  double waited = secondsSince(start);
  EXPECT_GE(waited, 1.5);
  EXPECT_LT(waited, 4.0);

  // The caller holds the mutex once again after each wait.
  EXPECT_TRUE(mutex.lockCountEquals(1));
  EXPECT_TRUE(mutex.isLockedByCurrentThread());
}

// If the signaller gets the mutex first, ready is already true and the loop never waits; the
// elapsed time still covers its 50 ms sleep.
TEST(ConditionTest, NegativeTimeOutWaitsUntilSignalled) {
  BasicMutex mutex("GXCondition", true, false);
  Condition condition;
  bool ready = false;
  // Taken before the signaller starts: its 50 ms may begin at once, before
  // this thread runs again.
  const Clock::time_point start = Clock::now();
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    GXMutexGuard guard(mutex);
    ready = true;
    condition.signal();
  });

  GXMutexGuard guard(mutex);
  while (!ready) {
    EXPECT_TRUE(mutex.isLockedByCurrentThread());
    // A spurious wake-up also returns kWaitSignalled, so the loop, not this result, decides when
    // to stop.
    EXPECT_EQ(condition.wait(mutex, -1), Condition::kWaitSignalled);
  }
  EXPECT_GE(secondsSince(start), 0.04);
  EXPECT_TRUE(mutex.lockCountEquals(1));
  guard.unlock();
  signaller.join();
}

TEST(ConditionTest, BroadcastWakesEveryWaiterThroughADestructionAwareMutex) {
  DestructionAwareMutex mutex("GXCondition", true, false);
  Condition condition;
  bool go = false;
  int woken = 0;
  int waiting = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      GXMutexGuard guard(mutex);
      // Counted under the mutex, which this thread then gives up only inside wait. Whoever reads 3
      // under the mutex knows that all three are waiting and that the broadcast reaches them.
      ++waiting;
      while (!go) condition.wait(mutex, -1);
      ++woken;
    });
  for (;;) {
    GXMutexGuard guard(mutex);
    if (waiting == 3) {
      go = true;
      condition.broadcast();
      break;
    }
    // Let go before yielding, so the waiters can get in and count themselves.
    guard.unlock();
    std::this_thread::yield();
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 3);
  // Needed before the destructor, which stops the process on a mutex still alive.
  mutex.markDead();
}

// With count 0 the first check fails (391). With count 2 and the right owner the first passes and
// the second fails (400).
TEST(ConditionDeathTest, WaitNeedsTheMutexHeldExactlyOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GXLog::instance()->enableStandardError();
  EXPECT_DEATH(
      {
        BasicMutex mutex("GXCondition", false, false);
        Condition condition;
        condition.wait(mutex, 10);
      },
      "Assert Failed, Daemon/CSI/GXMachThreadSupport, 391");
  EXPECT_DEATH(
      {
        BasicMutex mutex("GXCondition", true, false);
        Condition condition;
        mutex.lock();
        mutex.lock();
        condition.wait(mutex, 10);
      },
      "Assert Failed, Daemon/CSI/GXMachThreadSupport, 400");
  GXLog::instance()->resetForTesting();
}

}  // namespace
