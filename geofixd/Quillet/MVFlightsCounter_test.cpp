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

}  // namespace
