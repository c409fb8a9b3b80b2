#include "geofixd/Quillet/MVFlightsCounter.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the floor counting that moves the state.
class ClimbingCounter : public MVFlightsCounter {
 public:
  void climb() {
    fState = kAscending;
    fHeights.push(1.f);
    fHeights.push(4.f);
    fStepCounts.push(10);
    fPressureHeights.push(2.f);
    fVerticalRates.push(0.5f);
    fSamplesSinceStateEntry = 7;
    fStepping = 1;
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
  for (const Case& c : {Case{0, 0.f, 0}, Case{2, 3.5f, 3}, Case{1, 6.7999997f, 2}, Case{3, 6.7999997f, 4},
                        Case{1, 13.599999f, 4}, Case{100, 6.7999997f, 101}, Case{5, 6.8000002f, 7}}) {
    ClimbingCounter counter;
    counter.setProgress(c.whole, c.largest);
    EXPECT_EQ(counter.getFloorsAscended(), c.floors) << c.whole << " + " << c.largest;
    EXPECT_EQ(counter.getFloorsDescended(), c.floors) << c.whole << " + " << c.largest;
  }
}

}  // namespace
