#include "platform/dispatch/TimerSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/Eventually.h"

using namespace std::chrono_literals;
using Clock = plat::TimerSource::Clock;

namespace {

// Time is moved by hand: every fire happens inside advance(), so counts are
// exact whatever the machine's load.
struct TimerSourceTest : testing::Test {
  plat::ManualClock clock;
  std::shared_ptr<plat::SerialQueue> queue = plat::SerialQueue::create("test.timer");
  std::shared_ptr<plat::TimerSource> timer = plat::TimerSource::create(queue);
  std::mutex m;
  std::vector<Clock::time_point> fires;
  std::atomic<int> count{0};
  bool inQueue = true;

  void SetUp() override {
    timer->setEventHandler([this] {
      inQueue = inQueue && queue->isCurrent();
      std::lock_guard<std::mutex> lock(m);
      fires.push_back(Clock::now());
      count.fetch_add(1);
    });
  }
  void TearDown() override {
    timer->cancel();
    queue->sync([] {});
  }
};

TEST_F(TimerSourceTest, OneShotFiresOnceInItsQueueAfterStart) {
  auto start = Clock::now();
  timer->setTimer(start + 20ms, plat::TimerSource::kNoRepeat, 0ns);
  clock.advance(40ms);
  queue->sync([] {});
  EXPECT_EQ(count.load(), 0) << "a new source is suspended";
  timer->resume();
  queue->sync([] {});
  EXPECT_EQ(count.load(), 1) << "a deadline passed while suspended fires on resume";
  clock.advance(1s);
  EXPECT_EQ(count.load(), 1);
  EXPECT_TRUE(inQueue);
}

TEST_F(TimerSourceTest, OneShotFiresAtItsDeadlineNotBefore) {
  auto start = Clock::now();
  timer->setTimer(start + 20ms, plat::TimerSource::kNoRepeat, 0ns);
  timer->resume();
  clock.advance(19ms);
  EXPECT_EQ(count.load(), 0);
  clock.advance(1ms);
  ASSERT_EQ(count.load(), 1);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(fires[0] - start, 20ms);
}

TEST_F(TimerSourceTest, NeverIsNotArmed) {
  timer->setTimer(plat::TimerSource::kNever, 1ms, 0ns);
  timer->resume();
  clock.advance(1h);
  queue->sync([] {});
  EXPECT_EQ(count.load(), 0);
  EXPECT_EQ(clock.pendingAlarms(), 0u);
}

TEST_F(TimerSourceTest, RepeatsWithItsPeriod) {
  auto start = Clock::now() + 10ms;
  timer->setTimer(start, 10ms, 0ns);
  timer->resume();
  clock.advance(40ms);
  ASSERT_EQ(count.load(), 4);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(fires[0] - start, 0ms);
  EXPECT_EQ(fires[3] - start, 30ms);
}

// The source is held for 3.5 periods: one event on resume, and the next
// deadline is the next one of the original phase.
TEST_F(TimerSourceTest, LateRepeatingTimerFiresOnceAndKeepsItsPhase) {
  const auto period = 60ms;
  auto t0 = Clock::now() + period;
  timer->setTimer(t0, period, 0ns);
  clock.advance(period + 3 * period + period / 2);
  timer->resume();
  queue->sync([] {});
  ASSERT_EQ(count.load(), 1);
  clock.advance(period / 2);
  ASSERT_EQ(count.load(), 2);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(fires[0] - t0, 3 * period + period / 2);
  EXPECT_EQ(fires[1] - t0, 4 * period) << "on the phase, not a period after the first";
}

TEST_F(TimerSourceTest, SuspendHoldsEventsAndResumeDeliversOne) {
  timer->setTimer(Clock::now() + 5ms, 5ms, 0ns);
  timer->resume();
  clock.advance(5ms);
  ASSERT_EQ(count.load(), 1);
  timer->suspend();
  clock.advance(40ms);
  queue->sync([] {});
  EXPECT_EQ(count.load(), 1);
  timer->resume();
  queue->sync([] {});
  EXPECT_EQ(count.load(), 2);
}

// An event already queued when the source is suspended waits for the resume
// and is delivered then, once; it is not lost with the deadline it came of.
// (The clock is not moved while the queue is held: advance waits for it.)
TEST_F(TimerSourceTest, AnEventQueuedBeforeASuspendIsDeliveredOnResume) {
  timer->setTimer(Clock::now() + 5ms, plat::TimerSource::kNoRepeat, 0ns);
  clock.advance(5ms);  // missed while the new source is suspended
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  queue->async([released] { released.wait(); });
  timer->resume();  // the missed deadline's event, queued behind the held block
  timer->suspend();
  release.set_value();
  queue->sync([] {});
  EXPECT_EQ(count.load(), 0);
  timer->resume();
  queue->sync([] {});
  EXPECT_EQ(count.load(), 1);
  timer->suspend();
  timer->resume();
  clock.advance(1s);
  queue->sync([] {});
  EXPECT_EQ(count.load(), 1);
}

TEST_F(TimerSourceTest, CancelStopsForGoodAndReleasesTheHandler) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  timer->setEventHandler([token, this] { count.fetch_add(1); });
  token.reset();
  timer->setTimer(Clock::now() + 2ms, 2ms, 0ns);
  timer->resume();
  clock.advance(2ms);
  ASSERT_EQ(count.load(), 1);
  timer->cancel();
  timer->resume();
  clock.advance(20ms);
  queue->sync([] {});
  EXPECT_EQ(count.load(), 1);
  EXPECT_TRUE(timer->isCancelled());
  EXPECT_TRUE(weak.expired());
}

TEST_F(TimerSourceTest, SetTimerReplacesTheArming) {
  timer->setTimer(Clock::now() + 20ms, plat::TimerSource::kNoRepeat, 0ns);
  timer->resume();
  timer->setTimer(plat::TimerSource::kNever, plat::TimerSource::kNoRepeat, 0ns);
  clock.advance(40ms);
  queue->sync([] {});
  EXPECT_EQ(count.load(), 0);
}

// With the kernel's clock the source still fires on its own.
TEST(TimerSourceRealClockTest, FiresWithoutAManualClock) {
  auto queue = plat::SerialQueue::create("test.timer.real");
  auto timer = plat::TimerSource::create(queue);
  std::atomic<int> count{0};
  timer->setEventHandler([&] { count.fetch_add(1); });
  timer->setTimer(Clock::now() + 1ms, plat::TimerSource::kNoRepeat, 0ns);
  timer->resume();
  EXPECT_TRUE(plat::testing::eventually([&] { return count.load() == 1; }));
  timer->cancel();
  queue->sync([] {});
}

// The kernel clock's wait is kept across re-armings (no wake-up of the
// pool per re-arm): a source moved later, or disarmed, must still not fire at
// the deadline it had, and one moved earlier fires at the new one. Each
// check waits for a marker source due after the old deadline.
TEST(TimerSourceRealClockTest, ReArmingLaterOrDisarmingKeepsNoOldDeadline) {
  auto queue = plat::SerialQueue::create("test.timer.rearm");
  auto marker = plat::TimerSource::create(queue);
  std::atomic<int> markers{0};
  marker->setEventHandler([&] { markers.fetch_add(1); });
  marker->resume();
  struct Armed {
    std::shared_ptr<plat::TimerSource> source;
    std::atomic<int> count{0};
  };
  Armed later, disarmed, earlier, moved;
  for (Armed* a : {&later, &disarmed, &earlier, &moved}) {
    a->source = plat::TimerSource::create(queue);
    a->source->setEventHandler([a] { a->count.fetch_add(1); });
    a->source->resume();
  }
  // The first deadlines lie far enough ahead that a loaded machine re-arms
  // before any of them passes.
  const auto now = Clock::now();
  later.source->setTimer(now + 300ms, plat::TimerSource::kNoRepeat, 0ns);
  later.source->setTimer(now + 1h, plat::TimerSource::kNoRepeat, 0ns);
  disarmed.source->setTimer(now + 300ms, plat::TimerSource::kNoRepeat, 0ns);
  disarmed.source->setTimer(plat::TimerSource::kNever, plat::TimerSource::kNoRepeat, 0ns);
  earlier.source->setTimer(now + 1h, plat::TimerSource::kNoRepeat, 0ns);
  earlier.source->setTimer(now + 300ms, plat::TimerSource::kNoRepeat, 0ns);
  moved.source->setTimer(now + 300ms, plat::TimerSource::kNoRepeat, 0ns);
  moved.source->setTimer(now + 320ms, plat::TimerSource::kNoRepeat, 0ns);
  marker->setTimer(now + 330ms, plat::TimerSource::kNoRepeat, 0ns);
  ASSERT_TRUE(plat::testing::eventually(
      [&] { return markers.load() == 1 && earlier.count.load() == 1 && moved.count.load() == 1; }));
  queue->sync([] {});
  EXPECT_EQ(later.count.load(), 0);
  EXPECT_EQ(disarmed.count.load(), 0);

  // The kept wait, re-armed again, fires once at its newest deadline.
  later.source->setTimer(Clock::now() + 1ms, plat::TimerSource::kNoRepeat, 0ns);
  EXPECT_TRUE(plat::testing::eventually([&] { return later.count.load() == 1; }));
  for (Armed* a : {&later, &disarmed, &earlier, &moved}) a->source->cancel();
  marker->cancel();
  queue->sync([] {});
  EXPECT_EQ(later.count.load(), 1);
  EXPECT_EQ(earlier.count.load(), 1);
  EXPECT_EQ(moved.count.load(), 1);
}

}  // namespace
