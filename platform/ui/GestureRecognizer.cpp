/*
 * Holds what recognizers share: touch keeps a touch's first and latest samples, and setState
 * passes changes on to the action.
 */
#include "platform/ui/GestureRecognizer.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace plat::ui {

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) {}
GestureRecognizer::~GestureRecognizer() = default;

image::Point GestureRecognizer::locationIn(const View& view) const { return last_.locationIn(view); }

bool GestureRecognizer::allows(Press::Type type) const {
  return std::find(pressTypes_.begin(), pressTypes_.end(), type) != pressTypes_.end();
}

void GestureRecognizer::touch(const Touch& t) {
  if (t.phase == Touch::Phase::kBegan) {
    first_ = t;
    state_ = State::kPossible;
  }
  last_ = t;
}

void GestureRecognizer::setState(State state) {
  // Stored before the action runs, because the action reads it through state(). Moves to kPossible
  // and kFailed are stored without a report.
  state_ = state;
  if (action_ && state != State::kPossible && state != State::kFailed) action_(*this);
}

}  // namespace plat::ui
