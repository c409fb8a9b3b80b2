// plat::ui::TapGestureRecognizer: a short press of an allowed button, or a
// touch that ends within kSlop points of where it began in under
// kMaxSeconds.
#pragma once

#include "platform/ui/GestureRecognizer.h"

namespace plat::ui {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kSlop = 10;
  static constexpr double kMaxSeconds = Press::kLongPressSeconds;
  using GestureRecognizer::GestureRecognizer;
  bool press(const Press& press) override;
  void touch(const Touch& touch) override;
};

}  // namespace plat::ui
