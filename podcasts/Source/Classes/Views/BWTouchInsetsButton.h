// BWTouchInsetsButton: a button whose touch area is its bounds inset by
// touchInsets; negative insets reach beyond the bounds.
#pragma once

#include "platform/ui/Button.h"

class BWTouchInsetsButton : public plat::ui::Button {
  PLAT_UI_CLASS(BWTouchInsetsButton)
 public:
  using plat::ui::Button::Button;

  const plat::ui::EdgeInsets& touchInsets() const { return touchInsets_; }
  void setTouchInsets(const plat::ui::EdgeInsets& insets) { touchInsets_ = insets; }
  bool pointInside(plat::image::Point point) const override;

 private:
  plat::ui::EdgeInsets touchInsets_;
};
