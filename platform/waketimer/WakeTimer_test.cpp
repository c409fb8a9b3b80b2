#include "platform/waketimer/WakeTimer.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/NoFreeDescriptors.h"

using namespace std::chrono_literals;

namespace {

plat::RunLoop& loop() { return plat::RunLoop::main(); }

int64_t bootNowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

TEST(WakeTimerTest, FiresOnceOnTheLoopThreadNotBeforeItsTime) {
  struct Case {
    double delay;
    bool wakes;
  } cases[] = {{-5.0, true}, {0.0, false}, {0.05, true}, {0.05, false}};
  for (const Case& c : cases) {
    int fired = 0;
    int64_t firedAt = 0;
    std::thread::id thread;
    auto timer = plat::WakeTimer::create("com.zarvo.geofixd.test", c.delay, [&](plat::WakeTimer& t) {
      ++fired;
      firedAt = bootNowNs();
      thread = std::this_thread::get_id();
      EXPECT_FALSE(t.isValid());
      loop().stop();
    });
    timer->setMinimumEarlyFireProportion(0.9);
    timer->setWakesSystem(c.wakes);
    EXPECT_EQ(timer->minimumEarlyFireProportion(), 0.9);
    ASSERT_TRUE(timer->schedule(loop()));
    if (!c.wakes) {
      EXPECT_FALSE(timer->usesAlarmClock());
    }
    EXPECT_TRUE(loop().runFor(plat::testing::kEventuallyLimit)) << c.delay;
    loop().runFor(30ms);  // nothing more arrives
    EXPECT_EQ(fired, 1) << c.delay;
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_GE(firedAt, timer->fireTimeBootNanoseconds());
    EXPECT_FALSE(timer->isValid());
  }
}

TEST(WakeTimerTest, TheLoopKeepsAScheduledTimerAlive) {
  int fired = 0;
  {
    auto timer = plat::WakeTimer::create("t", 0.01, [&](plat::WakeTimer&) {
      ++fired;
      loop().stop();
    });
    ASSERT_TRUE(timer->schedule(loop()));
    EXPECT_TRUE(timer->schedule(loop()));  // a second schedule arms nothing more
  }
  EXPECT_TRUE(loop().runFor(plat::testing::kEventuallyLimit));
  loop().runFor(30ms);
  EXPECT_EQ(fired, 1);
}

TEST(WakeTimerTest, InvalidatedTimerNeverFiresAndDropsItsCallback) {
  auto token = std::make_shared<int>(0);
  int fired = 0;
  auto timer = plat::WakeTimer::create("t", 0.0, [&, token](plat::WakeTimer&) { ++fired; });
  ASSERT_TRUE(timer->schedule(loop()));
  // Its time (now, when made) has already passed when it is invalidated.
  timer->invalidate();
  timer->invalidate();
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(timer->schedule(loop()));
  loop().runFor(50ms);
  EXPECT_EQ(fired, 0);

  // Invalidated from another thread before it is due.
  auto later = plat::WakeTimer::create("t", 0.03, [&](plat::WakeTimer&) { ++fired; });
  ASSERT_TRUE(later->schedule(loop()));
  std::thread([&] { later->invalidate(); }).join();
  loop().runFor(80ms);
  EXPECT_EQ(fired, 0);
}

TEST(WakeTimerTest, HugeDelaysStayArmed) {
  int fired = 0;
  auto timer = plat::WakeTimer::create("t", 1.7976931348623157e308, [&](plat::WakeTimer&) { ++fired; });
  ASSERT_TRUE(timer->schedule(loop()));
  loop().runFor(30ms);
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(timer->isValid());
  timer->invalidate();
}

// Out of descriptors for the loop's copy of its timerfd, a timer could never
// fire: scheduling says so, and the timer can be scheduled again later.
TEST(WakeTimerTest, SchedulingFailsWhenTheLoopCannotWaitOnIt) {
  // Once with descriptors first: the sanitizers' type checks need one the
  // first time they meet a type.
  auto warm = plat::WakeTimer::create("t", 0.0, [](plat::WakeTimer&) {});
  ASSERT_TRUE(warm->schedule(loop()));
  warm->invalidate();
  int fired = 0;
  auto timer = plat::WakeTimer::create("t", 0.0, [&](plat::WakeTimer&) {
    ++fired;
    loop().stop();
  });
  bool scheduled = true;
  ASSERT_TRUE(plat::testing::withOneFreeDescriptor([&] { scheduled = timer->schedule(loop()); }));
  EXPECT_FALSE(scheduled);
  EXPECT_TRUE(timer->isValid());
  EXPECT_EQ(timer.use_count(), 1);  // no watch left holding it
  ASSERT_TRUE(timer->schedule(loop()));
  EXPECT_TRUE(loop().runFor(plat::testing::kEventuallyLimit));
  EXPECT_EQ(fired, 1);
}

// Under a test's manual clock a wake timer waits for that clock.
TEST(WakeTimerTest, FollowsAManualClock) {
  plat::ManualClock clock;
  int fired = 0;
  int64_t firedAt = 0;
  auto timer = plat::WakeTimer::create("t", 3600.0, [&](plat::WakeTimer& t) {
    ++fired;
    firedAt = plat::Clock::bootNanoseconds();
    EXPECT_FALSE(t.isValid());
  });
  ASSERT_TRUE(timer->schedule(loop()));
  clock.advance(3599.0);
  EXPECT_EQ(fired, 0);
  clock.advance(1.0);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(firedAt, timer->fireTimeBootNanoseconds());
  EXPECT_FALSE(timer->isValid());

  auto dropped = plat::WakeTimer::create("t", 10.0, [&](plat::WakeTimer&) { ++fired; });
  ASSERT_TRUE(dropped->schedule(loop()));
  dropped->invalidate();
  clock.advance(60.0);
  EXPECT_EQ(fired, 1);
}

}  // namespace
