// plat::ui::Touch: one finger on the screen, for the screens and controls
// written for touch (the remote's surface sends presses, not touches).
#pragma once

#include "platform/image/Geometry.h"

namespace plat::ui {

class View;

struct Touch {
  enum class Phase { kBegan, kMoved, kEnded, kCancelled };
  Phase phase = Phase::kBegan;
  image::Point location;  // in window points
  double timestamp = 0;   // UIClock seconds

  image::Point locationIn(const View& view) const;
};

}  // namespace plat::ui
