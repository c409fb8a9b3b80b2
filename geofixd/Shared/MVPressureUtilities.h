// Pressure helpers: the median of a range of floats by partial selection, and
// the standard-atmosphere altitude of a pressure.
//
// getMedianInPlace reorders the range (nth-element selection, no full sort)
// and requires a non-empty range: an empty one is a broken invariant that
// aborts through the C library's assertion path. The median of an even count
// is the midpoint of the two middle values, in float. Both functions keep no
// state and may run anywhere.
//
//   std::deque<float> v{1, 2, 3, 4};
//   float m = getMedianInPlace(v.begin(), v.end());   // 2.5
//   double metres = getAltitudeFromPressure(100.0);   // about 110.9
#pragma once

#include <deque>

float getMedianInPlace(std::deque<float>::iterator first, std::deque<float>::iterator last);

// Altitude in metres of the international standard atmosphere for a pressure
// in kilopascals; 101.325 gives 0.
double getAltitudeFromPressure(double pressureKPa);
