// plat::ui::SwipeGestureRecognizer: a touch that ends at least kMinimumDistance
// points from where it began, mostly along one of its allowed directions
// (Right unless set), recognized at its end; direction() names it.
#pragma once

#include <vector>

#include "platform/ui/GestureRecognizer.h"

namespace plat::ui {

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kMinimumDistance = 50;
  using GestureRecognizer::GestureRecognizer;
  void setDirections(std::vector<Direction> directions) { directions_ = std::move(directions); }
  Direction direction() const { return direction_; }
  void touch(const Touch& touch) override;

 private:
  std::vector<Direction> directions_{Direction::kRight};
  Direction direction_ = Direction::kRight;
};

}  // namespace plat::ui
