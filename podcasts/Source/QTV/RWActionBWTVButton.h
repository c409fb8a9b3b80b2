// RWActionBWTVButton: an action shown as a BWTVButton: its title as the
// caption, its icon as a template, a tap (touch-up-inside) running it; a
// click of the remote's Select on the focused button sends the button's
// touch-up-inside actions, so it acts as a tap would. Main thread.
#pragma once

#include <memory>

#include "podcasts/Externals/DERIDore/RWAction.h"
#include "podcasts/Source/QTV/BWTVButton.h"

namespace plat::ui {
class GestureRecognizer;
}

class RWActionBWTVButton {
 public:
  // The button holds the action.
  static std::shared_ptr<BWTVButton> tvButton(const std::shared_ptr<RWAction>& action);
  // The recognizer's view, when a control, sends its touch-up-inside actions.
  static void _selectButtonAction(plat::ui::GestureRecognizer& recognizer);
};
