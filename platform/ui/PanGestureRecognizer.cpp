/*
 * Turns one touch's phases into the states of a pan.
 */
#include "platform/ui/PanGestureRecognizer.h"

#include <cmath>

namespace plat::ui {

void PanGestureRecognizer::touch(const Touch& t) {
  // The base goes first: translation() depends on the touch points it records. A move of (6, 8) is
  // exactly 10 and does not begin a pan; (6, 9) does.
  GestureRecognizer::touch(t);
  const bool panning = state() == State::kBegan || state() == State::kChanged;
  switch (t.phase) {
    case Touch::Phase::kBegan: break;
    case Touch::Phase::kMoved:
      if (panning)
        setState(State::kChanged);
      else if (state() == State::kPossible && std::hypot(translation().x, translation().y) > kSlop)
        setState(State::kBegan);
      break;
    case Touch::Phase::kEnded: setState(panning ? State::kEnded : State::kFailed); break;
    case Touch::Phase::kCancelled: setState(panning ? State::kCancelled : State::kFailed); break;
  }
}

}  // namespace plat::ui
