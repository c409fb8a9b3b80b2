#include "platform/dispatch/TimerSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/SerialQueue.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 5000ms) {
  auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct TimerSourceTest : testing::Test {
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
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(count.load(), 0) << "a new source is suspended";
  timer->resume();
  ASSERT_TRUE(eventually([&] { return count.load() == 1; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(count.load(), 1);
  EXPECT_TRUE(inQueue);
}

TEST_F(TimerSourceTest, NeverIsNotArmed) {
  timer->setTimer(plat::TimerSource::kNever, 1ms, 0ns);
  timer->resume();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(count.load(), 0);
}

TEST_F(TimerSourceTest, RepeatsWithItsPeriod) {
  auto start = Clock::now() + 10ms;
  timer->setTimer(start, 10ms, 0ns);
  timer->resume();
  ASSERT_TRUE(eventually([&] { return count.load() >= 4; }));
  std::lock_guard<std::mutex> lock(m);
  EXPECT_GE(fires[3] - start, 30ms);
}

// The queue is busy for 3.5 periods: one event, and the next deadline is the
// next one of the original phase.
TEST_F(TimerSourceTest, LateRepeatingTimerFiresOnceAndKeepsItsPhase) {
  const auto period = 60ms;
  std::atomic<bool> release{false};
  auto t0 = Clock::now() + period;
  queue->async([&] {
    while (!release.load()) std::this_thread::sleep_for(1ms);
  });
  timer->setTimer(t0, period, 0ns);
  timer->resume();
  std::this_thread::sleep_until(t0 + 3 * period + period / 2);
  release = true;
  ASSERT_TRUE(eventually([&] { return count.load() >= 2; }));
  std::lock_guard<std::mutex> lock(m);
  // First fire: right after the release (about t0 + 3.5 periods), once.
  EXPECT_GE(fires[0] - t0, 3 * period);
  // Second: on the phase, at t0 + 4 periods, not a period after the first.
  EXPECT_GE(fires[1] - t0, 4 * period - 2ms);
  EXPECT_LT(fires[1] - t0, 4 * period + period / 2);
  EXPECT_LT(fires[1] - fires[0], period);
}

TEST_F(TimerSourceTest, SuspendHoldsEventsAndResumeDeliversOne) {
  timer->setTimer(Clock::now() + 5ms, 5ms, 0ns);
  timer->resume();
  ASSERT_TRUE(eventually([&] { return count.load() >= 1; }));
  timer->suspend();
  queue->sync([] {});
  int held = count.load();
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(count.load(), held);
  timer->resume();
  ASSERT_TRUE(eventually([&] { return count.load() >= held + 1; }));
}

TEST_F(TimerSourceTest, CancelStopsForGoodAndReleasesTheHandler) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> weak = token;
  timer->setEventHandler([token, this] { count.fetch_add(1); });
  token.reset();
  timer->setTimer(Clock::now() + 2ms, 2ms, 0ns);
  timer->resume();
  ASSERT_TRUE(eventually([&] { return count.load() >= 1; }));
  timer->cancel();
  queue->sync([] {});
  int at = count.load();
  timer->resume();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(count.load(), at);
  EXPECT_TRUE(timer->isCancelled());
  EXPECT_TRUE(weak.expired());
}

TEST_F(TimerSourceTest, SetTimerReplacesTheArming) {
  timer->setTimer(Clock::now() + 20ms, plat::TimerSource::kNoRepeat, 0ns);
  timer->resume();
  timer->setTimer(plat::TimerSource::kNever, plat::TimerSource::kNoRepeat, 0ns);
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(count.load(), 0);
}

}  // namespace
