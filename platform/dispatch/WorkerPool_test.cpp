#include "platform/dispatch/internal/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/testing/Eventually.h"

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

}  // namespace
