/*
 * Checks counting, ownership, exclusion, time warnings and silo binding of BasicMutex. The fixture
 * puts a hand-moved clock behind the lock-time checks, so holds and waits of seconds take no real
 * time, and the tests read the warnings from captured standard error. Switch, tick source and log
 * are shared by the whole process, so TearDown puts them back after each test. Tests that expect
 * the process to stop use a derived fixture.
 */
#include "geofixd/Daemon/CSI/BasicMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

// A clock the test moves by hand; each read may also advance it by a step.
std::atomic<uint64_t> gFakeNow{0};
std::atomic<uint64_t> gFakeStep{0};
std::atomic<int> gFakeReads{0};
// Returns the time before the step is added: with a step of 5 s, two reads starting at 1000 s give
// 1000 s and 1005 s.
uint64_t fakeTicks() {
  ++gFakeReads;
  return gFakeNow.fetch_add(gFakeStep.load());
}

constexpr uint64_t kSecond = 1000000000ull;

class BasicMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakeNow = 1000 * kSecond;
    gFakeStep = 0;
    gFakeReads = 0;
    setLockTimeTickSourceForTesting(&fakeTicks);
    // Every record then reaches standard error, where the test reads it.
    GXLog::instance()->enableStandardError();
  }
  void TearDown() override {
    setLockTimeChecks(false);
    setLockTimeTickSourceForTesting(nullptr);
    GXLog::instance()->resetForTesting();
  }
};

TEST_F(BasicMutexTest, RecursiveLockCountsAndOwner) {
  BasicMutex mutex("GXTest", true, false);
  EXPECT_TRUE(mutex.lockCountEquals(0));
  EXPECT_TRUE(mutex.isNotLockedByCurrentThread());

  mutex.lock();
  mutex.lock();
  EXPECT_TRUE(mutex.lockCountEquals(2));
  // Starts as true, so only the other thread's answer can make the check below pass.
  bool otherSeesOwner = true;
  std::thread([&] { otherSeesOwner = mutex.isLockedByCurrentThread(); }).join();
  EXPECT_FALSE(otherSeesOwner);

  mutex.unlock();
  EXPECT_TRUE(mutex.lockCountEquals(1));
  EXPECT_TRUE(mutex.isLockedByCurrentThread());

  mutex.unlock();
  EXPECT_TRUE(mutex.lockCountEquals(0));
  EXPECT_FALSE(mutex.isLockedByCurrentThread());
  EXPECT_TRUE(mutex.isNotLockedByCurrentThread());
}

// The counter is a plain int guarded by the mutex alone. Four threads adding 5000 each must reach
// 20000; a lost update would leave it lower.
TEST_F(BasicMutexTest, ExcludesOtherThreads) {
  for (bool recursive : {false, true}) {
    BasicMutex mutex(nullptr, recursive, true);
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 5000; ++i) {
          GXMutexGuard guard(mutex);
          // Holds only if no other thread is counted in and the previous holder's unlock brought
          // the count back to 0.
          ASSERT_TRUE(mutex.lockCountEquals(1));
          if (recursive) {
            // A nested lock only counts: the outer unlock must still be
            // the one that lets the others in.
            GXMutexGuard nested(mutex);
            ASSERT_TRUE(mutex.lockCountEquals(2));
          }
          ++counter;
        }
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 20000);
    EXPECT_TRUE(mutex.lockCountEquals(0));
  }
}

TEST_F(BasicMutexTest, NativeHandleIsTheRecordWithThePlatformMutexFirst) {
  BasicMutex mutex("GXTest", false, false);
  MutexInfo* info = mutex.nativeHandle();
  ASSERT_NE(info, nullptr);
  // Platform calls may be given the record's address, so the platform mutex must stay the first
  // member.
  EXPECT_EQ(static_cast<void*>(info->platformMutex()), static_cast<void*>(info));
  EXPECT_EQ(info->name, "GXTest");
}

// The comparison is strict: a hold of 1,000,000,000 ticks stays silent, one of 1,500,000,000 warns
// and prints 1.500000.
TEST_F(BasicMutexTest, HoldWarningOnlyStrictlyAboveOneSecond) {
  setLockTimeChecks(true);
  BasicMutex mutex("GXHeld", true, true);

  testing::internal::CaptureStderr();
  mutex.lock();
  gFakeNow += kSecond;  // exactly the threshold
  mutex.unlock();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // The call stack follows the warning into the log file.
  FILE* logFile = tmpfile();
  ASSERT_NE(logFile, nullptr);
  GXLog::instance()->setLogFile(logFile, false);
  testing::internal::CaptureStderr();
  mutex.lock();
  gFakeNow += kSecond + kSecond / 2;
  mutex.unlock();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("WARNING,Generic"), std::string::npos) << out;
  EXPECT_NE(out.find("TIMEOUT: Held lock 'GXHeld' (0x"), std::string::npos) << out;
  EXPECT_NE(out.find(") for 1.500000 seconds"), std::string::npos) << out;
  // The step is 0, so the two clock reads around the platform lock are equal and the wait is 0 s.
  EXPECT_EQ(out.find("TIMEOUT: Waited"), std::string::npos) << out;

  // Taken away from the log before it is read and closed here.
  GXLog::instance()->setLogFile(nullptr, false);
  std::string stack(4096, '\0');
  rewind(logFile);
  // Cuts the buffer to the bytes really read, so the search sees no padding.
  stack.resize(fread(stack.data(), 1, stack.size(), logFile));
  fclose(logFile);
  EXPECT_NE(stack.find("STATUS,STACK,Time,"), std::string::npos) << stack;
}

// The inner lock overwrites lockTime and no unlock restores it. In the first round both unlocks
// therefore measure 0.67 s and stay silent, although the outer lock is 1.17 s old. In the second
// round both measure 2 s, so the one nested hold gives two warnings.
TEST_F(BasicMutexTest, HoldTimeRunsFromTheInnermostLockAndIsCheckedAtEveryUnlock) {
  setLockTimeChecks(true);
  BasicMutex mutex("GXNested", true, true);
  testing::internal::CaptureStderr();
  mutex.lock();
  gFakeNow += kSecond / 2;
  mutex.lock();
  gFakeNow += kSecond * 2 / 3;  // 1.17 s since the outer lock, 0.67 s since the inner
  mutex.unlock();
  mutex.unlock();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  mutex.lock();
  mutex.lock();
  gFakeNow += 2 * kSecond;
  mutex.unlock();
  mutex.unlock();
  std::string out = testing::internal::GetCapturedStderr();
  size_t first = out.find("TIMEOUT: Held lock 'GXNested'");
  ASSERT_NE(first, std::string::npos) << out;
  // Searching from one past the first hit proves that there is a second warning.
  EXPECT_NE(out.find("TIMEOUT: Held lock 'GXNested'", first + 1), std::string::npos) << out;
}

TEST_F(BasicMutexTest, WaitWarningNamesUnnamedMutex) {
  setLockTimeChecks(true);
  BasicMutex mutex(nullptr, false, true);
  gFakeStep = kSecond + kSecond / 4;  // every clock read is 1.25 s after the last
  testing::internal::CaptureStderr();
  // The read before the platform lock gives 1000 s and the one after it 1001.25 s, so the wait is
  // 1.25 s. The second read also moves the clock on to 1002.5 s, so the unlock reports a hold of
  // 1.25 s as well; the test looks only for the wait.
  mutex.lock();
  gFakeStep = 0;
  mutex.unlock();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("TIMEOUT: Waited 1.250000 seconds to aquire lock '<unnamed>' (0x"), std::string::npos)
      << out;
}

TEST_F(BasicMutexTest, UnwatchedOrSwitchedOffNeverWarns) {
  setLockTimeChecks(true);
  {
    BasicMutex unwatched("GXQuiet", true, false);
    testing::internal::CaptureStderr();
    // Makes the wait and the hold 5 s each, well above the threshold, so only the watch flag keeps
    // this mutex silent.
    gFakeStep = 5 * kSecond;
    unwatched.lock();
    unwatched.unlock();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }

  // The 5 s step is still set, so this watched mutex would warn if its lock and unlock were timed.
  setLockTimeChecks(false);
  BasicMutex watched("GXWatched", true, true);
  gFakeReads = 0;
  testing::internal::CaptureStderr();
  watched.lock();
  watched.unlock();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(gFakeReads.load(), 0);  // no clock is read with the switch off
}

// The threadsafe style runs the test program afresh for each death statement instead of going on
// from a bare fork, which matters once other threads exist.
class BasicMutexDeathTest : public BasicMutexTest {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    BasicMutexTest::SetUp();
  }
};

// The count is 0, so unlockChecked() stops at its count check, before it calls the platform
// unlock.
TEST_F(BasicMutexDeathTest, UnlockingAFreeMutexStops) {
  EXPECT_DEATH(
      {
        BasicMutex mutex("GXFree", false, false);
        mutex.unlock();
      },
      "Assert Failed, Daemon/CSI/GXMachThreadSupport, 216");
}

TEST_F(BasicMutexTest, BoundMutexWorksInsideItsSilo) {
  auto silo = GXDispatchSilo::create("GXMutexTestSilo");
  bool counted = false;
  silo->sync([&] {
    // Local to the block, so that the destructor's silo check also runs inside the silo.
    BasicMutex mutex("GXBound", true, std::shared_ptr<GXSilo>(silo));
    mutex.lock();
    counted = mutex.lockCountEquals(1) && mutex.isLockedByCurrentThread();
    mutex.unlock();
  });
  EXPECT_TRUE(counted);
}

// The first case builds the mutex inside the silo and locks it outside; the second already stops
// in the constructor.
TEST_F(BasicMutexDeathTest, BoundMutexStopsOutsideItsSilo) {
  EXPECT_DEATH(
      {
        auto silo = GXDispatchSilo::create("GXMutexTestSilo");
        std::unique_ptr<BasicMutex> mutex;
        silo->sync([&] { mutex = std::make_unique<BasicMutex>("GXBound", true, std::shared_ptr<GXSilo>(silo)); });
        mutex->lock();
      },
      "Assert Failed");
  EXPECT_DEATH(
      {
        auto silo = GXDispatchSilo::create("GXMutexTestSilo");
        BasicMutex mutex("GXBound", true, std::shared_ptr<GXSilo>(silo));
      },
      "Assert Failed");
}

}  // namespace
