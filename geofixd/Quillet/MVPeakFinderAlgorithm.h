// MVPeakFinderAlgorithm: the pedestrian-band peak rule: a peak extends up to
// six bins each way, to where a step drops less than a tenth of the largest
// drop, and at most three steps (four at 25 samples per second).
#pragma once

#include "geofixd/Quillet/MVPeakFinderBase.h"

class MVPeakFinderAlgorithm : public MVPeakFinderBase {
 public:
  void findPeakExtent(int& extent, int& end, int direction, const float* spectrum, int bin,
                      float rate) const override;
};
