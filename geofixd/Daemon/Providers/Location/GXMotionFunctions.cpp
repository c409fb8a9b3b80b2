/*
 * Limits a value by two unordered bounds and maps an intensity to one of four fixed levels.
 */
#include "geofixd/Daemon/Providers/Location/GXMotionFunctions.h"

#include <algorithm>

namespace {

constexpr float kLightIntensity = 18.f;
constexpr float kModerateIntensity = 24.f;
constexpr float kVigorousIntensity = 50.f;
constexpr float kRestingMets = 0.f;
constexpr float kLightMets = 4.8f;
constexpr float kModerateMets = 5.6f;
constexpr float kVigorousMets = 6.3f;

}  // namespace

float clampBetween(float v, float a, float b) {
  if (v < a && v < b) return std::min(a, b);
  // For 12 between 1 and 9 this gives 9. For 5 between 9 and 1 the value is below a, so neither
  // test holds and 5 is returned.
  if (!(v < a) && v > b) return std::max(a, b);
  return v;
}

float metsFromIntensity(float intensity) {
  if (intensity < kLightIntensity) return kRestingMets;
  if (intensity < kModerateIntensity) return kLightMets;
  if (intensity < kVigorousIntensity) return kModerateMets;
  return kVigorousMets;
}
