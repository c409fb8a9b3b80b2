/*
 * Maps a time fraction to progress by finding the curve parameter whose x is that time and
 * returning y there; names resolve to preset curves.
 */
#include "platform/ui/TimingFunction.h"

#include <cmath>

namespace plat::ui {

TimingFunction TimingFunction::named(const std::string& name) {
  if (name == "easeIn") return easeIn();
  if (name == "easeOut") return easeOut();
  if (name == "easeInEaseOut") return easeInEaseOut();
  if (name == "default") return defaultCurve();
  return linear();
}

double TimingFunction::evaluate(double t) const {
  // Written as a negation so that NaN also gives 0.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  if (isLinear()) return t;
  auto bez = [](double p1, double p2, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // x(s) is monotonic for control x in [0, 1]: bisection finds s for t exactly enough.
  double lo = 0, hi = 1, s = t;
  // Sixty halvings narrow the interval to about the precision of a double.
  for (int i = 0; i < 60; ++i) {
    s = (lo + hi) / 2;
    if (bez(x1_, x2_, s) < t)
      lo = s;
    else
      hi = s;
  }
  return bez(y1_, y2_, s);
}

}  // namespace plat::ui
