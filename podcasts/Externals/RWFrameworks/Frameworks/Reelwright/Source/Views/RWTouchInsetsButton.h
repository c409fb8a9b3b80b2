// RWTouchInsetsButton: a button whose touch area is its bounds changed by
// insets (negative insets enlarge it).
#pragma once

#include "platform/ui/Button.h"

class RWTouchInsetsButton : public plat::ui::Button {
 public:
  using Button::Button;
  const char* className() const override { return "RWTouchInsetsButton"; }

  const plat::ui::EdgeInsets& touchInsets() const { return touchInsets_; }
  void setTouchInsets(plat::ui::EdgeInsets insets) { touchInsets_ = insets; }
  bool pointInside(plat::image::Point point) const override;

 private:
  plat::ui::EdgeInsets touchInsets_;
};
