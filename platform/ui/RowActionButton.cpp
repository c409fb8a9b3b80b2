/*
 * Gives the button a white title and adds its style, and any background effect, to what Button
 * describes of itself.
 */
#include "platform/ui/RowActionButton.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(RowActionButton, "Button");

RowActionButton::RowActionButton(int style) : style_(style) { setTitleColor({1, 1, 1, 1}, controlstate::kNormal); }

void RowActionButton::describe(Value::Dict& out) const {
  Button::describe(out);
  out["style"] = Value::int64(style_);
  if (!effect_.empty()) out["backgroundEffect"] = Value::string(effect_);
}

}  // namespace plat::ui
