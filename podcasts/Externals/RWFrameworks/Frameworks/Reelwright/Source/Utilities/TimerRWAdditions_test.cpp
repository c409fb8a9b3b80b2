/*
 * Drives a repeating and then a one-shot timer with a manual clock, so that time moves only when
 * the test advances it. The main run loop is pumped until each expected firing shows up in a
 * shared counter.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/TimerRWAdditions.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/clock/ManualClock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"

namespace {

TEST(TimerRWAdditionsTest, RunsItsBlockOnTheMainRunLoopUntilInvalidated) {
  plat::ManualClock clock;
  int fired = 0;
  auto held = std::make_shared<int>(0);
  auto timer = TimerRWAdditions::scheduledTimerWithTimeInterval(2.0, true, [&fired, held] { ++fired; });
  ASSERT_NE(timer, nullptr);
  // One reference is the test's own, the other the copy captured in the block; the count falls
  // back to 1 once invalidation releases the block.
  EXPECT_EQ(held.use_count(), 2);  // the timer keeps the block
  clock.advance(1.9);
  EXPECT_EQ(fired, 0);
  clock.advance(0.1);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return fired == 1; }));
  clock.advance(2.0);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return fired == 2; }));
  timer->invalidate();
  EXPECT_EQ(held.use_count(), 1);
  clock.advance(10);
  EXPECT_EQ(fired, 2);

  auto once = TimerRWAdditions::scheduledTimerWithTimeInterval(1.0, false, [&] { ++fired; });
  // Five seconds cover several intervals of 1 s, yet a one-shot adds just one firing.
  clock.advance(5);
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return fired == 3; }));
  clock.advance(5);
  EXPECT_EQ(fired, 3);
  plat::RunLoop::main().removeTimer(once);

  // Off the main thread there is no run loop to schedule on.
  std::shared_ptr<plat::RunLoopTimer> elsewhere;
  // The join comes before the read of `elsewhere`, so the two threads never touch it at once.
  std::thread([&] { elsewhere = TimerRWAdditions::scheduledTimerWithTimeInterval(1.0, false, [] {}); }).join();
  EXPECT_EQ(elsewhere, nullptr);
}

}  // namespace
