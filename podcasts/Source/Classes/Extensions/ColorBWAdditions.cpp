/*
 * Composes two colours whose components are not premultiplied by alpha.
 */
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

plat::image::Color ColorBWAdditions::blend(const Color& base, const Color& over) {
  const double a = over.alpha + base.alpha * (1 - over.alpha);
  // Two fully transparent colours would otherwise divide by zero in mix.
  if (a <= 0) return {0, 0, 0, 0};
  // Black at 0.1 over opaque white gives (0 + 1 * 1 * 0.9) / 1 = 0.9.
  auto mix = [&](double o, double b) { return (o * over.alpha + b * base.alpha * (1 - over.alpha)) / a; };
  return {mix(over.red, base.red), mix(over.green, base.green), mix(over.blue, base.blue), a};
}
