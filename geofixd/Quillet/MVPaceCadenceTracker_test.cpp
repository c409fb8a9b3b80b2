#include "geofixd/Quillet/MVPaceCadenceTracker.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(MVPaceCadenceTrackerTest, TwoAgreeingWindowsLockAndSetTheTolerance) {
  MVPaceCadenceTracker t;
  t.update(10, 3.f, 5.f);  // 0.6 s/m: pending
  EXPECT_EQ(t.state(), MVPaceCadenceTracker::kAcquiring);
  EXPECT_EQ(t.referencePace, 0.f);
  EXPECT_EQ(t.committedWindows(), 0u);
  t.update(10, 3.f, 5.f);
  EXPECT_EQ(t.state(), MVPaceCadenceTracker::kLocked);
  EXPECT_EQ(t.committedWindows(), 2u);
  EXPECT_FLOAT_EQ(t.referencePace, 0.6f);
  EXPECT_FLOAT_EQ(t.cadence, 10.f / 3.f);
  t.update(10, 3.f, 5.f);
  EXPECT_FLOAT_EQ(t.tolerance(), 0.06f);
  EXPECT_EQ(t.committedWindows(), 3u);

  MVPaceCadenceTracker far;  // second pace 0.1 s/m or more away: still pending
  far.update(10, 3.f, 5.f);
  far.update(10, 4.f, 5.f);
  EXPECT_EQ(far.committedWindows(), 0u);
  EXPECT_EQ(far.state(), MVPaceCadenceTracker::kAcquiring);
}

TEST(MVPaceCadenceTrackerTest, CommittedWindowsGiveMeanPaceAndCadence) {
  MVPaceCadenceTracker t;
  for (int i = 0; i < 25; ++i) t.update(10, 5.f, 6.f);
  EXPECT_FLOAT_EQ(t.referencePace, 5.f / 6.f);
  EXPECT_FLOAT_EQ(t.cadence, 2.f);
  EXPECT_EQ(t.committedWindows(), 20u);
}

TEST(MVPaceCadenceTrackerTest, SlowWindowChangesOnlyThePaceButEndsIdleAndQuiet) {
  MVPaceCadenceTracker t;
  t.update(0, 1.f, 0.f);
  t.update(0, 1.f, 0.f);  // two quiet windows
  t.update(2, 3.f, 2.f);  // 1.5 s/m, slower than 1.31
  EXPECT_FLOAT_EQ(t.currentPace(), 1.5f);
  EXPECT_EQ(t.state(), MVPaceCadenceTracker::kAcquiring);
  EXPECT_EQ(t.strikes(), 0);
  t.update(0, 1.f, 0.f);
  t.update(0, 1.f, 0.f);  // the quiet count started again: no reset yet
  EXPECT_EQ(t.state(), MVPaceCadenceTracker::kAcquiring);
}

TEST(MVPaceCadenceTrackerTest, QuietWindowsResetAndTheValuesSurviveTheFourth) {
  MVPaceCadenceTracker t;
  t.update(10, 5.f, 6.f);
  t.update(10, 5.f, 6.f);
  ASSERT_EQ(t.state(), MVPaceCadenceTracker::kLocked);
  struct Row {
    int32_t state;
    bool kept;
  };
  const Row rows[] = {{MVPaceCadenceTracker::kLocked, true}, {MVPaceCadenceTracker::kLocked, true},
                      {MVPaceCadenceTracker::kIdle, true},   {MVPaceCadenceTracker::kIdle, true},
                      {MVPaceCadenceTracker::kIdle, false},  {MVPaceCadenceTracker::kIdle, false}};
  int quiet = 0;
  for (const Row& r : rows) {
    t.update(0, 2.56f, 0.03f);
    ++quiet;
    EXPECT_EQ(t.state(), r.state) << quiet;
    EXPECT_EQ(t.referencePace != 0.f, r.kept) << quiet;
    EXPECT_EQ(t.cadence != 0.f, r.kept) << quiet;
  }
  EXPECT_EQ(t.committedWindows(), 0u);
}

// A lone outlier waits as a strike and is never committed; a new pace held
// for three windows restarts the reference on the newest of them.
TEST(MVPaceCadenceTrackerTest, OutliersWaitAndAHeldNewPaceRestarts) {
  MVPaceCadenceTracker t;
  for (int i = 0; i < 4; ++i) t.update(10, 3.f, 5.f);  // locked at 0.6, tolerance 0.06
  ASSERT_EQ(t.committedWindows(), 4u);
  t.update(10, 3.5f, 5.f);  // 0.7: a strike
  EXPECT_EQ(t.strikes(), 1);
  EXPECT_EQ(t.committedWindows(), 4u);
  t.update(10, 3.f, 5.f);  // back at the reference: only this window counts
  EXPECT_EQ(t.strikes(), 0);
  EXPECT_EQ(t.committedWindows(), 5u);
  EXPECT_FLOAT_EQ(t.referencePace, 0.6f);

  t.update(10, 3.5f, 5.f);
  t.update(10, 3.5f, 5.f);
  EXPECT_EQ(t.strikes(), 2);
  t.update(10, 3.5f, 5.f);  // three together: restart on this window
  EXPECT_EQ(t.strikes(), 0);
  EXPECT_EQ(t.committedWindows(), 1u);
  EXPECT_EQ(t.state(), MVPaceCadenceTracker::kLocked);
  EXPECT_FLOAT_EQ(t.referencePace, 0.7f);
}

TEST(MVPaceCadenceTrackerTest, NonFiniteWindowsAreSkipped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  MVPaceCadenceTracker t;
  t.update(10, 3.f, 5.f);
  t.update(10, nan, 5.f);
  t.update(10, 3.f, std::numeric_limits<float>::infinity());
  t.update(10, 3.f, 5.f);
  EXPECT_FLOAT_EQ(t.referencePace, 0.6f);
  EXPECT_EQ(t.committedWindows(), 2u);
}

}  // namespace
