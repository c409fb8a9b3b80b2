// plat::ui::GestureRecognizer: a gesture read from presses or touches on a
// view and its subviews, reported to an action as its state changes.
//
// The window offers each press first to the recognizers of the focused
// view and its superviews (innermost first; the first that takes it ends
// the press), and each touch to every recognizer of the touched view and
// its superviews alongside the view. Once a recognizer has begun or ended
// its gesture, the touched view's touch is cancelled and it gets no more of
// it. The action runs at began, changed, ended and cancelled. Main thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/image/Geometry.h"
#include "platform/ui/Press.h"
#include "platform/ui/Touch.h"

namespace plat::ui {

class View;

class GestureRecognizer {
 public:
  enum class State { kPossible, kBegan, kChanged, kEnded, kCancelled, kFailed };
  using Action = std::function<void(GestureRecognizer&)>;

  explicit GestureRecognizer(Action action);
  virtual ~GestureRecognizer();

  State state() const { return state_; }
  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // The presses it reads (tap and long press: Select unless set).
  const std::vector<Press::Type>& allowedPressTypes() const { return pressTypes_; }
  void setAllowedPressTypes(std::vector<Press::Type> types) { pressTypes_ = std::move(types); }
  // The touch's last point in the view's coordinates.
  image::Point locationIn(const View& view) const;

  // True when the press made its gesture (the press is then used up).
  virtual bool press(const Press&) { return false; }
  virtual void touch(const Touch& touch);

  // Set by View::addGestureRecognizer.
  void attach(View* view) { view_ = view; }

 protected:
  bool allows(Press::Type type) const;
  void setState(State state);
  Touch first_, last_;

 private:
  Action action_;
  View* view_ = nullptr;
  State state_ = State::kPossible;
  bool enabled_ = true;
  std::vector<Press::Type> pressTypes_{Press::Type::kSelect};
};

}  // namespace plat::ui
