/*
 * Supplies the shared walk's limits; the rate compares exactly because findPeaks() converts it
 * from an int.
 */
#include "geofixd/Quillet/MVPeakFinderAlgorithm.h"

void MVPeakFinderAlgorithm::findPeakExtent(int& extent, int& end, int direction, const float* spectrum, int bin,
                                           float rate) const {
  walkExtent(extent, end, direction, spectrum, bin, 6, 0.1f, rate == 25.f ? 4 : 3);
}
