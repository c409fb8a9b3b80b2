#include "geofixd/Daemon/Providers/Location/Fence/GXStandardNormalDistribution.h"

#include <array>
#include <cmath>

namespace {

constexpr double kStep = 0.02;
constexpr int kPoints = 251;  // 0 ... 5 in steps of 0.02

// T[k] = erfc(k * 0.02 / sqrt(2)) = 2 (1 - Phi(k * 0.02)).
const std::array<double, kPoints>& table() {
  static const std::array<double, kPoints> t = [] {
    std::array<double, kPoints> values{};
    for (int k = 0; k < kPoints; ++k) values[k] = std::erfc(k * kStep / std::sqrt(2.0));
    return values;
  }();
  return t;
}

}  // namespace

double GXStandardNormalDistribution(double x) {
  // NaN compares false everywhere and would reach the index below.
  if (x < 0 || std::isnan(x)) return -1;
  if (x == 0) return 1;
  if (x > 5) return 0;
  return table()[static_cast<int>(x / kStep)];
}
