#include "geofixd/Shared/GXPersistentTimer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"
#include "geofixd/Shared/GXPersistentTimerInternal.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/RunMainUntil.h"

using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

double now() { return plat::RunLoopTimer::referenceNow(); }

// What the callbacks saw; written in the owner's silo, read on the main thread.
struct Firings {
  std::mutex mutex;
  std::vector<double> times;
  bool allInside = true;

  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return times.size();
  }
  std::vector<double> copy() {
    std::lock_guard<std::mutex> lock(mutex);
    return times;
  }
};

// Time is moved by hand; the clock is made first, so it outlives the timers.
class GXPersistentTimerTest : public ::testing::Test {
 protected:
  plat::ManualClock clock;

  void SetUp() override { silo_ = GXDispatchSilo::create("GXPersistentTimerTestSilo"); }
  void TearDown() override {
    // Queued invalidations run on the main thread before the next case.
    settleMain();
  }

  // A timer made in the silo whose callback records into `firings`.
  std::unique_ptr<GXPersistentTimer> makeTimer(Firings& firings, double fireDate, double interval) {
    std::unique_ptr<GXPersistentTimer> timer;
    silo_->sync([&] {
      timer = std::make_unique<GXPersistentTimer>(
          "com.zarvo.geofixd.test", &GXPersistentTimerTest::record, &firings, silo_, true, fireDate, interval, 0.9);
    });
    return timer;
  }

  static void record(GXPersistentTimer&, void* context) {
    auto* firings = static_cast<Firings*>(context);
    std::lock_guard<std::mutex> lock(firings->mutex);
    firings->times.push_back(now());
  }

  // Runs the main run loop until `done` (a firing travels from the main
  // loop to the owner's silo), with the shared generous deadline.
  static bool runUntil(const std::function<bool()>& done) { return plat::testing::runMainUntil(done); }
  // Everything queued so far on the main queue and then in the silo has run.
  void settle() {
    std::atomic<bool> ran{false};
    plat::SerialQueue::main()->async([&] { ran = true; });
    ASSERT_TRUE(runUntil([&] { return ran.load(); }));
    silo_->sync([] {});
  }
  // Everything queued so far on the main queue has run (the silo may be held).
  static void settleMain() {
    std::atomic<bool> ran{false};
    plat::SerialQueue::main()->async([&] { ran = true; });
    ASSERT_TRUE(runUntil([&] { return ran.load(); }));
  }

  void inSilo(const std::function<void()>& f) { silo_->sync(f); }

  plat::testing::ScopedPlatformRoot platformRoot_;
  std::shared_ptr<GXSilo> silo_;
};

TEST_F(GXPersistentTimerTest, DateInThePastFiresAfterAboutOneSecondInTheOwnersSilo) {
  Firings firings;
  bool inside = false;
  GXLogCapture log;
  double start = now();
  std::unique_ptr<GXPersistentTimer> timer;
  silo_->sync([&] {
    timer = std::make_unique<GXPersistentTimer>(
        "com.zarvo.geofixd.past",
        [&](GXPersistentTimer& t, void* context) {
          inside = silo_->isInside();
          EXPECT_EQ(t.identifier(), "com.zarvo.geofixd.past");
          record(t, context);
        },
        &firings, silo_, true, start - 600, kGXPersistentTimerNever, 0.9);
  });
  clock.advance(0.999);
  settle();
  EXPECT_EQ(firings.count(), 0u);
  clock.advance(0.001);
  ASSERT_TRUE(runUntil([&] { return firings.count() == 1; }));
  EXPECT_NEAR(firings.copy()[0] - start, 1.0, 1e-6);
  EXPECT_TRUE(inside);
  clock.advance(10.0);
  settle();
  EXPECT_EQ(firings.count(), 1u);  // no repeat
  inSilo([&] { timer.reset(); });
  EXPECT_THAT(log.text(), HasSubstr("interval, com.zarvo.geofixd.past, 1.00000, flooring to 1.0, interval\n"));
}

TEST_F(GXPersistentTimerTest, IntervalRepeatsCountedFromEachFiringUntilInvalidated) {
  Firings firings;
  double start = now();
  auto timer = makeTimer(firings, -1, 0.1);
  for (size_t n = 1; n <= 3; ++n) {
    clock.advance(0.1);
    ASSERT_TRUE(runUntil([&] { return firings.count() == n; })) << n;
  }
  inSilo([&] { timer->invalidate(); });
  settle();
  clock.advance(1.0);
  settle();
  EXPECT_EQ(firings.count(), 3u);

  std::vector<double> times = firings.copy();
  EXPECT_NEAR(times[0] - start, 0.1, 1e-6);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 0.1, 1e-6) << i;
  inSilo([&] { timer.reset(); });
}

TEST_F(GXPersistentTimerTest, NeverAsIntervalAndDateLeavesTheTimerIdleUntilArmed) {
  Firings firings;
  GXLogCapture log;
  auto timer = makeTimer(firings, -1, kGXPersistentTimerNever);
  clock.advance(1.0);
  settle();
  EXPECT_EQ(firings.count(), 0u);
  double armed = now();
  inSilo([&] { timer->setNextFireDate(armed + 0.05); });
  clock.advance(0.05);
  ASSERT_TRUE(runUntil([&] { return firings.count() == 1; }));
  EXPECT_GE(firings.copy()[0], armed + 0.049);
  inSilo([&] { timer->setNextFireDate(kGXPersistentTimerNever); });
  clock.advance(1.0);
  settle();
  EXPECT_EQ(firings.count(), 1u);
  inSilo([&] { timer.reset(); });
  std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("setTimerWithInterval, com.zarvo.geofixd.test, interval, DBL_MAX\n"));
  EXPECT_THAT(text, HasSubstr("setNextFireDate, com.zarvo.geofixd.test, -1.0\n"));
}

TEST_F(GXPersistentTimerTest, ReArmingDropsAFiringOfTheOldTimerAlreadyOnItsWay) {
  Firings firings;
  auto timer = makeTimer(firings, now() + 0.03, kGXPersistentTimerNever);

  // Hold the silo while the first platform timer fires, so its firing waits
  // in the queue behind the re-arming.
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool open = false;
  double rearmedAt = 0;
  silo_->async([&] {
    std::unique_lock<std::mutex> lock(gateMutex);
    gateChanged.wait(lock, [&] { return open; });
    rearmedAt = now();
    timer->setNextFireDate(rearmedAt + 0.15);
  });
  GXLogCapture log;
  clock.advance(0.03);  // the old timer fires now; its firing waits behind the gate
  settleMain();
  {
    std::lock_guard<std::mutex> lock(gateMutex);
    open = true;
  }
  gateChanged.notify_all();
  settle();  // the re-arming and the old firing have run
  clock.advance(0.15);
  ASSERT_TRUE(runUntil([&] { return firings.count() >= 1; }));
  settle();
  ASSERT_EQ(firings.count(), 1u);
  EXPECT_GE(firings.copy()[0], rearmedAt + 0.149);
  inSilo([&] { timer.reset(); });
  std::string text = log.text();
  // Two platform firings reached the silo, one callback ran.
  size_t fired = 0;
  for (size_t at = text.find("timerFired: timer, _gxTimer"); at != std::string::npos;
       at = text.find("timerFired: timer, _gxTimer", at + 1))
    ++fired;
  EXPECT_EQ(fired, 2u);
}

TEST_F(GXPersistentTimerTest, InvalidateTwiceDoesNothingTheSecondTime) {
  Firings firings;
  auto timer = makeTimer(firings, now() + 0.05, kGXPersistentTimerNever);
  GXLogCapture log;
  inSilo([&] {
    timer->invalidate();
    timer->invalidate();
  });
  clock.advance(1.0);
  settle();
  EXPECT_EQ(firings.count(), 0u);
  std::string text = log.text();
  size_t first = text.find("Scheduling invalidation, com.zarvo.geofixd.test");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("Scheduling invalidation", first + 1), std::string::npos);
  EXPECT_THAT(text, HasSubstr("invalidate, com.zarvo.geofixd.test, 0x"));  // ran in the main silo
  inSilo([&] { timer.reset(); });
}

// An owner that keeps its next date in a persistent store, as services that
// must survive a restart do, and re-arms from it when made again.
class StoredScheduleOwner {
 public:
  StoredScheduleOwner(const std::shared_ptr<GXSilo>& silo, Firings& firings)
      : store_(silo, "GXPersistentTimerTestSchedule", GXPersistentStore::kDomainCache, 0, 2) {
    double next = -1;
    if (!store_.get("NextFireDate", next, -1)) next = -1;
    timer_ = std::make_unique<GXPersistentTimer>("com.zarvo.geofixd.schedule", &record, &firings, silo, true, next,
                                                 kGXPersistentTimerNever, 0.9);
  }
  void schedule(double date) {
    store_.set("NextFireDate", date);
    store_.store();
    timer_->setNextFireDate(date);
  }

 private:
  static void record(GXPersistentTimer&, void* context) {
    auto* firings = static_cast<Firings*>(context);
    std::lock_guard<std::mutex> lock(firings->mutex);
    firings->times.push_back(now());
  }

  GXPersistentStore store_;
  std::unique_ptr<GXPersistentTimer> timer_;
};

TEST_F(GXPersistentTimerTest, OwnerMadeAgainReArmsFromItsStoredDate) {
  Firings firings;
  double date = now() + 0.3;
  {
    std::unique_ptr<StoredScheduleOwner> owner;
    inSilo([&] {
      owner = std::make_unique<StoredScheduleOwner>(silo_, firings);
      owner->schedule(date);
      owner.reset();  // the owner goes away before the date
    });
  }
  settle();
  std::unique_ptr<StoredScheduleOwner> restarted;
  inSilo([&] { restarted = std::make_unique<StoredScheduleOwner>(silo_, firings); });
  clock.advance(0.3);
  ASSERT_TRUE(runUntil([&] { return firings.count() == 1; }));
  EXPECT_GE(firings.copy()[0], date - 0.001);
  EXPECT_LT(firings.copy()[0], date + 1.0);
  inSilo([&] { restarted.reset(); });
}

using GXPersistentTimerDeathTest = GXPersistentTimerTest;

TEST_F(GXPersistentTimerDeathTest, InternalObjectChecksItsBackPointerAndItsTeardown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        GXLogEnableStandardError(nullptr);
        GXPersistentTimerInternal::create(-1, 10, "t", false, nullptr, silo_, 0.9);
      },
      "Assert Failed, Daemon/Utilities/GXPersistentTimer, 63");
  EXPECT_DEATH(
      {
        GXLogEnableStandardError(nullptr);
        int notATimer = 0;
        auto internal = GXPersistentTimerInternal::create(-1, 10, "t", false,
                                                          reinterpret_cast<GXPersistentTimer*>(&notATimer), silo_, 0.9);
        internal.reset();  // still armed
      },
      "Assert Failed, Daemon/Utilities/GXPersistentTimer, 145");
}

}  // namespace
