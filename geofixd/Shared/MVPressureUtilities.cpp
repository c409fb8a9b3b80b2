#include "geofixd/Shared/MVPressureUtilities.h"

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Ascending, with NaN after every number: a strict weak order even for
// samples gone bad, which the selection needs to stay inside the range.
bool lessNaNLast(float a, float b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

float getMedianInPlace(std::deque<float>::iterator first, std::deque<float>::iterator last) {
  const std::ptrdiff_t size = std::distance(first, last);
  // Checked in every build: an empty range has no median to read.
  if (!(size > 0)) {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", "Quillet/MVPressureUtilities", 43,
                 "getMedianInPlace", "size > 0");
    std::abort();
  }
  const auto mid = first + size / 2;
  std::nth_element(first, mid, last, lessNaNLast);
  if (size % 2 != 0) return *mid;
  const float lower = *std::max_element(first, mid, lessNaNLast);
  return lower + (*mid - lower) * 0.5f;
}

double getAltitudeFromPressure(double pressureKPa) {
  return (1.0 - std::pow(pressureKPa * 1000.0 / 101325.0, 0.190263236508484)) * 44330.76923076923;
}
