#include "platform/ui/Control.h"

#include <algorithm>

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(Control, "View");

Control::Control(image::Rect frame) : View(frame) {}

void Control::setHighlighted(bool h) {
  if (h == highlighted_) return;
  highlighted_ = h;
  stateChanged();
}

void Control::setSelected(bool s) {
  if (s == selected_) return;
  selected_ = s;
  stateChanged();
}

void Control::setEnabled(bool e) {
  if (e == enabled_) return;
  enabled_ = e;
  stateChanged();
}

unsigned Control::state() const {
  unsigned s = controlstate::kNormal;
  if (highlighted_) s |= controlstate::kHighlighted;
  if (!enabled_) s |= controlstate::kDisabled;
  if (selected_) s |= controlstate::kSelected;
  return s;
}

void Control::addTarget(const void* target, const std::string& action, Action handler, unsigned events) {
  for (auto& e : targets_)
    if (e.target == target && e.action == action) {
      e.events |= events;
      return;
    }
  targets_.push_back({target, action, std::move(handler), events});
}

void Control::removeTarget(const void* target, const std::string& action, unsigned events) {
  for (auto& e : targets_)
    if (e.target == target && (action.empty() || e.action == action)) e.events &= ~events;
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Entry& e) { return e.events == 0; }),
                 targets_.end());
}

std::vector<std::string> Control::actionsForTarget(const void* target, unsigned events) const {
  std::vector<std::string> out;
  for (const auto& e : targets_)
    if (e.target == target && (e.events & events)) out.push_back(e.action);
  return out;
}

void Control::sendActions(unsigned events) {
  std::vector<Action> due;
  for (const auto& e : targets_)
    if ((e.events & events) && e.handler) due.push_back(e.handler);
  ViewRef keep = self();
  for (auto& a : due) a(*this);
}

uint64_t Control::builtinAccessibilityTraits() {
  uint64_t t = axTraits_.value_or(traits::kNone);
  if (!axTraits_) {
    if (!enabled_) t |= traits::kNotEnabled;
    if (selected_) t |= traits::kSelected;
  }
  return t;
}

}  // namespace plat::ui
