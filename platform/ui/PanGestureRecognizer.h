// plat::ui::PanGestureRecognizer: a touch that moves more than kSlop points
// begins a pan; each further move changes it, its end ends it.
// translation() is the touch's movement since it began, in window points.
#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace plat::ui {

class PanGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kSlop = 10;
  using GestureRecognizer::GestureRecognizer;
  void touch(const Touch& touch) override;
  image::Point translation() const { return {last_.location.x - first_.location.x, last_.location.y - first_.location.y}; }
};

}  // namespace plat::ui
