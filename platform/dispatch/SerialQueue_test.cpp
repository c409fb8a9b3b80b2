#include "platform/dispatch/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchDiagnostics.h"
#include "platform/testing/Eventually.h"
#include "platform/clock/ManualClock.h"

using namespace std::chrono_literals;

namespace {

// Waits (bounded) until `done` holds.
using plat::testing::eventually;

TEST(SerialQueueTest, TasksRunOneAtATimeInOrder) {
  auto q = plat::SerialQueue::create("test.order");
  std::vector<int> seen;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  for (int i = 0; i < 500; ++i) {
    q->async([&, i] {
      if (inside.fetch_add(1) != 0) overlap = true;
      seen.push_back(i);
      inside.fetch_sub(1);
    });
  }
  q->sync([] {});
  ASSERT_EQ(seen.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(overlap);
}

TEST(SerialQueueTest, IsCurrentOnlyInsideItsTasks) {
  auto a = plat::SerialQueue::create("test.a");
  auto b = plat::SerialQueue::create("test.b");
  EXPECT_FALSE(a->isCurrent());
  bool inA = false, bInA = true, aInB = true, aWhileWaiting = false;
  a->sync([&] {
    inA = a->isCurrent();
    bInA = b->isCurrent();
    b->sync([&] { aInB = a->isCurrent(); });
    aWhileWaiting = a->isCurrent();
  });
  EXPECT_TRUE(inA);
  EXPECT_FALSE(bInA);
  EXPECT_FALSE(aInB);
  EXPECT_TRUE(aWhileWaiting);
  EXPECT_EQ(plat::DispatchQueue::current(), nullptr);
}

// An idle queue runs a sync task on the caller's thread, held for it.
TEST(SerialQueueTest, SyncIntoAnIdleQueueRunsOnTheCallingThread) {
  auto q = plat::SerialQueue::create("test.inplace");
  std::thread::id ran;
  bool current = false;
  q->sync([&] {
    ran = std::this_thread::get_id();
    current = q->isCurrent();
  });
  EXPECT_EQ(ran, std::this_thread::get_id());
  EXPECT_TRUE(current);
  EXPECT_FALSE(q->isCurrent());
  // On the main thread the task is in its queue, not in the main queue.
  bool mainInside = true;
  q->sync([&] { mainInside = plat::SerialQueue::main()->isCurrent(); });
  EXPECT_FALSE(mainInside);
  EXPECT_TRUE(plat::SerialQueue::main()->isCurrent());
}

// runHereOrAsync runs an idle queue's task at once on the calling thread,
// held like an in-place sync; a busy queue, or a caller inside another
// queue's task, gets it queued behind what is there, and it never blocks.
// runHereIfIdle runs it the same way, and otherwise neither runs nor queues it.
TEST(SerialQueueTest, RunHereOrAsyncRunsOnlyAnIdleQueueInPlace) {
  auto q = plat::SerialQueue::create("test.runhere");
  std::thread::id ran;
  bool current = false;
  q->runHereOrAsync([&] {
    ran = std::this_thread::get_id();
    current = q->isCurrent();
  });
  EXPECT_EQ(ran, std::this_thread::get_id());
  EXPECT_TRUE(current);
  EXPECT_FALSE(q->isCurrent());

  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::mutex m;
  std::vector<int> order;
  auto note = [&](int i) {
    std::lock_guard<std::mutex> lock(m);
    order.push_back(i);
  };
  q->async([&, opened] {
    opened.wait();
    note(1);
  });
  q->runHereOrAsync([&] { note(2); });  // busy: queued, returns at once
  EXPECT_FALSE(q->runHereIfIdle([&] { note(9); }));  // busy: left to the caller
  q->async([&] { note(3); });
  gate.set_value();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.size() == 3;
  }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));

  auto other = plat::SerialQueue::create("test.runhere.other");
  std::atomic<bool> inOther{true};
  std::atomic<bool> done{false};
  other->sync([&] {
    q->runHereOrAsync([&] {
      inOther = other->isCurrent();
      done = true;
    });
  });
  ASSERT_TRUE(eventually([&] { return done.load(); }));
  EXPECT_FALSE(inOther.load());
  bool refusedInOther = false;
  other->sync([&] { refusedInOther = !q->runHereIfIdle([] {}); });
  EXPECT_TRUE(refusedInOther);

  // Idle again once its worker let go.
  std::thread::id idleRan;
  ASSERT_TRUE(eventually([&] { return q->runHereIfIdle([&] { idleRan = std::this_thread::get_id(); }); }));
  EXPECT_EQ(idleRan, std::this_thread::get_id());
}

// A pool task's hand-over to an idle queue runs on the same thread once the
// task has ended, and goes on down a chain; anywhere else it is refused.
TEST(SerialQueueTest, HandedOverTasksRunOnTheSameThreadAfterTheTask) {
  auto a = plat::SerialQueue::create("test.handoff.a");
  auto b = plat::SerialQueue::create("test.handoff.b");
  auto c = plat::SerialQueue::create("test.handoff.c");
  auto lesser = plat::SerialQueue::create("test.handoff.lesser");
  std::atomic<bool> lesserRan{false};
  std::thread::id inA, inB, inC;
  bool handed = false, handedOn = false, bCurrent = false, aCurrentInB = true, sawTheEnd = false;
  bool aEnded = false;
  std::atomic<bool> done{false};
  a->async([&] {
    std::function<void()> toB = [&] {
      inB = std::this_thread::get_id();
      bCurrent = b->isCurrent();
      aCurrentInB = a->isCurrent();
      sawTheEnd = aEnded;
      std::function<void()> toC = [&] {
        inC = std::this_thread::get_id();
        done = true;
      };
      handedOn = c->asyncAfterCurrentTask(toC);
    };
    // Handed to first: woken elsewhere, while the last one goes on here.
    std::function<void()> toLesser = [&] { lesserRan = true; };
    lesser->asyncAfterCurrentTask(toLesser);
    handed = b->asyncAfterCurrentTask(toB);
    inA = std::this_thread::get_id();
    aEnded = true;
  });
  ASSERT_TRUE(eventually([&] { return done.load() && lesserRan.load(); }));
  EXPECT_TRUE(handed);
  EXPECT_TRUE(handedOn);
  EXPECT_EQ(inB, inA);
  EXPECT_EQ(inC, inA);
  EXPECT_TRUE(bCurrent);
  EXPECT_FALSE(aCurrentInB);
  EXPECT_TRUE(sawTheEnd);

  std::function<void()> outside = [] {};
  EXPECT_FALSE(b->asyncAfterCurrentTask(outside));
  EXPECT_TRUE(static_cast<bool>(outside));
  bool inPlace = true;
  b->sync([&] {
    std::function<void()> task = [] {};
    inPlace = c->asyncAfterCurrentTask(task);
  });
  EXPECT_FALSE(inPlace);
}

// Handed-over tasks keep their place: before later tasks of the same task
// into that queue, before a sync from it, and before what the rest of the
// handing queue's run queues there.
TEST(SerialQueueTest, HandedOverTasksKeepTheQueueOrder) {
  auto a = plat::SerialQueue::create("test.handoff.order.a");
  auto b = plat::SerialQueue::create("test.handoff.order.b");
  std::mutex m;
  std::vector<int> order;
  auto note = [&](int i) {
    std::lock_guard<std::mutex> lock(m);
    order.push_back(i);
  };
  a->async([&] {
    std::function<void()> first = [&] { note(1); };
    b->asyncAfterCurrentTask(first);
    b->async([&] { note(2); });
    std::function<void()> third = [&] { note(3); };
    b->asyncAfterCurrentTask(third);
    b->sync([&] { note(4); });
    std::function<void()> fifth = [&] { note(5); };
    b->asyncAfterCurrentTask(fifth);
  });
  a->async([&] { b->async([&] { note(6); }); });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.size() == 6;
  }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// The queues handed to besides the one that goes on in place start together
// from one posted run; each still runs its handed-over task before what the
// handing queue's next task queues there, a busy one after its own task.
TEST(SerialQueueTest, HandedOverToSeveralQueuesEachKeepsItsOrder) {
  auto a = plat::SerialQueue::create("test.handoff.several.a");
  auto inPlace = plat::SerialQueue::create("test.handoff.several.in-place");
  std::vector<std::shared_ptr<plat::SerialQueue>> lesser;
  for (int i = 0; i < 3; ++i) lesser.push_back(plat::SerialQueue::create("test.handoff.several." + std::to_string(i)));
  std::mutex m;
  std::vector<std::vector<std::string>> order(lesser.size());
  auto note = [&](size_t queue, const char* what) {
    std::lock_guard<std::mutex> lock(m);
    order[queue].push_back(what);
  };
  // The last lesser queue is busy when the hand-off comes.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> busy{false};
  lesser.back()->async([&, released] {
    busy = true;
    released.wait();
    note(lesser.size() - 1, "own");
  });
  ASSERT_TRUE(eventually([&] { return busy.load(); }));
  std::atomic<bool> ranInPlace{false};
  a->async([&] {
    for (size_t i = 0; i < lesser.size(); ++i) {
      std::function<void()> handed = [&, i] { note(i, "handed"); };
      EXPECT_TRUE(lesser[i]->asyncAfterCurrentTask(handed));
    }
    std::function<void()> here = [&] { ranInPlace = true; };
    EXPECT_TRUE(inPlace->asyncAfterCurrentTask(here));
  });
  a->async([&] {
    for (size_t i = 0; i < lesser.size(); ++i) lesser[i]->async([&, i] { note(i, "later"); });
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(m);
    return order[0].size() == 2 && order[1].size() == 2;
  }));
  release.set_value();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(m);
    return order.back().size() == 3;
  }));
  // The in-place task runs after the lesser queues' run is posted, so they
  // may all be done before it.
  EXPECT_TRUE(eventually([&] { return ranInPlace.load(); }));
  EXPECT_EQ(order[0], (std::vector<std::string>{"handed", "later"}));
  EXPECT_EQ(order[1], (std::vector<std::string>{"handed", "later"}));
  EXPECT_EQ(order[2], (std::vector<std::string>{"own", "handed", "later"}));
}

// A sync task waits behind tasks queued before it, and tasks queued while it
// runs in place wait behind it.
TEST(SerialQueueTest, SyncKeepsTheQueueOrder) {
  auto q = plat::SerialQueue::create("test.inplace.order");
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::vector<int> order;
  q->async([&, opened] {
    opened.wait();
    order.push_back(1);
  });
  std::thread syncer([&] { q->sync([&] { order.push_back(2); }); });
  gate.set_value();
  syncer.join();
  ASSERT_EQ(order, (std::vector<int>{1, 2}));

  bool finished = false;
  std::atomic<bool> sawFinished{false};
  q->sync([&] {
    std::thread([&] { q->async([&] { sawFinished = finished; }); }).join();
    finished = true;
  });
  EXPECT_TRUE(eventually([&] { return sawFinished.load(); }));
}

TEST(SerialQueueTest, AfterRunsBehindQueuedTasksAndAfterItsDelay) {
  plat::ManualClock clock;
  auto q = plat::SerialQueue::create("test.after");
  std::vector<int> order;
  auto start = plat::Clock::now();
  plat::Clock::time_point delayedAt;
  q->async([&] { std::this_thread::sleep_for(5ms); order.push_back(1); });
  q->after(0ns, [&] { order.push_back(2); });
  q->after(-1s, [&] { order.push_back(3); });
  q->after(30ms, [&] {
    delayedAt = plat::Clock::now();
    order.push_back(4);
  });
  clock.advance(29ms);
  q->sync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  clock.advance(1ms);
  q->sync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(delayedAt - start, 30ms);
}

TEST(SerialQueueTest, AfterTheLongestDelayNeverRuns) {
  plat::ManualClock clock;
  auto q = plat::SerialQueue::create("test.after.never");
  std::atomic<bool> ran{false};
  q->after(std::chrono::nanoseconds::max(), [&] { ran = true; });
  clock.advance(24h);
  q->sync([] {});
  EXPECT_FALSE(ran.load());
}

TEST(SerialQueueTest, TaskCallbackIsReleasedAfterItRuns) {
  auto q = plat::SerialQueue::create("test.release");
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> weak = token;
  q->async([token] {});
  token.reset();
  q->sync([] {});
  EXPECT_TRUE(eventually([&] { return weak.expired(); }));
}

TEST(SerialQueueTest, BackgroundQueueRunsTasks) {
  auto q = plat::SerialQueue::create("com.zarvo.geofixd.log.compression", plat::SerialQueue::Priority::kBackground);
  int n = 0;
  for (int i = 0; i < 10; ++i) q->async([&] { ++n; });
  q->sync([] {});
  EXPECT_EQ(n, 10);
}

// Work on either pool, queued or running, keeps the pools from being idle;
// so does work a task queues for the other pool before it returns.
TEST(SerialQueueTest, DispatchIsIdleOnlyOnceQueuedWorkHasReturned) {
  auto q = plat::SerialQueue::create("test.idle");
  auto background = plat::SerialQueue::create("test.idle.background", plat::SerialQueue::Priority::kBackground);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ran{false};
  q->async([&, released] {
    released.wait();
    background->async([&] { ran = true; });
  });
  q->async([] {});
  EXPECT_FALSE(plat::waitForDispatchIdle(0ms));
  release.set_value();
  EXPECT_TRUE(plat::waitForDispatchIdle(60s));
  EXPECT_TRUE(ran);
}

// More blocked chains (A -> B -> C, each link a sync wait) than cores: the
// pool grows instead of starving, and reports that it nearly ran out.
TEST(SerialQueueTest, ChainsOfSyncWaitsDoNotStarveThePool) {
  std::mutex m;
  std::vector<std::string> lines;
  plat::setDispatchDiagnosticHandler([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(line);
  });
  const int chains = static_cast<int>(std::thread::hardware_concurrency()) * 2 + 8;
  std::vector<std::shared_ptr<plat::SerialQueue>> queues;
  for (int i = 0; i < chains * 3; ++i) queues.push_back(plat::SerialQueue::create("test.chain." + std::to_string(i)));

  // The last link of every chain waits in a sync call on one gate queue whose
  // first task holds until every chain has arrived: all the other threads
  // involved are blocked in sync waits.
  auto gate = plat::SerialQueue::create("test.chain.gate");
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  std::atomic<bool> allArrived{false};
  for (int c = 0; c < chains; ++c) {
    auto a = queues[3 * c], b = queues[3 * c + 1], d = queues[3 * c + 2];
    a->async([&, b, d] {
      b->sync([&, d] {
        d->sync([&] {
          arrived.fetch_add(1);
          gate->sync([&] {
            if (eventually([&] { return arrived.load() == chains; })) allArrived = true;
          });
        });
      });
      finished.fetch_add(1);
    });
  }
  EXPECT_TRUE(eventually([&] { return finished.load() == chains; }));
  EXPECT_TRUE(allArrived.load()) << "only " << arrived.load() << " of " << chains << " chains got a thread";
  plat::setDispatchDiagnosticHandler(nullptr);
  std::lock_guard<std::mutex> lock(m);
  bool reported = false;
  for (const auto& l : lines) reported = reported || l.find("nearly all blocked") != std::string::npos;
  EXPECT_TRUE(reported);
}

class SerialQueueDeathTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SerialQueueDeathTest, SyncIntoTheCurrentQueueAborts) {
  EXPECT_DEATH(
      {
        auto q = plat::SerialQueue::create("test.self");
        q->sync([&] { q->sync([] {}); });
      },
      "sync into queue 'test.self' from 'test.self' would wait for itself");
}

TEST_F(SerialQueueDeathTest, SyncAlongACycleAborts) {
  EXPECT_DEATH(
      {
        auto a = plat::SerialQueue::create("test.cycle.a");
        auto b = plat::SerialQueue::create("test.cycle.b");
        a->sync([&] { b->sync([&] { a->sync([] {}); }); });
      },
      "sync into queue 'test.cycle.a' from 'test.cycle.b' would wait for itself");
}

TEST_F(SerialQueueDeathTest, SyncIntoTheMainQueueFromTheMainThreadAborts) {
  EXPECT_DEATH(plat::SerialQueue::main()->sync([] {}), "would wait for itself");
  // Also from a task the main thread runs in place: the main thread waits for it.
  EXPECT_DEATH(
      {
        auto q = plat::SerialQueue::create("test.inplace.main");
        q->sync([] { plat::SerialQueue::main()->sync([] {}); });
      },
      "sync into queue 'com.zarvo.main-thread' from 'test.inplace.main' would wait for itself");
}

}  // namespace
