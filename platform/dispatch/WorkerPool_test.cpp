#include "platform/dispatch/internal/WorkerPool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/NoNewThreads.h"

using namespace std::chrono_literals;

namespace {

using plat::dispatch_internal::WorkerPool;
using plat::testing::eventually;

// A pool of the tests' own; its threads run until the process ends, so it is
// never destroyed.
WorkerPool& testPool() {
  static WorkerPool* pool = new WorkerPool("test", 4, 64, false);
  return *pool;
}

bool allParked(WorkerPool& pool) { return pool.parkedThreads() == pool.stats().threads; }

// Set once, waking the thread that waits for it; shared with the setter,
// which may still be waking the waiter when the waiter returns.
struct Flag {
  std::mutex mutex;
  std::condition_variable changed;
  bool set = false;
  void raise() {
    std::lock_guard<std::mutex> lock(mutex);
    set = true;
    changed.notify_one();
  }
  // False when a stuck minute passed first.
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 60s, [this] { return set; });
  }
};

// A task posted to a pool whose threads all sleep runs on the thread that
// went to sleep last, every time.
TEST(WorkerPoolTest, PostWakesTheThreadIdleTheShortestTime) {
  WorkerPool& pool = testPool();
  ASSERT_TRUE(eventually([&] { return allParked(pool); }));
  std::vector<std::thread::id> ran;
  for (int i = 0; i < 20; ++i) {
    auto done = std::make_shared<Flag>();
    pool.post([&, done] {
      ran.push_back(std::this_thread::get_id());
      done->raise();
    });
    ASSERT_TRUE(done->wait());
    ASSERT_TRUE(eventually([&] { return allParked(pool); }));
  }
  EXPECT_EQ(std::set<std::thread::id>(ran.begin(), ran.end()).size(), 1u);
}

// A queue's run wakes the thread that ran the queue last while that thread
// is parked, though another went to sleep after it.
TEST(WorkerPoolTest, QueueRunWakesTheThreadThatRanItLast) {
  WorkerPool& pool = testPool();
  auto queue = std::make_shared<plat::SerialQueue>("test.affinity", &pool, false);
  auto runOn = [&](auto post) {
    auto done = std::make_shared<Flag>();
    std::thread::id id;
    post([&, done] {
      id = std::this_thread::get_id();
      done->raise();
    });
    EXPECT_TRUE(done->wait());
    EXPECT_TRUE(eventually([&] { return allParked(pool); }));
    return id;
  };
  auto onQueue = [&](std::function<void()> task) { queue->async(std::move(task)); };
  ASSERT_TRUE(eventually([&] { return allParked(pool); }));
  const std::thread::id last = runOn(onQueue);
  for (int round = 0; round < 10; ++round) {
    // Two threads busy at once, the queue's one let go first: the other
    // parks on top of it.
    auto first = std::make_shared<Flag>(), second = std::make_shared<Flag>();
    auto started = std::make_shared<std::atomic<int>>(0);
    std::thread::id a, b;
    pool.post([&, first, started] {
      a = std::this_thread::get_id();
      ++*started;
      first->wait();
    });
    // Taken before the next post, which could wake a thread to race for it.
    ASSERT_TRUE(eventually([&] { return started->load() == 1; }));
    pool.post([&, second, started] {
      b = std::this_thread::get_id();
      ++*started;
      second->wait();
    });
    ASSERT_TRUE(eventually([&] { return started->load() == 2; }));
    ASSERT_EQ(a, last);
    first->raise();
    ASSERT_TRUE(eventually([&] { return pool.parkedThreads() == pool.stats().threads - 1; }));
    second->raise();
    ASSERT_TRUE(eventually([&] { return allParked(pool); }));
    EXPECT_EQ(runOn(onQueue), last);
  }
}

// Many threads post at once, into a pool whose threads keep going to sleep
// and waking; tasks post more (plainly and as last effects) and some block
// in a bracketed wait. Every task runs, and the pool then counts as idle: a
// wake-up lost anywhere leaves a task queued with every thread asleep.
TEST(WorkerPoolTest, EveryPostedTaskRunsWhenManyThreadsPost) {
  WorkerPool& pool = testPool();
  constexpr int kPosters = 8;
  constexpr int kRounds = 10000;
  std::atomic<long> ran{0};
  std::atomic<bool> stuck{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int i = 0; i < kRounds && !stuck; ++i) {
        switch ((p + i) % 4) {
          case 0: {  // one task at a time: the threads park in between
            auto done = std::make_shared<Flag>();
            pool.post([&, done] {
              ++ran;
              done->raise();
            });
            if (!done->wait()) stuck = true;
            break;
          }
          case 1:  // a follow-up taken by the same thread after the task
            pool.post([&] {
              ++ran;
              pool.postAsLastEffect([&] { ++ran; });
            });
            break;
          case 2: {  // a follow-up deferred, then a blocking wait before the task ends
            auto done = std::make_shared<Flag>();
            pool.post([&, done] {
              ++ran;
              pool.postAsLastEffect([&] { ++ran; });
              auto unblocked = std::make_shared<Flag>();
              pool.willBlock();
              pool.post([&, unblocked] {
                ++ran;
                unblocked->raise();
              });
              if (!unblocked->wait()) stuck = true;
              pool.didUnblock();
              done->raise();
            });
            if (!done->wait()) stuck = true;
            break;
          }
          default:  // a burst
            for (int k = 0; k < 4; ++k) pool.post([&] { ++ran; });
            break;
        }
      }
    });
  }
  for (std::thread& t : posters) t.join();
  ASSERT_FALSE(stuck) << "a task never ran";
  // Each pattern's tasks, every pattern a quarter of the rounds.
  const long expected = static_cast<long>(kPosters) * kRounds / 4 * (1 + 2 + 3 + 4);
  ASSERT_TRUE(pool.waitUntilIdle(std::chrono::steady_clock::now() + 60s));
  EXPECT_EQ(ran.load(), expected);
  // The last of them woke no thread that stays awake.
  EXPECT_TRUE(eventually([&] { return allParked(pool); }));
}

// Exit codes: 0 the wait went on without the thread the system refused and
// a later one got its thread, others say what failed.
[[noreturn]] void blockWithoutAThreadToAddThenWithOne() {
  static std::mutex mutex;
  static std::vector<std::string> lines;
  plat::setDispatchDiagnosticHandler([](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  auto said = [](const char* text) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  // One thread: a wait on it leaves none free, so the pool wants another.
  WorkerPool& pool = *new WorkerPool("starved", 1, 8, false);
  if (!plat::testing::refuseNewThreads()) std::_Exit(2);

  auto refused = std::make_shared<Flag>();
  auto restored = std::make_shared<Flag>();
  auto served = std::make_shared<Flag>();
  pool.post([&pool, refused, restored, served] {
    pool.willBlock();
    pool.didUnblock();
    refused->raise();
    if (!restored->wait()) return;
    pool.willBlock();
    auto ran = std::make_shared<Flag>();
    pool.post([ran] { ran->raise(); });
    const bool got = ran->wait();
    pool.didUnblock();
    if (got) served->raise();
  });
  if (!refused->wait()) std::_Exit(3);
  if (!said("cannot add a thread")) std::_Exit(4);
  if (!plat::testing::allowNewThreads()) std::_Exit(2);
  restored->raise();
  if (!served->wait()) std::_Exit(5);
  std::_Exit(said("added a thread") ? 0 : 6);
}

// A sync wait that needs the pool to grow, when the system has no thread to
// give, waits on with the threads there are (instead of throwing out of the
// wait while its task is queued), says so, and a later wait grows the pool.
TEST(WorkerPoolTest, AWaitWithoutAThreadToAddGoesOnAndALaterOneAddsIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another uid";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(blockWithoutAThreadToAddThenWithOne(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
