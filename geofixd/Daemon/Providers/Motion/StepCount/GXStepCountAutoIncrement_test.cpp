/*
 * Runs the counter against a manual clock and checks counts, floors, report times, period, restart
 * and the on/off switch. Each test writes the settings first, then creates the clock and the
 * counter, because the constructor reads both the settings and the current time. Reports gathers
 * what the handler delivers on the counter's queue, and the test thread waits there before it
 * checks or moves the clock.
 */
#include "geofixd/Daemon/Providers/Motion/StepCount/GXStepCountAutoIncrement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/Motion/GXMotionCore.h"
#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

// The reports arrive on the counter's queue; the report due at once (on
// resume) is queued there rather than fired by the manual clock, and while
// it waits it would absorb the next expiry, so the tests wait for it before
// they move the clock.
struct Reports {
  // Guards entries, which the queue's thread fills while the test thread waits or asks for the
  // size.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<GXStepCountEntry> entries;
  GXStepCountInterface::UpdateHandler handler() {
    return [this](const GXStepCountVector& v) {
      std::lock_guard<std::mutex> lock(mutex);
      entries.insert(entries.end(), v->begin(), v->end());
      arrived.notify_all();
    };
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers reports that came before the wait began; the 60 s limit turns a missing
    // report into a failed test instead of a hang.
    return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return entries.size() >= n; });
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
  }
};

// A rate of 0 or less, or a negative starting count, removes its key so that the counter's own
// default applies and nothing stays over from an earlier test.
void settings(double rate, int startingCount, bool stepCounting) {
  auto s = GXMotionCore::getSettings();
  if (rate > 0) s->set("StepCountingAutoIncrementRate", rate);
  else s->remove("StepCountingAutoIncrementRate", -1);
  if (startingCount >= 0) s->set("StepCountingAutoIncrementStartingCount", startingCount);
  else s->remove("StepCountingAutoIncrementStartingCount", -1);
  s->set("QuilletStepCounting", stepCounting);
}

TEST(GXStepCountAutoIncrement, CountsFloorsAndStartTimesWithDefaultSettings) {
  settings(-1, -1, false);
  plat::ManualClock clock;
  const double t0 = GXCommonGetCurrentReferenceTime();
  // Declared before the counter and so destroyed after it: the handler points into this object and
  // may run until the counter's destructor has drained the queue.
  Reports reports;
  GXStepCountAutoIncrement steps;
  EXPECT_EQ(steps.periodNanoseconds(), 1500000000);
  steps.setStepCountUpdateHandler(reports.handler());
  EXPECT_TRUE(steps.suspended());
  steps.enableStepCounting(1);
  EXPECT_FALSE(steps.suspended());
  ASSERT_TRUE(reports.waitFor(1));
  clock.advance(1.5 * 11 + 0.1);  // the first fires at once, then one every 1.5 s
  ASSERT_TRUE(reports.waitFor(12));
  ASSERT_EQ(reports.size(), 12u);
  // Read without the mutex: all twelve due reports are in, and no more come until the clock moves.
  const auto& e = reports.entries;
  EXPECT_EQ(e[0].count, 1u);
  EXPECT_DOUBLE_EQ(e[0].startTime, t0 + 1.5);
  EXPECT_EQ(e[0].floorsAscended, 1u);
  EXPECT_EQ(e[0].floorsDescended, 1u);
  EXPECT_EQ(e[0].distance, 0.75);
  EXPECT_EQ(e[0].rawDistance, 0.75);
  EXPECT_EQ(e[0].timestamp, 0);
  EXPECT_EQ(e[4].floorsAscended, 1u);
  // The count before this tick was 5, the next multiple of 5 after 0.
  EXPECT_EQ(e[5].floorsAscended, 2u);  // the sixth report
  EXPECT_EQ(e[10].floorsDescended, 1u);
  EXPECT_EQ(e[11].floorsDescended, 2u);  // the twelfth
  EXPECT_DOUBLE_EQ(e[11].startTime, t0 + 1.5 * 12);
  steps.enableStepCounting(0);
  EXPECT_TRUE(steps.suspended());
  clock.advance(15.0);
  // Drains the queue, so a report wrongly sent after the switch-off would show in the size.
  steps.queue()->sync([] {});
  EXPECT_EQ(reports.size(), 12u);
}

TEST(GXStepCountAutoIncrement, TheRateShortensThePeriodButNotTheReportTime) {
  struct Case {
    double rate;
    int64_t period;
  };
  // A rate of 3 gives 1.5 / 3 = 0.5 s; 0.5 is not above 1 and leaves the period at 1.5 s.
  for (const Case c : {Case{3, 500000000}, Case{0.5, 1500000000}}) {
    settings(c.rate, -1, true);
    plat::ManualClock clock;
    const double t0 = GXCommonGetCurrentReferenceTime();
    Reports reports;
    GXStepCountAutoIncrement steps;
    EXPECT_EQ(steps.periodNanoseconds(), c.period) << c.rate;
    steps.setStepCountUpdateHandler(reports.handler());  // enabled already: runs
    ASSERT_TRUE(reports.waitFor(1));
    clock.advance(static_cast<double>(c.period) * 1e-9 * 3 + 0.01);
    ASSERT_TRUE(reports.waitFor(4));
    ASSERT_EQ(reports.size(), 4u) << c.rate;
    // Four reports at 1.5 s each make 6 s, even when only about 1.5 s passed on the clock.
    EXPECT_DOUBLE_EQ(reports.entries[3].startTime, t0 + 6.0);
    steps.enableStepCounting(0);
  }
}

TEST(GXStepCountAutoIncrement, TheStartingCountAlsoLimitsTheTicksBeforeARestart) {
  settings(-1, 10, true);
  plat::ManualClock clock;
  Reports reports;
  GXStepCountAutoIncrement steps;
  steps.setStepCountUpdateHandler(reports.handler());
  ASSERT_TRUE(reports.waitFor(1));
  clock.advance(1.5 * 11 + 0.1);
  ASSERT_TRUE(reports.waitFor(12));
  ASSERT_EQ(reports.size(), 12u);
  // Starting at 10, the first report is already one step further.
  EXPECT_EQ(reports.entries[0].count, 11u);
  EXPECT_EQ(reports.entries[10].count, 21u);  // the eleventh tick restarts the count
  EXPECT_EQ(reports.entries[11].count, 1u);
  steps.enableStepCounting(0);
}

TEST(GXStepCountAutoIncrement, AHandlerWhileSwitchedOffWaitsForTheSwitch) {
  settings(-1, -1, false);
  plat::ManualClock clock;
  Reports reports;
  GXStepCountAutoIncrement steps;
  EXPECT_FALSE(steps.isStepCountingEnabled());
  steps.setStepCountUpdateHandler(reports.handler());
  clock.advance(6.0);
  EXPECT_TRUE(steps.suspended());
  EXPECT_EQ(reports.size(), 0u);
  steps.enableStepCounting(1);
  EXPECT_TRUE(steps.isStepCountingEnabled());
  EXPECT_TRUE(reports.waitFor(1));  // at once when resumed
  // The clock has not moved since the resume, so after the drain the one immediate report must be
  // the only one.
  steps.queue()->sync([] {});
  EXPECT_EQ(reports.size(), 1u);
  steps.enableStepCounting(0);
}

}  // namespace
