/*
 * Checks that the guard gives back its hold once, for a counted mutex and for a bare platform one.
 */
#include "geofixd/Daemon/CSI/GXMutexGuard.h"

#include <gtest/gtest.h>

#include <thread>

#include "geofixd/Daemon/CSI/BasicMutex.h"

namespace {

TEST(GXMutexGuardTest, EarlyUnlockThenScopeEndUnlocksOnce) {
  BasicMutex mutex("GXGuard", true, false);
  mutex.lock();  // an outer hold that a second unlock would steal
  {
    GXMutexGuard guard(mutex);
    EXPECT_TRUE(mutex.lockCountEquals(2));
    guard.unlock();
    EXPECT_TRUE(mutex.lockCountEquals(1));
    guard.unlock();
    EXPECT_TRUE(mutex.lockCountEquals(1));
  }
  EXPECT_TRUE(mutex.lockCountEquals(1));
  mutex.unlock();
}

TEST(GXMutexGuardTest, HoldsABarePlatformMutexForItsScope) {
  pthread_mutex_t raw = PTHREAD_MUTEX_INITIALIZER;
  // Tries from a second thread, since the question is whether others are shut out. A lock it does
  // get is released at once, leaving the mutex as it was.
  auto lockedElsewhere = [&] {
    int rc = 0;
    std::thread([&] {
      rc = pthread_mutex_trylock(&raw);
      if (rc == 0) pthread_mutex_unlock(&raw);
    }).join();
    return rc != 0;
  };
  {
    GXMutexGuard guard(&raw);
    EXPECT_TRUE(lockedElsewhere());
  }
  EXPECT_FALSE(lockedElsewhere());
  {
    GXMutexGuard guard(&raw);
    guard.unlock();
    EXPECT_FALSE(lockedElsewhere());
  }
  EXPECT_FALSE(lockedElsewhere());
  pthread_mutex_destroy(&raw);
}

}  // namespace
