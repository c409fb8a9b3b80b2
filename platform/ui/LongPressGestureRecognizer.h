// plat::ui::LongPressGestureRecognizer: a long press (held) of an allowed
// button, or a touch held kMinimumSeconds within kSlop points; it begins and
// ends at once when the press or touch ends (no timer runs while held).
#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace plat::ui {

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kSlop = 10;
  static constexpr double kMinimumSeconds = Press::kLongPressSeconds;
  using GestureRecognizer::GestureRecognizer;
  bool press(const Press& press) override;
  void touch(const Touch& touch) override;
};

}  // namespace plat::ui
