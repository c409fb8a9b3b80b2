#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopObserver.h"
#include "platform/runloop/RunLoopSource.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/testing/NoFreeDescriptors.h"
#include "platform/testing/RunMainUntil.h"

using namespace std::chrono_literals;

namespace {

plat::RunLoop& loop() { return plat::RunLoop::main(); }

TEST(RunLoopTest, MainQueueTasksRunOnTheMainThreadInsideTheLoop) {
  auto main = plat::SerialQueue::main();
  std::thread::id ran;
  bool current = false;
  std::thread([&] {
    main->async([&] {
      ran = std::this_thread::get_id();
      current = main->isCurrent();
      loop().stop();
    });
  }).join();
  EXPECT_TRUE(loop().runFor(5s));
  EXPECT_EQ(ran, std::this_thread::get_id());
  EXPECT_TRUE(current);
}

TEST(RunLoopTest, RunForReturnsFalseWhenTheTimeRunsOut) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop().runFor(20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(RunLoopTest, TimersFireAtTheirDateAndNeverDisarms) {
  plat::ManualClock clock;
  int fired = 0;
  double firedAt = 0;
  double date = plat::RunLoopTimer::referenceNow() + 0.03;
  auto timer = plat::RunLoopTimer::create(date, 0, [&](plat::RunLoopTimer& t) {
    ++fired;
    firedAt = plat::RunLoopTimer::referenceNow();
    EXPECT_EQ(t.nextFireDate(), plat::RunLoopTimer::kNever);
  });
  auto never = plat::RunLoopTimer::create(plat::RunLoopTimer::kNever, 0, [&](plat::RunLoopTimer&) { ADD_FAILURE(); });
  auto past = plat::RunLoopTimer::create(date - 100, 0, [&](plat::RunLoopTimer&) { ++fired; });
  loop().addTimer(timer);
  loop().addTimer(never);
  loop().addTimer(past);
  // A date in the past fires at once; the others wait for theirs.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return fired == 1; }));
  clock.advance(0.029);
  EXPECT_EQ(fired, 1);
  clock.advance(0.001);
  EXPECT_EQ(fired, 2);
  EXPECT_DOUBLE_EQ(firedAt, date);
  // Re-armed by a new date, then disarmed with never.
  timer->setNextFireDate(plat::RunLoopTimer::referenceNow() + 0.01);
  timer->setNextFireDate(plat::RunLoopTimer::kNever);
  clock.advance(1.0);
  EXPECT_EQ(fired, 2);
  loop().removeTimer(timer);
  loop().removeTimer(never);
  loop().removeTimer(past);
}

TEST(RunLoopTest, LateRepeatingTimerFiresOnceAndKeepsItsPhase) {
  plat::ManualClock clock;
  const double period = 0.06;
  double t0 = plat::RunLoopTimer::referenceNow() + period;
  std::vector<double> fires;
  auto timer = plat::RunLoopTimer::create(t0, period, [&](plat::RunLoopTimer& t) {
    fires.push_back(plat::RunLoopTimer::referenceNow());
    if (fires.size() == 1) {
      EXPECT_NEAR(t.nextFireDate(), t0 + 4 * period, 1e-6);
    }
  });
  loop().addTimer(timer);
  // The main thread is busy (not running the loop) until t0 + 3.5 periods:
  // the clock moves from another thread meanwhile.
  std::thread([&] { clock.advance(period + 3.5 * period); }).join();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return fires.size() == 1; }));
  clock.advance(0.5 * period);
  ASSERT_EQ(fires.size(), 2u);
  loop().removeTimer(timer);
  EXPECT_NEAR(fires[0] - t0, 3.5 * period, 1e-6);
  EXPECT_NEAR(fires[1] - t0, 4 * period, 1e-6);
  EXPECT_LT(fires[1] - fires[0], period);
}

// Late by a hair less than whole periods: the next date is then less than
// the microsecond the platform waits in from now, so it is this fire's own.
TEST(RunLoopTest, RepeatingTimerLateByJustUnderWholePeriodsFiresOnce) {
  plat::ManualClock clock;
  const double period = 0.06;
  const double t0 = plat::RunLoopTimer::referenceNow() + period;
  int fires = 0;
  bool settled = false;
  auto timer = plat::RunLoopTimer::create(t0, period, [&](plat::RunLoopTimer&) {
    // Behind anything the fire queued on the loop, a second fire included.
    if (++fires == 1) plat::SerialQueue::main()->async([&] { settled = true; });
  });
  loop().addTimer(timer);
  // The main thread is busy until 250 ns before t0 + 2 periods.
  std::thread([&] { clock.advance(std::chrono::nanoseconds(180000000 - 250)); }).join();
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return settled; }));
  EXPECT_EQ(fires, 1);
  EXPECT_NEAR(timer->nextFireDate(), t0 + 3 * period, 1e-6);
  clock.advance(period);
  EXPECT_EQ(fires, 2);
  loop().removeTimer(timer);
}

// The system time set while a repeating timer waits: it goes on firing once
// per period passed, whichever way the time went.
TEST(RunLoopTest, RepeatingTimerKeepsItsPeriodWhenTheClockIsSet) {
  for (double step : {-3600.0, 3600.0}) {
    SCOPED_TRACE(step);
    plat::ManualClock clock;
    const double period = 10;
    int fires = 0;
    auto timer = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow() + period, period,
                                            [&](plat::RunLoopTimer&) { ++fires; });
    loop().addTimer(timer);
    const auto mono = plat::Clock::now();
    const double reference = plat::RunLoopTimer::referenceNow();
    clock.stepReference(step);
    EXPECT_EQ(plat::Clock::now(), mono);
    EXPECT_DOUBLE_EQ(plat::RunLoopTimer::referenceNow() - reference, step);
    clock.advance(period);
    EXPECT_EQ(fires, 1);
    EXPECT_NEAR(timer->nextFireDate() - plat::RunLoopTimer::referenceNow(), period, 1e-6);
    clock.advance(2 * period);
    EXPECT_EQ(fires, 3);
    loop().removeTimer(timer);
  }
}

plat::RunLoopSource* gSignalled = nullptr;
void onSignal(int) { gSignalled->signal(); }

TEST(RunLoopTest, SourceSignalledFromASignalHandlerRunsOnTheMainThread) {
  int runs = 0;
  auto source = plat::RunLoopSource::create([&] {
    ++runs;
    loop().stop();
  });
  loop().addSource(source);
  gSignalled = source.get();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  struct sigaction old {};
  sigaction(SIGUSR1, &sa, &old);
  raise(SIGUSR1);
  raise(SIGUSR1);
  EXPECT_TRUE(loop().runFor(5s));
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(runs, 1) << "signals before the handler ran coalesce";
  source->invalidate();
  source->signal();
  loop().runFor(20ms);
  EXPECT_EQ(runs, 1);
  loop().removeSource(source);
}

TEST(RunLoopTest, FdWatchCallsBackWhenReadableAndLeavesTheFdOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string got;
  auto watch = plat::RunLoopFdWatch::create(fds[0], plat::RunLoopFdWatch::kRead, [&] {
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    if (got == "hello") loop().stop();
  });
  loop().addFdWatch(watch);
  std::thread([&] { ASSERT_EQ(write(fds[1], "hello", 5), 5); }).join();
  EXPECT_TRUE(loop().runFor(5s));
  EXPECT_EQ(got, "hello");
  loop().removeFdWatch(watch);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 1) << "the watch must not close the caller's fd";
  close(fds[0]);
  close(fds[1]);
}

// A watch waits on its own copy of the descriptor: out of descriptors it
// cannot, and says so.
TEST(RunLoopTest, FdWatchTellsWhetherItIsAttached) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto watch = plat::RunLoopFdWatch::create(fds[0], plat::RunLoopFdWatch::kRead, [] {});
  EXPECT_FALSE(watch->isAttached());
  loop().addFdWatch(watch);
  EXPECT_TRUE(watch->isAttached());
  loop().removeFdWatch(watch);
  EXPECT_FALSE(watch->isAttached());
  ASSERT_TRUE(plat::testing::withNoFreeDescriptors([&] { loop().addFdWatch(watch); }));
  EXPECT_FALSE(watch->isAttached());
  loop().removeFdWatch(watch);
  close(fds[0]);
  close(fds[1]);
}

// Asked for both directions, a socket with nothing to read but room to
// write calls back.
TEST(RunLoopTest, FdWatchForBothDirectionsCallsBackWhenWritable) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  int calls = 0;
  auto watch = plat::RunLoopFdWatch::create(
      fds[0], static_cast<plat::RunLoopFdWatch::Events>(plat::RunLoopFdWatch::kRead | plat::RunLoopFdWatch::kWrite),
      [&] {
        ++calls;
        loop().stop();
      });
  loop().addFdWatch(watch);
  EXPECT_TRUE(loop().runFor(5s));
  EXPECT_GE(calls, 1);
  loop().removeFdWatch(watch);
  close(fds[0]);
  close(fds[1]);
}

TEST(RunLoopTest, ObserversSeeEachTurnInOrder) {
  std::vector<unsigned> seen;
  bool stopPosted = false;
  auto observer = plat::RunLoopObserver::create(plat::RunLoop::kAllActivities, true, [&](plat::RunLoop::Activity a) {
    seen.push_back(a);
    // Stopped from the first wait on, so the loop waits at least once.
    if (a == plat::RunLoop::kBeforeWaiting && !stopPosted) {
      stopPosted = true;
      plat::SerialQueue::main()->async([] { loop().stop(); });
    }
  });
  auto once = plat::RunLoopObserver::create(plat::RunLoop::kEntry, false, [&](plat::RunLoop::Activity) {});
  loop().addObserver(observer);
  loop().addObserver(once);
  EXPECT_TRUE(loop().runFor(plat::testing::kEventuallyLimit));
  loop().removeObserver(observer);
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen.front(), plat::RunLoop::kEntry);
  EXPECT_EQ(seen.back(), plat::RunLoop::kExit);
  EXPECT_EQ(seen[1], plat::RunLoop::kBeforeTimers);
  EXPECT_EQ(seen[2], plat::RunLoop::kBeforeSources);
  // Turns that found a handler ready skip the wait; the first wait sits
  // between the turn's before-sources and after-waiting.
  size_t w = 0;
  while (w < seen.size() && seen[w] != plat::RunLoop::kBeforeWaiting) ++w;
  ASSERT_LT(w + 1, seen.size());
  EXPECT_EQ(seen[w - 1], plat::RunLoop::kBeforeSources);
  EXPECT_EQ(seen[w + 1], plat::RunLoop::kAfterWaiting);
  EXPECT_FALSE(once->isValid()) << "a non-repeating observer is called once";
}

TEST(RunLoopTest, StopBeforeRunMakesTheNextRunReturn) {
  loop().stop();
  EXPECT_TRUE(loop().runFor(5s));
  EXPECT_FALSE(loop().isRunning());
}

TEST(RunLoopTest, AThreadsOwnLoopRunsItsCallablesTimersSourcesAndObserversOnThatThread) {
  plat::ManualClock clock;
  std::atomic<plat::RunLoop*> own{nullptr};
  std::atomic<bool> ownIsCurrent{false};
  std::thread::id ownThread;
  std::vector<int> order;
  std::atomic<int> timerFired{0}, sourceRan{0}, turns{0};
  std::shared_ptr<plat::RunLoopTimer> timer;
  std::shared_ptr<plat::RunLoopSource> source;
  std::shared_ptr<plat::RunLoopObserver> observer;
  std::thread thread([&] {
    plat::RunLoop& loop = plat::RunLoop::forCurrentThread();
    ownThread = std::this_thread::get_id();
    ownIsCurrent = plat::RunLoop::current() == &loop && loop.isCurrent() && &loop != &plat::RunLoop::main();
    timer = plat::RunLoopTimer::create(plat::RunLoopTimer::referenceNow() + 1.0, 0, [&](plat::RunLoopTimer&) {
      EXPECT_EQ(std::this_thread::get_id(), ownThread);
      ++timerFired;
    });
    source = plat::RunLoopSource::create([&] {
      EXPECT_EQ(std::this_thread::get_id(), ownThread);
      ++sourceRan;
    });
    observer = plat::RunLoopObserver::create(plat::RunLoop::kBeforeWaiting, true,
                                             [&](plat::RunLoop::Activity) { ++turns; });
    loop.addTimer(timer);
    loop.addSource(source);
    loop.addObserver(observer);
    own = &loop;
    loop.run();
    loop.removeTimer(timer);
    loop.removeSource(source);
    loop.removeObserver(observer);
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return own.load() != nullptr; }));
  EXPECT_TRUE(ownIsCurrent);
  EXPECT_FALSE(own.load()->isCurrent());
  EXPECT_EQ(plat::RunLoop::current(), &plat::RunLoop::main());
  // Callables queued from one thread run in that order, on the loop's thread.
  std::atomic<int> done{0};
  for (int i = 0; i < 100; ++i) own.load()->perform([&, i] {
    EXPECT_EQ(std::this_thread::get_id(), ownThread);
    order.push_back(i);
    ++done;
  });
  ASSERT_TRUE(plat::testing::eventually([&] { return done.load() == 100; }));
  std::vector<int> expected(100);
  for (int i = 0; i < 100; ++i) expected[static_cast<size_t>(i)] = i;
  EXPECT_EQ(order, expected);
  source->signal();
  ASSERT_TRUE(plat::testing::eventually([&] { return sourceRan.load() == 1; }));
  clock.advance(0.999);
  EXPECT_EQ(timerFired.load(), 0);
  clock.advance(0.001);
  ASSERT_TRUE(plat::testing::eventually([&] { return timerFired.load() == 1; }));
  EXPECT_GT(turns.load(), 0);
  own.load()->stop();
  thread.join();
}

}  // namespace
