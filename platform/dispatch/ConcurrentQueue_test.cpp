#include "platform/dispatch/ConcurrentQueue.h"
#include "platform/testing/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

TEST(ConcurrentQueueTest, OrdinaryTasksOverlap) {
  auto q = plat::ConcurrentQueue::create("test.concurrent");
  std::atomic<int> inside{0};
  std::atomic<int> peak{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    q->async([&] {
      int now = inside.fetch_add(1) + 1;
      int p = peak.load();
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      // Wait for another task to start beside this one.
      plat::testing::eventually([&] { return peak.load() >= 2; });
      inside.fetch_sub(1);
      done.fetch_add(1);
    });
  }
  q->syncBarrier([] {});
  EXPECT_EQ(done.load(), 4);
  EXPECT_GE(peak.load(), 2);
}

// A barrier waits for everything queued before it and runs alone; tasks
// queued after it start only when it has finished.
TEST(ConcurrentQueueTest, BarriersRunAloneBetweenEarlierAndLaterTasks) {
  auto q = plat::ConcurrentQueue::create("test.barrier");
  std::mutex m;
  std::vector<std::string> log;
  std::atomic<int> inside{0};
  std::atomic<bool> barrierShared{false};
  auto note = [&](const std::string& s) {
    std::lock_guard<std::mutex> lock(m);
    log.push_back(s);
  };
  for (int i = 0; i < 3; ++i) {
    q->async([&] {
      inside.fetch_add(1);
      std::this_thread::sleep_for(5ms);
      note("before");
      inside.fetch_sub(1);
    });
  }
  q->asyncBarrier([&] {
    if (inside.load() != 0) barrierShared = true;
    note("barrier");
  });
  for (int i = 0; i < 3; ++i) q->async([&] { note("after"); });
  q->syncBarrier([] {});
  ASSERT_EQ(log.size(), 7u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(log[i], "before");
  EXPECT_EQ(log[3], "barrier");
  for (int i = 4; i < 7; ++i) EXPECT_EQ(log[i], "after");
  EXPECT_FALSE(barrierShared);
}

TEST(ConcurrentQueueTest, SyncReturnsAfterTheTaskAndIsCurrentInside) {
  auto q = plat::ConcurrentQueue::create("test.sync");
  bool current = false;
  q->sync([&] { current = q->isCurrent(); });
  EXPECT_TRUE(current);
  EXPECT_FALSE(q->isCurrent());
}

TEST(ConcurrentQueueDeathTest, SyncBarrierFromInsideAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto q = plat::ConcurrentQueue::create("test.inside");
        q->sync([&] { q->syncBarrier([] {}); });
      },
      "would wait for itself");
}

}  // namespace
