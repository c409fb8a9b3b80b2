/*
 * Turns a finished long press or touch into kBegan and kEnded, set back to back within one call.
 */
#include "platform/ui/LongPressGestureRecognizer.h"

#include <cmath>

namespace plat::ui {

bool LongPressGestureRecognizer::press(const Press& p) {
  if (!p.longPress || !allows(p.type)) return false;
  setState(State::kBegan);
  setState(State::kEnded);
  return true;
}

void LongPressGestureRecognizer::touch(const Touch& t) {
  GestureRecognizer::touch(t);
  if (t.phase != Touch::Phase::kEnded) return;
  const double moved = std::hypot(t.location.x - first_.location.x, t.location.y - first_.location.y);
  // Moving exactly kSlop points or holding for exactly kMinimumSeconds still counts.
  if (moved > kSlop || t.timestamp - first_.timestamp < kMinimumSeconds) return setState(State::kFailed);
  setState(State::kBegan);
  setState(State::kEnded);
}

}  // namespace plat::ui
