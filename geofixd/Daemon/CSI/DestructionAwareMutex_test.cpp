/*
 * Checks that a weak handle runs a callback under the lock while the mutex is alive and refuses
 * once it has been marked dead or destroyed. Further cases cover a callback that throws, an owner
 * destroyed while a callback is still running, and a wrapper that borrows another mutex.
 * markDead() comes before destruction throughout, except in the death test, which shows that
 * leaving it out stops the process.
 */
#include "geofixd/Daemon/CSI/DestructionAwareMutex.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLog.h"

namespace {

TEST(DestructionAwareMutexTest, RunIfAliveRunsUnderTheLockOnlyWhileAlive) {
  auto owner = std::make_unique<DestructionAwareMutex>("GXOwner", true, true);
  DestructionAwareMutex::WeakHandle handle = owner->weakHandle();

  bool heldDuringCallback = false;
  EXPECT_TRUE(DestructionAwareMutex::runIfAlive(handle, [&] {
    heldDuringCallback = owner->isLockedByCurrentThread() && owner->lockCountEquals(1);
  }));
  EXPECT_TRUE(heldDuringCallback);
  EXPECT_TRUE(owner->lockCountEquals(0));

  {
    GXMutexGuard guard(*owner);
    // The record still exists here, so the refusal below comes from the dead mark and not from an
    // expired handle.
    owner->markDead();
  }
  int calls = 0;
  EXPECT_FALSE(DestructionAwareMutex::runIfAlive(handle, [&] { ++calls; }));
  EXPECT_TRUE(owner->lockCountEquals(0));

  owner.reset();
  EXPECT_TRUE(handle.expired());
  EXPECT_FALSE(DestructionAwareMutex::runIfAlive(handle, [&] { ++calls; }));
  EXPECT_EQ(calls, 0);
}

TEST(DestructionAwareMutexTest, ThrowingCallbackReleasesTheLock) {
  DestructionAwareMutex mutex("GXOwner", false, false);
  EXPECT_THROW(DestructionAwareMutex::runIfAlive(mutex.weakHandle(), [] { throw std::runtime_error("x"); }),
               std::runtime_error);
  EXPECT_TRUE(mutex.lockCountEquals(0));
  mutex.markDead();
}

TEST(DestructionAwareMutexTest, RecordOutlivesTheOwnerDuringARunningCallback) {
  auto owner = std::make_unique<DestructionAwareMutex>("GXOwner", false, true);
  auto handle = owner->weakHandle();
  std::promise<void> entered;
  std::promise<void> proceed;
  std::thread callbackThread([&] {
    EXPECT_TRUE(DestructionAwareMutex::runIfAlive(handle, [&] {
      entered.set_value();
      proceed.get_future().wait();
    }));
  });
  // Waits until the callback is inside the lock, so the destruction below is certain to overlap
  // it.
  entered.get_future().wait();
  // Destroyed while the callback still holds the record's lock: the unlock
  // that follows must find the record (and its mutex) intact.
  owner->markDead();
  owner.reset();
  // The running callback keeps the record alive; it goes once that thread has finished.
  EXPECT_FALSE(handle.expired());
  proceed.set_value();
  callbackThread.join();
  EXPECT_TRUE(handle.expired());
}

TEST(DestructionAwareMutexTest, WrapsAnExistingMutex) {
  BasicMutex shared("GXShared", true, false);
  {
    DestructionAwareMutex wrapper(shared);
    EXPECT_EQ(wrapper.nativeHandle(), shared.nativeHandle());
    EXPECT_TRUE(DestructionAwareMutex::runIfAlive(wrapper.weakHandle(), [&] {
      EXPECT_TRUE(shared.lockCountEquals(1));
    }));
    wrapper.lock();
    EXPECT_TRUE(shared.isLockedByCurrentThread());
    wrapper.unlock();
    wrapper.markDead();
  }
  // The wrapped mutex belongs to its owner and is still usable.
  GXMutexGuard guard(shared);
  EXPECT_TRUE(shared.lockCountEquals(1));
}

TEST(DestructionAwareMutexDeathTest, DestroyingWhileAliveStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_DEATH matches its pattern against the child's standard error, so the assertion record
  // has to be written there.
  GXLog::instance()->enableStandardError();
  EXPECT_DEATH({ DestructionAwareMutex mutex("GXOwner", false, false); },
               "Assert Failed, Daemon/CSI/GXMachThreadSupport, 294");
  GXLog::instance()->resetForTesting();
}

}  // namespace
