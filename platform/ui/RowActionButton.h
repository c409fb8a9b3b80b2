// plat::ui::RowActionButton: the button of a row action: a title on a
// filled background, with the action's style and background effect kept.
#pragma once

#include <string>

#include "platform/ui/Button.h"

namespace plat::ui {

class RowActionButton : public Button {
  PLAT_UI_CLASS(RowActionButton)
 public:
  explicit RowActionButton(int style = 0);
  int style() const { return style_; }
  const std::string& backgroundEffect() const { return effect_; }
  void setBackgroundEffect(std::string effect) { effect_ = std::move(effect); }
  void describe(Value::Dict& out) const override;

 private:
  int style_;
  std::string effect_;
};

}  // namespace plat::ui
