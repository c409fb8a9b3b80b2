/*
 * Hands the shared walk a forced step of 0, which its loop from 1 never meets.
 */
#include "geofixd/Quillet/MVPeakFinderActivityAlgorithm.h"

void MVPeakFinderActivityAlgorithm::findPeakExtent(int& extent, int& end, int direction, const float* spectrum,
                                                   int bin, float) const {
  walkExtent(extent, end, direction, spectrum, bin, 4, 0.25f, 0);
}
