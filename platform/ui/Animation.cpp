/*
 * Turns a clock time into an animation's value in three steps: the time becomes a fraction of the
 * active span, the timing curve bends it, and the result picks two neighbouring values to mix. The
 * completion is kept apart from this: evaluating never fires it, so the owner has to call
 * complete().
 */
#include "platform/ui/Animation.h"

#include <algorithm>

namespace plat::ui {

std::shared_ptr<Animation> Animation::basic(std::string keyPath, Value from, Value to, double duration) {
  auto a = std::make_shared<Animation>();
  a->keyPath = std::move(keyPath);
  a->values = {std::move(from), std::move(to)};
  a->duration = duration;
  return a;
}

std::shared_ptr<Animation> Animation::keyframe(std::string keyPath, std::vector<Value> values,
                                               std::vector<double> keyTimes, double duration) {
  auto a = std::make_shared<Animation>();
  a->keyPath = std::move(keyPath);
  a->values = std::move(values);
  a->keyTimes = std::move(keyTimes);
  a->duration = duration;
  return a;
}

bool Animation::valueAt(double now, Value& out) const {
  if (values.empty()) return false;
  double fraction;
  if (now < beginTime) {
    if (fillMode != FillMode::kBackwards && fillMode != FillMode::kBoth) return false;
    fraction = 0;
  } else if (duration <= 0 || now >= endTime()) {
    if (fillMode != FillMode::kForwards && fillMode != FillMode::kBoth) return false;
    fraction = 1;
  } else {
    fraction = (now - beginTime) / duration;
  }
  const double p = timing.evaluate(fraction);
  const size_t n = values.size();
  if (n == 1) {
    out = values[0];
    return true;
  }
  // Key times given for every value are used; otherwise the values are evenly spaced.
  auto timeOf = [&](size_t i) {
    return keyTimes.size() == n ? keyTimes[i] : double(i) / double(n - 1);
  };
  // Stops at the last pair at the latest, so seg + 1 is a valid index. With key times 0, 0.8, 1
  // and p = 0.9, seg becomes 1 and local is 0.1 / 0.2 = 0.5.
  size_t seg = 0;
  while (seg + 2 < n && p > timeOf(seg + 1)) ++seg;
  const double t0 = timeOf(seg), t1 = timeOf(seg + 1);
  // Two equal key times would divide by zero; taking 1 jumps to the later value.
  double local = t1 > t0 ? (p - t0) / (t1 - t0) : 1;
  local = std::clamp(local, 0.0, 1.0);
  const Value& a = values[seg];
  const Value& b = values[seg + 1];
  out.resize(std::min(a.size(), b.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = a[i] + (b[i] - a[i]) * local;
  return true;
}

void Animation::complete(bool finished) {
  if (completed_) return;
  completed_ = true;
  // The callback is moved out and the flag set before the call, so a completion that calls
  // complete() again does nothing.
  auto done = std::move(completion);
  completion = nullptr;
  if (done) done(finished);
}

}  // namespace plat::ui
