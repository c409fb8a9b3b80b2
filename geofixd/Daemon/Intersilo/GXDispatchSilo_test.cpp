/*
 * Tests the order, batching, delays and identity of dispatch silos, then the timers they make,
 * then the misuses that stop the process. Blocks mostly write to locals captured by reference, so
 * a test waits on a promise or an empty sync before it reads them or returns. Delays run on a
 * hand-moved clock, which lets a test stop just short of a due time and then step onto it. The
 * timer tests touch their timer inside its silo and read atomic counters from outside.
 */
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Shared/GXLog.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/Eventually.h"

using namespace std::chrono_literals;

namespace {

double referenceNow() { return plat::Clock::referenceNow(); }

using plat::testing::eventually;

class GXDispatchSiloTest : public testing::Test {
 protected:
  // The death tests match what the dying process writes to standard error, so the log has to go
  // there too.
  void SetUp() override { GXLog::instance()->enableStandardError(); }
  void TearDown() override { GXLog::instance()->resetForTesting(); }
  std::shared_ptr<GXDispatchSilo> silo = GXDispatchSilo::create("GXTestSilo");
};

TEST_F(GXDispatchSiloTest, TasksRunInOrderInsideTheSilo) {
  std::vector<int> order;
  // Neither this flag nor the vector needs a lock: the silo's tasks touch them one at a time, and
  // the test reads them after the promise is set.
  bool inside = true;
  for (int i = 0; i < 100; ++i) {
    silo->async([&, i] {
      inside = inside && silo->isInside();
      silo->assertInside();
      order.push_back(i);
    });
  }
  // Zero delay: behind what is already queued.
  std::promise<void> done;
  silo->afterIntervalAsync(0, [&] {
    order.push_back(100);
    done.set_value();
  });
  done.get_future().wait();
  // Fatal on purpose, since the loop below indexes up to 100.
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(inside);
  EXPECT_FALSE(silo->isInside());
  silo->assertOutside();
}

TEST_F(GXDispatchSiloTest, ABatchHoldsTasksUntilItEndsAndKeepsTheirOrder) {
  auto other = GXDispatchSilo::create("GXTestOtherSilo");
  std::vector<int> here, there;
  {
    GXSilo::AsyncBatch outer;
    {
      GXSilo::AsyncBatch inner;
      for (int i = 0; i < 50; ++i) {
        silo->async([&, i] { here.push_back(i); });
        other->async([&, i] { there.push_back(i); });
      }
    }
    // Still held by the outer batch (the queue itself is asked, which holds
    // nothing back).
    size_t ran = 1;
    // ran starts at 1, so reading 0 shows both that the block ran and that no held task had.
    silo->queue()->sync([&] { ran = here.size(); });
    EXPECT_EQ(ran, 0u);
    // A sync on the thread queues what is held first, so it sees all of it.
    silo->sync([&] { ran = here.size(); });
    EXPECT_EQ(ran, 50u);
    for (int i = 50; i < 100; ++i) silo->async([&, i] { here.push_back(i); });
  }
  // The end of the outer batch only queues the tasks. An empty sync behind them returns once they
  // have run, so the vectors can be read.
  silo->sync([] {});
  other->sync([] {});
  ASSERT_EQ(here.size(), 100u);
  ASSERT_EQ(there.size(), 50u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(here[i], i);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(there[i], i);
}

TEST_F(GXDispatchSiloTest, ReleasingABatchKeepsItBehindWhatAnEarlierOneHandedOver) {
  // In a task of the pool: the first batch hands its task over to the end
  // of the task; the second, released at once (as a long publication does
  // mid-walk), joins that hand-off and still comes after it.
  auto other = GXDispatchSilo::create("GXTestOtherSilo");
  std::vector<int> there;
  std::promise<void> done;
  silo->async([&] {
    { GXSilo::AsyncBatch first; other->async([&] { there.push_back(1); }); }
    GXSilo::AsyncBatch second;
    other->async([&] { there.push_back(2); });
    GXSilo::AsyncBatch::release();
    other->async([&] { there.push_back(3); });
    done.set_value();
  });
  done.get_future().wait();
  // done is set while the task is still running, before the second batch ends. This sync waits for
  // the whole task, so the one into the other silo stands behind all three pushes.
  silo->sync([] {});
  other->sync([] {});
  EXPECT_EQ(there, (std::vector<int>{1, 2, 3}));
}

TEST_F(GXDispatchSiloTest, SyncWaitsForTheTask) {
  int value = 0;
  silo->sync([&] {
    // The sleep gives a sync that returned too early time to be caught with value still 0.
    std::this_thread::sleep_for(5ms);
    value = 7;
  });
  EXPECT_EQ(value, 7);
}

TEST_F(GXDispatchSiloTest, AfterIntervalWaitsForItsDelay) {
  plat::ManualClock clock;
  std::atomic<bool> ran{false};
  silo->afterIntervalAsync(0.03, [&] { ran = true; });
  clock.advance(0.029);
  // Drains the silo, so a block queued too early, at 29 ms, would have run before the check.
  silo->sync([] {});
  EXPECT_FALSE(ran.load());
  clock.advance(0.001);
  // No sync is needed here: advance is expected to return after the block that came due at 30 ms
  // has run.
  EXPECT_TRUE(ran.load());
}

TEST_F(GXDispatchSiloTest, IdentityNotNameMakesASilo) {
  std::shared_ptr<GXSilo> copy = silo;
  auto twin = GXDispatchSilo::create("GXTestSilo");
  EXPECT_EQ(copy.get(), silo.get());
  EXPECT_NE(twin.get(), silo.get());
  EXPECT_EQ(twin->identifier(), silo->identifier());
  // Three pointers go in, but copy and silo are the same object, so two remain; the twin's equal
  // name doesn't merge it with them.
  std::set<const GXSilo*> keys{silo.get(), copy.get(), twin.get()};
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(silo->debugDescription(), "GXDispatchSilo: GXTestSilo");
}

TEST_F(GXDispatchSiloTest, MainSiloIsMadeOnceAndRunsOnTheMainThread) {
  std::vector<std::shared_ptr<GXSilo>> seen(8);
  std::vector<std::thread> threads;
  // Eight threads call main() at once, and each writes its own element, so the vector needs no
  // lock.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = GXSilo::main(); });
  for (auto& t : threads) t.join();
  for (auto& s : seen) EXPECT_EQ(s.get(), GXSilo::main().get());
  EXPECT_EQ(GXSilo::main()->identifier(), "MainSilo");
  EXPECT_TRUE(GXSilo::main()->isInside()) << "the test body runs on the main thread";
  bool fromSilo = true;
  // fromSilo starts true, so a false afterwards also proves that the block ran.
  silo->sync([&] { fromSilo = GXSilo::main()->isInside(); });
  EXPECT_FALSE(fromSilo);
}

// --- silo timers -----------------------------------------------------------

// Time is moved by hand: every fire happens inside clock.advance().
class GXTimerTest : public GXDispatchSiloTest {
 protected:
  plat::ManualClock clock;
  std::shared_ptr<GXTimer> timer;
  // Atomic because the handler counts in the silo while the tests read from their own thread.
  std::atomic<int> fired{0};
  std::atomic<bool> firedInside{true};
  void SetUp() override {
    GXDispatchSiloTest::SetUp();
    silo->sync([&] {
      timer = silo->newTimer();
      timer->setHandler([this] {
        firedInside = firedInside && silo->isInside();
        fired.fetch_add(1);
      });
    });
  }
  void TearDown() override {
    // Dropping the timer inside the silo means no firing can be under way. Its handler captures
    // the fixture, so it must go before the members do.
    silo->sync([&] { timer.reset(); });
    GXDispatchSiloTest::TearDown();
  }
  void in(const std::function<void()>& f) { silo->sync(f); }
};

TEST_F(GXTimerTest, NewTimerIsUnarmed) {
  in([&] {
    auto t = silo->newTimer();
    EXPECT_EQ(t->nextFireTime(), GXTimer::kNever);
    EXPECT_EQ(t->fireInterval(), GXTimer::kNever);
    EXPECT_FALSE(t->handler());
    EXPECT_EQ(t->silo().get(), silo.get());
  });
}

TEST_F(GXTimerTest, FiresOnceInsideItsSiloAfterTheDelay) {
  in([&] { timer->setNextFireAfterDelay(0.02); });
  clock.advance(0.019);
  EXPECT_EQ(fired.load(), 0);
  clock.advance(0.001);
  EXPECT_EQ(fired.load(), 1);
  // A further second is fifty times the delay; a timer that wrongly repeated would show here.
  clock.advance(1.0);
  EXPECT_EQ(fired.load(), 1);
  EXPECT_TRUE(firedInside);
  in([&] { EXPECT_EQ(timer->nextFireTime(), GXTimer::kNever) << "a one-shot timer disarms itself"; });
}

TEST_F(GXTimerTest, ZeroOrNegativeDelayDisarms) {
  for (double delay : {0.0, -1.0}) {
    in([&] {
      timer->setNextFireAfterDelay(delay);
      EXPECT_EQ(timer->nextFireTime(), GXTimer::kNever);
    });
  }
  clock.advance(1.0);
  EXPECT_EQ(fired.load(), 0);
}

TEST_F(GXTimerTest, FireTimeInThePastFiresAtOnce) {
  double before = referenceNow();
  in([&] {
    timer->setNextFireTime(before - 100);
    EXPECT_GE(timer->nextFireTime(), before) << "raised to now";
  });
  // The clock isn't advanced in this test, so the firing comes on its own some time after the
  // task, and the test has to poll for it.
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
}

TEST_F(GXTimerTest, NonPositiveIntervalIsOneShot) {
  in([&] {
    timer->setFireInterval(0);
    EXPECT_EQ(timer->fireInterval(), GXTimer::kNever);
    // The second argument is the interval; a negative one must clear it just as zero did through
    // the setter.
    timer->setNextFireAfterDelay(0.005, -2);
    EXPECT_EQ(timer->fireInterval(), GXTimer::kNever);
  });
  clock.advance(0.005);
  EXPECT_EQ(fired.load(), 1);
  clock.advance(1.0);
  EXPECT_EQ(fired.load(), 1);
}

TEST_F(GXTimerTest, RepeatsAtItsInterval) {
  in([&] { timer->setNextFireAfterDelay(0.01, 0.01); });
  // One advance crosses the due times 0.01, 0.02 and 0.03, the last being included, and each gets
  // its own firing.
  clock.advance(0.03);
  EXPECT_EQ(fired.load(), 3);
}

// First due at t0 with interval I; the silo is busy until t0 + 3.5 I: one
// firing, and inside it the next fire time reads t0 + 4 I.
TEST_F(GXTimerTest, LateRepeatingTimerFiresOnceAndKeepsItsPhase) {
  const double interval = 0.05;
  double t0 = 0;
  std::vector<double> seenNext;
  std::promise<void> advanced;
  in([&] {
    t0 = referenceNow() + interval;
    timer->setNextFireTime(t0, interval);
    // Replaces the counting handler of the fixture. It runs in the silo, where the timer may be
    // read.
    timer->setHandler([&] { seenNext.push_back(timer->nextFireTime()); });
    // Busy from right after this task until t0 + 3.5 intervals: the clock
    // moves from inside the silo, so the firing waits behind this task.
    silo->async([&] {
      clock.advance(interval + 3.5 * interval);
      advanced.set_value();
    });
  });
  advanced.get_future().wait();
  // The late firing was queued while the busy task ran, so this later sync comes behind it and
  // finds its entry.
  in([&] { ASSERT_EQ(seenNext.size(), 1u); });
  clock.advance(0.5 * interval);
  in([&] {
    ASSERT_EQ(seenNext.size(), 2u);
    EXPECT_NEAR(seenNext[0], t0 + 4 * interval, 1e-6);
    EXPECT_NEAR(seenNext[1], t0 + 5 * interval, 1e-6);
  });
}

// An armed time became a wait on the monotonic clock when it was set: setting
// the wall clock forward fires nothing early, setting it back delays nothing.
TEST_F(GXTimerTest, SettingTheWallClockMovesNoArmedTimer) {
  std::shared_ptr<GXTimer> once;
  std::atomic<int> onceFired{0};
  in([&] {
    timer->setNextFireAfterDelay(10, 10);
    once = silo->newTimer();
    once->setHandler([&] { onceFired.fetch_add(1); });
    once->setNextFireAfterDelay(15);
  });
  // By the wall clock both due times, 10 s and 15 s away, are now long past, but no monotonic time
  // has gone by.
  clock.stepReference(3600);
  clock.advance(9.0);
  EXPECT_EQ(fired.load(), 0);
  clock.advance(1.0);
  EXPECT_EQ(fired.load(), 1);
  clock.stepReference(-7200);
  clock.advance(5.0);
  EXPECT_EQ(onceFired.load(), 1);
  // The advances add up to 9 + 1 + 5 + 15 = 30 s: the repeating timer has fired at 10, 20 and 30,
  // the other just once at 15.
  clock.advance(15.0);
  EXPECT_EQ(fired.load(), 3);
  EXPECT_EQ(onceFired.load(), 1);
  // Its handler refers to a local counter, so the timer is dropped, in its silo, before the test
  // returns.
  in([&] { once.reset(); });
}

TEST_F(GXTimerTest, InvalidateDropsHandlerAndDisarms) {
  in([&] {
    timer->setNextFireAfterDelay(0.01, 0.01);
    timer->invalidate();
    EXPECT_FALSE(timer->handler());
    EXPECT_EQ(timer->nextFireTime(), GXTimer::kNever);
    EXPECT_EQ(timer->fireInterval(), GXTimer::kNever);
  });
  clock.advance(1.0);
  EXPECT_EQ(fired.load(), 0);
}

TEST_F(GXTimerTest, ReleasingTheLastOwnerStopsTheTimer) {
  in([&] {
    timer->setNextFireAfterDelay(0.02, 0.02);
    // This is the last owner. The armed wait must not keep the timer alive, or some of the 50 due
    // times in the next second would fire.
    timer.reset();
  });
  clock.advance(1.0);
  EXPECT_EQ(fired.load(), 0);
}

// --- aborts ------------------------------------------------------------------

class GXDispatchSiloDeathTest : public GXDispatchSiloTest {
 protected:
  void SetUp() override {
    // In this style the child process starts the test program afresh instead of going on from a
    // fork, which would lack the worker threads the silos need.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GXDispatchSiloTest::SetUp();
  }
};

TEST_F(GXDispatchSiloDeathTest, SyncIntoItsOwnSiloAbortsWithAMessage) {
  EXPECT_DEATH(silo->sync([&] { silo->sync([] {}); }),
               "GXDispatchSilo: GXTestSilo: synchronous call into its own silo");
}

TEST_F(GXDispatchSiloDeathTest, SyncAlongACycleOfSilosAborts) {
  auto other = GXDispatchSilo::create("GXOtherSilo");
  // The innermost call is made from a task of the other silo while the first silo is still waiting
  // for that task, so the wait would close a circle.
  EXPECT_DEATH(silo->sync([&] { other->sync([&] { silo->sync([] {}); }); }), "would wait for itself");
}

TEST_F(GXDispatchSiloDeathTest, WrongSideAssertionsStop) {
  EXPECT_DEATH(silo->assertInside(), "not running inside the silo");
  EXPECT_DEATH(silo->sync([&] { silo->assertOutside(); }), "running inside the silo");
}

TEST_F(GXDispatchSiloDeathTest, AbstractOperationsOfTheBaseStop) {
  // Overrides nothing, so each call below reaches the base class's own version.
  struct Bare : GXSilo {
    Bare() : GXSilo("Bare") {}
  };
  Bare bare;
  EXPECT_DEATH(bare.assertInside(), "Assert Failed, Daemon/Intersilo/GXSilo, 34");
  EXPECT_DEATH(bare.assertOutside(), "Assert Failed, Daemon/Intersilo/GXSilo, 39");
  EXPECT_DEATH(bare.newTimer(), "Assert Failed, Daemon/Intersilo/GXSilo, 44");
  EXPECT_DEATH(bare.async([] {}), "Assert Failed, Daemon/Intersilo/GXSilo, 50");
  EXPECT_DEATH(bare.sync([] {}), "Assert Failed, Daemon/Intersilo/GXSilo, 55");
  EXPECT_DEATH(bare.afterIntervalAsync(1, [] {}), "Assert Failed, Daemon/Intersilo/GXSilo, 60");
  // The description is the exception: the base has a working one, which returns normally.
  EXPECT_EQ(bare.debugDescription(), "GXSilo: Bare");
}

}  // namespace
