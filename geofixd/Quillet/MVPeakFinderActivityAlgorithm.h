// MVPeakFinderActivityAlgorithm: the activity-band peak rule: up to four bins
// each way, to where a step drops less than a quarter of the largest drop.
#pragma once

#include "geofixd/Quillet/MVPeakFinderBase.h"

class MVPeakFinderActivityAlgorithm : public MVPeakFinderBase {
 public:
  void findPeakExtent(int& extent, int& end, int direction, const float* spectrum, int bin,
                      float rate) const override;
};
