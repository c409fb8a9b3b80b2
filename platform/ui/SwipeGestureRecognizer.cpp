/*
 * Classifies a touch when it ends, by its net displacement from first_, whatever path it took
 * between.
 */
#include "platform/ui/SwipeGestureRecognizer.h"

#include <algorithm>
#include <cmath>

namespace plat::ui {

void SwipeGestureRecognizer::touch(const Touch& t) {
  GestureRecognizer::touch(t);
  if (t.phase != Touch::Phase::kEnded) return;
  const double dx = t.location.x - first_.location.x, dy = t.location.y - first_.location.y;
  Direction d;
  double distance;
  // The longer axis decides and a tie counts as horizontal: dx 60 and dy -80 give kUp with
  // distance 80.
  if (std::abs(dx) >= std::abs(dy)) {
    d = dx >= 0 ? Direction::kRight : Direction::kLeft;
    distance = std::abs(dx);
  } else {
    d = dy >= 0 ? Direction::kDown : Direction::kUp;
    distance = std::abs(dy);
  }
  if (distance < kMinimumDistance || std::find(directions_.begin(), directions_.end(), d) == directions_.end())
    return setState(State::kFailed);
  direction_ = d;
  setState(State::kEnded);
}

}  // namespace plat::ui
