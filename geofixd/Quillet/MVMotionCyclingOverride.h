// MVMotionCyclingOverride: a one-shot decision over a 100-samples-per-second
// window whether the motion looks like cycling (128) or not (12), from the
// tilt and the band energies of its vertical and horizontal series. The
// first getDecision computes and caches; later calls answer the cache (the
// owner builds a new object for each decision). The window is not owned.
//
//   int orientation[2] = {0, 0};
//   MVMotionCyclingOverride decision(&window, orientation);
//   bool cycling = decision.getDecision() == 128;
#pragma once

#include <cstdint>

#include "geofixd/Quillet/GXStaticFft.h"
#include "geofixd/Quillet/MVFFTProcessor.h"

class MVMotionCyclingOverride {
 public:
  MVMotionCyclingOverride(const MVAccelWindow* window, const int32_t* orientation);

  uint8_t getDecision();
  // Times the decision was computed (1 after the first call).
  int computations() const { return fComputations; }

 private:
  GXStaticFft fFft;
  const MVAccelWindow* fWindow;
  int32_t fOrientation[2];
  uint8_t fDecision = 0;
  int fComputations = 0;
};
