/*
 * press() settles the gesture at once, while touch() waits for the end phase and then measures
 * distance and time from first_.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include <cmath>

namespace plat::ui {

bool TapGestureRecognizer::press(const Press& p) {
  if (p.longPress || !allows(p.type)) return false;
  setState(State::kEnded);
  return true;
}

void TapGestureRecognizer::touch(const Touch& t) {
  GestureRecognizer::touch(t);
  if (t.phase != Touch::Phase::kEnded) return;
  const double moved = std::hypot(t.location.x - first_.location.x, t.location.y - first_.location.y);
  // A move of exactly 10 points passes; a duration of exactly kMaxSeconds fails.
  setState(moved <= kSlop && t.timestamp - first_.timestamp < kMaxSeconds ? State::kEnded : State::kFailed);
}

}  // namespace plat::ui
