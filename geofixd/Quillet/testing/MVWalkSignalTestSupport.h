// The accelerometer of a steady walk for the motion library's benchmarks:
// the bounce at 1.8 Hz, the sway at half of it, and a little noise, in g,
// sample i of a stream at 100 per second.
#pragma once

#include <cmath>

inline void walkSample(int i, float& x, float& y, float& z) {
  const double t = i / 100.0;
  const double n = std::sin(i * 12.9898) * 0.002;
  x = float(0.05 * std::sin(M_PI * 1.8 * t) + n);
  y = float(0.03 * std::cos(M_PI * 1.8 * t) - n);
  z = float(-1.0 + 0.25 * std::sin(2 * M_PI * 1.8 * t) + n);
}
