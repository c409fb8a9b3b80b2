// pressureToAltitude: the standard-atmosphere altitude of a barometric
// pressure, as the motion sensors and the motion library compute it: the
// quotient in single precision, the power and the product in double, the
// result in single. 101325 Pa is 0 m, 100000 Pa about 110.9 m. It checks
// nothing: callers pass measured pressures.
//
//   float metres = pressureToAltitude(100000.f);
#pragma once

#include <cmath>

inline float pressureToAltitude(float pressurePa) {
  const float ratio = pressurePa / 101325.0f;
  return static_cast<float>((1.0 - std::pow(static_cast<double>(ratio), 0.19026324152946472)) * 44330.76953125);
}
