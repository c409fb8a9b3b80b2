#include "geofixd/Quillet/MVFlightsCounter.h"

void MVFlightsCounter::reset() {
  fHeights.reset();
  fStepCounts.reset();
  fPressureHeights.reset();
  fVerticalRates.reset();
  fState = kLevel;
  fStepping = 0;
  fFastRate = false;
  fPreviousStepCount = 0;
  fStepCountAtStateEntry = 0;
  fHoldCount = 0;
  fSteppingOnCount = 0;
  fSteppingOffCount = 0;
  fSamplesSinceStateEntry = 0;
  fSamplesInLevel = 0;
  fReferenceHeight = 0.f;
  fLargestAscent = 0.f;
  fLargestDescent = 0.f;
  fLastHeightDifference = 0.f;
  fPreviousHeightDifference = 0.f;
  clearPendingFloors();
}

void MVFlightsCounter::clearPendingFloors() {
  fPendingAscent = 0.f;
  fPendingDescent = 0.f;
}

// Truncated before the sum: in float, a fraction just short of a whole floor
// would round up once added to the whole floors.
int32_t MVFlightsCounter::getFloorsAscended() const {
  return fFloorsAscended + static_cast<int32_t>(fLargestAscent / kFloorHeight);
}

int32_t MVFlightsCounter::getFloorsDescended() const {
  return fFloorsDescended + static_cast<int32_t>(fLargestDescent / kFloorHeight);
}
