/*
 * Tests the floor counter through two subclasses that reach its protected members: one writes
 * state, buffers and counts directly, the other opens the commit and height-change rules and sets
 * their inputs. The first group uses the former to check what construction, reset and clearing
 * leave behind, with no pressure processed. The second group checks the rules on tables of
 * numbers, then feeds generated recordings through runFlights, which calls requestReset, reset,
 * addPressureSample for each sample and processSample on every 64th. The last test keeps its own
 * copy of the height window and compares the noise after each sample. Tests build their own
 * counters, so no state passes between them.
 */
#include "geofixd/Quillet/MVFlightsCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geofixd/Quillet/testing/MVSensorRecordingTestSupport.h"
#include "geofixd/Shared/Motion/GXPressureToAltitude.h"

namespace {

// Stands in for the floor counting that moves the state.
class ClimbingCounter : public MVFlightsCounter {
 public:
  // Puts something in all four buffers and in both whole and pending counts, so that a later reset
  // or clear shows exactly what it touched. The largest ascent of 3.5 m is just over one floor of
  // 3.4 m and therefore shows up in getFloorsAscended as one floor more than the two stored.
  void climb() {
    fState = kAscending;
    fHeights.push(1.f);
    fHeights.push(4.f);
    fStepCounts.push(10);
    // Goes into the buffer without addPressureSample, so the sorted slopes kept beside it are not
    // updated here. The noise test at the end relies on this to check that the counter notices a
    // window it did not fill itself.
    fPressureHeights.push(2.f);
    fVerticalRates.push(0.5f);
    fSamplesSinceStateEntry = 7;
    fInhibit = 1;
    fLargestAscent = 3.5f;
    fFloorsAscended = 2;
    fFloorsDescended = 1;
    fPendingAscent = 2.f;
    fPendingDescent = 1.f;
  }
  int32_t state() const { return fState; }
  bool buffersEmpty() const {
    return fHeights.empty() && fStepCounts.empty() && fPressureHeights.empty() && fVerticalRates.empty();
  }
  float pendingAscent() const { return fPendingAscent; }
  float pendingDescent() const { return fPendingDescent; }
  int32_t samplesSinceStateEntry() const { return fSamplesSinceStateEntry; }
  size_t verticalRateCapacity() const { return fVerticalRates.capacity(); }
  // Gives both directions the same numbers, so one table row checks both getters.
  void setProgress(int32_t whole, float largest) {
    fFloorsAscended = fFloorsDescended = whole;
    fLargestAscent = fLargestDescent = largest;
  }
};

TEST(MVFlightsCounterTest, ConstructionIsLevelAndEmpty) {
  ClimbingCounter counter;
  EXPECT_EQ(counter.state(), MVFlightsCounter::kLevel);
  EXPECT_TRUE(counter.buffersEmpty());
  EXPECT_FALSE(counter.fFirstSteppingSample);
  EXPECT_FALSE(counter.fFirstPressureSample);
  EXPECT_EQ(counter.getFloorsAscended(), 0);
  EXPECT_EQ(counter.getFloorsDescended(), 0);
  EXPECT_EQ(counter.verticalRateCapacity(), 17u);
}

TEST(MVFlightsCounterTest, ResetKeepsWholeFloorsAndFirstSampleFlags) {
  ClimbingCounter counter;
  counter.climb();
  EXPECT_EQ(counter.getFloorsAscended(), 3);  // 2 + 3.5 / 3.4
  counter.fFirstSteppingSample = true;
  counter.fFirstPressureSample = false;
  counter.reset();
  EXPECT_EQ(counter.state(), MVFlightsCounter::kLevel);
  EXPECT_TRUE(counter.buffersEmpty());
  EXPECT_EQ(counter.verticalRateCapacity(), 17u);
  EXPECT_EQ(counter.samplesSinceStateEntry(), 0);
  // The third floor came only from the largest ascent, which was never committed, so it goes with
  // the reset and the two whole floors stay.
  EXPECT_EQ(counter.getFloorsAscended(), 2);
  EXPECT_EQ(counter.getFloorsDescended(), 1);
  EXPECT_EQ(counter.pendingAscent(), 0.f);
  EXPECT_EQ(counter.pendingDescent(), 0.f);
  EXPECT_TRUE(counter.fFirstSteppingSample);
  EXPECT_FALSE(counter.fFirstPressureSample);
}

TEST(MVFlightsCounterTest, ClearingPendingFloorsTouchesNothingElse) {
  ClimbingCounter counter;
  counter.climb();
  counter.clearPendingFloors();
  EXPECT_EQ(counter.pendingAscent(), 0.f);
  EXPECT_EQ(counter.pendingDescent(), 0.f);
  EXPECT_EQ(counter.state(), MVFlightsCounter::kAscending);
  // Still 2 + 1: the getter adds the largest ascent to the whole floors, and the pending metres
  // have no part in it.
  EXPECT_EQ(counter.getFloorsAscended(), 3);
  EXPECT_FALSE(counter.buffersEmpty());
}

// The whole floors and the floors of the largest change are counted apart: a
// change just short of a whole number of floors never rounds up to it.
TEST(MVFlightsCounterTest, FloorsInProgressAreTruncatedBeforeTheyAreAdded) {
  struct Case {
    int32_t whole;
    float largest;
    int32_t floors;
  };
  // The row with 100 floors shows why the order matters. 6.7999997 / 3.4 is about 1.9999999, which
  // truncates to 1 and gives 101; added to 100 as a float first, it would round to 102.
  for (const Case& c : {Case{0, 0.f, 0}, Case{2, 3.5f, 3}, Case{1, 6.7999997f, 2}, Case{3, 6.7999997f, 4},
                        Case{1, 13.599999f, 4}, Case{100, 6.7999997f, 101}, Case{5, 6.8000002f, 7}}) {
    ClimbingCounter counter;
    counter.setProgress(c.whole, c.largest);
    EXPECT_EQ(counter.getFloorsAscended(), c.floors) << c.whole << " + " << c.largest;
    EXPECT_EQ(counter.getFloorsDescended(), c.floors) << c.whole << " + " << c.largest;
  }
}

}  // namespace

namespace {

class OpenCounter : public MVFlightsCounter {
 public:
  using MVFlightsCounter::commitAscent;
  using MVFlightsCounter::computeHeightChange;
  // With the reference height at 0, the h passed to computeHeightChange is itself the change in
  // metres, and with entrySteps 0 the step count is the number of steps since entry.
  void set(bool noisy, int32_t samples, int32_t inhibit, int32_t entrySteps) {
    fNoisy = noisy;
    fSamplesSinceStateEntry = samples;
    fInhibit = inhibit;
    fStepCountAtStateEntry = entrySteps;
    fReferenceHeight = 0.f;
  }
  float remainder() const { return fPendingAscent; }
  int32_t inhibit() const { return fInhibit; }
};

TEST(MVFlightsCounterCounting, CommitsGiveWholeFloorsAndCarryTheRest) {
  struct Case {
    float x;
    int32_t floors;
    float remainder;
  };
  // The remainder is x less the committed floors times 3.4 m: 7.5 - 6.8 leaves 0.7, while 5.3 -
  // 6.8 leaves -1.5. A negative remainder means metres counted ahead of being climbed, which later
  // commits have to make up first: after 1 m the rest is -2.4, and another metre brings it only to
  // -1.4.
  for (const Case& c : {Case{2.5f, 1, -0.9f}, Case{7.5f, 2, 0.7f}, Case{5.3f, 2, -1.5f}, Case{1.f, 1, -2.4f}}) {
    OpenCounter counter;
    counter.commitAscent(c.x);
    EXPECT_EQ(counter.getFloorsAscended(), c.floors) << c.x;
    EXPECT_NEAR(counter.remainder(), c.remainder, 1e-5f) << c.x;
  }
  OpenCounter counter;  // 1 m, 1 m: the second no longer reaches a floor
  counter.commitAscent(1.f);
  counter.commitAscent(1.f);
  EXPECT_EQ(counter.getFloorsAscended(), 1);
  EXPECT_NEAR(counter.remainder(), -1.4f, 1e-5f);
}

// A change of h metres since entry with `steps` steps: the noise, inhibit,
// 2 m, steps-per-metre (a lift) and 0.12 m/s rules.
TEST(MVFlightsCounterCounting, HeightChangeRules) {
  struct Case {
    const char* name;
    bool noisy;
    int32_t samples, inhibit, steps;
    float h, change;
  };
  // Rejected rows are chosen to break a single rule. Over 4 m, 10 steps are 2.5 a metre and miss
  // the 2.73 needed upwards, 13 are 3.25 and miss the 3.3 needed downwards. In the slow row 40
  // steps are plenty, but 14 processing steps last 35.84 s, so 4 m is only 0.112 m/s. The result
  // is a magnitude, hence 4 for a descent of -4.
  const Case cases[] = {
      {"walked up", false, 5, 0, 20, 4.f, 4.f},
      {"walked down", false, 5, 0, 20, -4.f, 4.f},
      {"noisy in the first four steps", true, 4, 0, 20, 4.f, 0.f},
      {"noisy from the fifth step", true, 5, 0, 20, 4.f, 4.f},
      {"inhibited", false, 5, 1, 20, 4.f, 0.f},
      {"2 m is not a change", false, 5, 0, 20, 2.f, 0.f},
      {"a lift: 2.5 steps a metre up", false, 5, 0, 10, 4.f, 0.f},
      {"2.75 steps a metre up", false, 5, 0, 11, 4.f, 4.f},
      {"3.25 steps a metre down", false, 5, 0, 13, -4.f, 0.f},
      {"3.5 steps a metre down", false, 5, 0, 14, -4.f, 4.f},
      {"slower than 0.12 m/s", false, 14, 0, 40, 4.f, 0.f},
  };
  for (const Case& c : cases) {
    OpenCounter counter;
    counter.set(c.noisy, c.samples, c.inhibit, 0);
    EXPECT_EQ(counter.computeHeightChange(c.steps, c.h), c.change) << c.name;
  }
}

// The generator's pressures at 25 per second, a processing step every 64
// samples with the generator's step count (1.8 a second while walking).
struct FlightsRun {
  int32_t up = 0, down = 0;
  float newestHeight = 0, expectedHeight = 0;
  // Stays -1 unless a climb was inhibited for four processing steps, so a run that never climbs
  // cannot pass for one that was stopped.
  int32_t upAfterInhibit = -1;
};
// Step counts follow from the time walked, not from the recording. standFrom and standTo cut a
// pause out of that time, and a negative standFrom means no pause.
FlightsRun runFlights(const std::string& model, int seconds, double standFrom = -1, double standTo = -1,
               bool inhibitWhenClimbing = false) {
  const mvtest::Recording r = mvtest::generatedRecording(model, seconds, 11, "pressure", 25);
  OpenCounter counter;
  counter.requestReset(true);
  counter.reset();
  FlightsRun run;
  int inhibitSteps = 0;
  for (size_t i = 0; i < r.pressure.size(); ++i) {
    const float pa = r.pressure[i].kPa * 1000.f;
    counter.addPressureSample(pa);
    // 64 samples at 25 per second are one processing step of 2.56 s. The sample has already gone
    // through addPressureSample, so the step sees the noise state that includes it.
    if ((i + 1) % 64 != 0) continue;
    const double t = r.pressure[i].t;
    double walked = t;
    // For a pause from 10 to 30 s, t = 25 gives 10 s walked and t = 35 gives 15 s, so the count
    // holds at 18 steps and then rises to 27.
    if (standFrom >= 0 && t > standFrom) walked = standFrom + std::max(0.0, t - standTo);
    int32_t inhibit = 0;
    // Once a climb has been seen, inhibitSteps keeps the input on to the end of the run, even
    // after the state has gone back to level.
    if (inhibitWhenClimbing && (counter.state() == MVFlightsCounter::kAscending || inhibitSteps > 0)) {
      inhibit = 1;
      // At the fourth inhibited step three calls have already carried the bit, so the inhibit must
      // be set before this call is made. The count moves past 4 on the next step, so both checks
      // run once.
      if (++inhibitSteps == 4) {
        EXPECT_EQ(counter.inhibit(), 1);
      }
    }
    counter.processSample(static_cast<int32_t>(1.8 * walked), inhibit, pa);
    if (inhibitSteps == 4) {
      EXPECT_EQ(counter.state(), MVFlightsCounter::kLevel);  // ended at the step after the third
      run.upAfterInhibit = counter.getFloorsAscended();
    }
    run.newestHeight = counter.heightSecondsAgo(0.f);
    run.expectedHeight = pressureToAltitude(pa);
  }
  run.up = counter.getFloorsAscended();
  run.down = counter.getFloorsDescended();
  return run;
}

TEST(MVFlightsCounterCounting, GeneratedStairsLiftAndLevelWalk) {
  const FlightsRun flights = runFlights("flights", 120);
  EXPECT_EQ(flights.up, 3);
  EXPECT_EQ(flights.down, 2);
  EXPECT_EQ(flights.newestHeight, flights.expectedHeight);
  const FlightsRun level = runFlights("walking", 60);
  EXPECT_EQ(level.up, 0);
  EXPECT_EQ(level.down, 0);
  const FlightsRun lift = runFlights("lift", 40, 10, 30);  // standing from 10 to 30 s
  EXPECT_EQ(lift.up, 0);
  EXPECT_EQ(lift.down, 0);
}

TEST(MVFlightsCounterCounting, InhibitEndsAClimbAndLaterChangesCountNothing) {
  const FlightsRun run = runFlights("flights", 120, -1, -1, true);
  ASSERT_GE(run.upAfterInhibit, 0);
  // No floor may be added after the inhibited climb ends; the same recording without inhibit gives
  // 3 up and 2 down.
  EXPECT_EQ(run.up, run.upAfterInhibit);
  EXPECT_LT(run.up, 3);
  EXPECT_EQ(run.down, 0);
}

TEST(MVFlightsCounterCounting, HeightsSecondsAgo) {
  OpenCounter counter;
  EXPECT_EQ(counter.heightSecondsAgo(0.f), 0.f);
  counter.requestReset(true);
  counter.reset();
  // Heights 0, 1, 2 ... m a step: pressures from the standard atmosphere.
  const float base = 101325.f;
  for (int i = 0; i < 6; ++i) counter.processSample(0, 0, base * std::pow(1.f - static_cast<float>(i) / 44330.77f, 5.2559f));
  // The six heights span 5 x 2.56 = 12.8 s, so asking for 100 s ago stops at the oldest one.
  const float newest = counter.heightSecondsAgo(0.f), oldest = counter.heightSecondsAgo(100.f);
  EXPECT_NEAR(newest, 5.f, 0.01f);
  EXPECT_NEAR(oldest, 0.f, 0.01f);
  EXPECT_EQ(counter.heightSecondsAgo(1.f), newest);  // within the newest step
  EXPECT_NEAR(counter.heightSecondsAgo(2.56f * 2.5f), 2.5f, 0.01f);  // between 5.12 s (3 m) and 7.68 s (2 m)
  EXPECT_EQ(counter.heightSecondsAgo(std::numeric_limits<float>::quiet_NaN()), newest);
  // The newer three heights are 3, 4 and 5 m, the older three 0, 1 and 2 m.
  EXPECT_NEAR(counter.getCurrentMeanHeight(), 4.f, 0.01f);
  EXPECT_NEAR(counter.getTrailingMeanHeight(), 1.f, 0.01f);
}

TEST(MVFlightsCounterCounting, NoiseIsTheMedianSlopeAndNonFinitePressureIsSkipped) {
  OpenCounter counter;
  counter.requestReset(true);
  counter.reset();
  const float pa = 100000.f;
  EXPECT_EQ(counter.addPressureSample(pa), 0.f);
  EXPECT_FALSE(counter.isNoisy());
  EXPECT_EQ(counter.addPressureSample(std::numeric_limits<float>::quiet_NaN()), 0.f);
  EXPECT_EQ(counter.addPressureSample(-5.f), 0.f);
  // One wild sample moves few of the fifteen slopes: the median stays low.
  EXPECT_LT(counter.addPressureSample(pa - 50.f), 1.2f);
  // Six samples replace the whole window with the ramp, so the median slope is about 1 m a sample
  // and the noise about 1 / 0.3 = 3.3.
  for (int i = 0; i < 6; ++i) counter.addPressureSample(pa - 12.f * static_cast<float>(i + 1));  // 1 m a sample
  EXPECT_TRUE(counter.isNoisy());
  counter.processSample(0, 0, std::numeric_limits<float>::infinity());
  // Pressure samples fill only their own window. The stepping path has received nothing but the
  // skipped infinity, so it is still empty and gives 0.
  EXPECT_EQ(counter.heightSecondsAgo(0.f), 0.f);
}

// The noise is |median slope| / 0.3 over the last six heights, checked
// against a selection over all fifteen slopes of each window, through resets
// with and without the first-sample fill and the changes a subclass makes to
// the heights behind the counter's back.
TEST(MVFlightsCounterCounting, NoiseMatchesAFullSelectionEverySample) {
  ClimbingCounter counter;
  std::vector<float> heights;
  std::mt19937 rng(129);
  std::uniform_real_distribution<float> step(-3.f, 3.f);
  float pressure = 100000.f;
  for (int i = 0; i < 600; ++i) {
    // Resets come at multiples of 97; the even ones (0, 194, 388, 582) fill the window from the
    // first sample and the odd ones let it grow from one height, which covers the short windows
    // too.
    const bool fill = i % 97 == 0 && i % 2 == 0;
    if (i % 97 == 0) {
      counter.requestReset(fill);
      counter.reset();
      heights.clear();
    }
    if (i % 151 == 150) {
      counter.climb();  // pushes a height of 2 m
      heights.push_back(2.f);
    }
    // Every seventh sample repeats the pressure, which gives equal heights and a slope of zero
    // between neighbours.
    pressure += i % 7 == 0 ? 0.f : step(rng);
    if (fill) heights.assign(6, pressureToAltitude(pressure));
    heights.push_back(pressureToAltitude(pressure));
    if (heights.size() > 6) heights.erase(heights.begin(), heights.end() - 6);
    std::vector<float> slopes;
    for (size_t a = 0; a < heights.size(); ++a)
      for (size_t b = a + 1; b < heights.size(); ++b)
        slopes.push_back((heights[b] - heights[a]) / static_cast<float>(b - a));
    // A single height has no slopes, and the noise is then 0.
    float expected = 0.f;
    if (!slopes.empty()) {
      const size_t mid = slopes.size() / 2;
      std::nth_element(slopes.begin(), slopes.begin() + long(mid), slopes.end());
      float median = slopes[mid];
      // Windows of four and five heights have 6 and 10 slopes, so the median lies midway between
      // the two middle ones. nth_element leaves nothing larger before mid, so the largest of that
      // part is the lower middle one.
      if (slopes.size() % 2 == 0) {
        const float below = *std::max_element(slopes.begin(), slopes.begin() + long(mid));
        median = below + (median - below) * 0.5f;
      }
      expected = std::fabs(median) / 0.3f;
    }
    // Exact equality, so the slopes, the midpoint and the division must round as they do in the
    // counter; rearranging the arithmetic on either side can break this.
    ASSERT_EQ(counter.addPressureSample(pressure), expected) << i;
  }
}

}  // namespace
