/*
 * Turns touches, presses and focus changes into control events and a set of state bits. A touch
 * runs from touchesBegan through moves to an end or a cancel, with tracking_ deciding whether the
 * later steps count, and sendActions hands the resulting events to the handlers held in targets_.
 */
#include "platform/ui/Control.h"

#include <algorithm>

#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/Press.h"
#include "platform/ui/Touch.h"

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
  if (isFocused()) s |= controlstate::kFocused;
  return s;
}

void Control::addTarget(const void* target, const std::string& action, Action handler, unsigned events) {
  for (auto& e : targets_)
    if (e.target == target && e.action == action) {
      // A known target and action pair gains the new events but keeps its first handler; the one
      // passed now is dropped.
      e.events |= events;
      return;
    }
  targets_.push_back({target, action, std::move(handler), events});
}

void Control::removeTarget(const void* target, const std::string& action, unsigned events) {
  for (auto& e : targets_)
    if (e.target == target && (action.empty() || e.action == action)) e.events &= ~events;
  // An entry goes once its last event bit is cleared, so removing some events leaves the handler
  // in place for the others.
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
  // Handlers are copied out first, so one that adds or removes targets doesn't disturb the loop;
  // one removed midway still runs this time.
  std::vector<Action> due;
  for (const auto& e : targets_)
    if ((e.events & events) && e.handler) due.push_back(e.handler);
  ViewRef keep = self();
  for (auto& a : due) a(*this);
}

bool Control::beginTracking(const Touch&) { return true; }
bool Control::continueTracking(const Touch&) { return true; }
void Control::endTracking(const Touch&) {}
void Control::cancelTracking(const Touch&) {}

void Control::touchesBegan(const Touch& touch) {
  if (!enabled_) return;
  ViewRef keep = self();
  tracking_ = beginTracking(touch);
  if (!tracking_) return;
  setHighlighted(true);
  sendActions(controlevent::kTouchDown);
}

void Control::touchesMoved(const Touch& touch) {
  if (!tracking_) return;
  ViewRef keep = self();
  tracking_ = continueTracking(touch);
  // When continueTracking answers false the highlight goes off, and later moves and the end return
  // early without sending anything.
  setHighlighted(tracking_ && pointInside(touch.locationIn(*this)));
}

void Control::touchesEnded(const Touch& touch) {
  if (!tracking_) return;
  ViewRef keep = self();
  tracking_ = false;
  const bool inside = pointInside(touch.locationIn(*this));
  endTracking(touch);
  setHighlighted(false);
  sendActions(inside ? controlevent::kTouchUpInside | controlevent::kPrimaryActionTriggered
                     : controlevent::kTouchUpOutside);
}

void Control::touchesCancelled(const Touch& touch) {
  if (!tracking_) return;
  ViewRef keep = self();
  tracking_ = false;
  cancelTracking(touch);
  setHighlighted(false);
}

bool Control::pressEnded(const Press& press) {
  if (press.type != Press::Type::kSelect || !enabled_) return false;
  sendActions(controlevent::kPrimaryActionTriggered | controlevent::kTouchUpInside);
  return true;
}

void Control::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator&) {
  // The focused bit is read from isFocused() and has no setter here, so gaining or losing focus
  // has to report the state change itself.
  if (context.previouslyFocusedView.get() == this || context.nextFocusedView.get() == this) stateChanged();
}

uint64_t Control::builtinAccessibilityTraits() {
  uint64_t t = axTraits_.value_or(traits::kNone);
  // Traits set explicitly are returned as they are; the disabled and selected bits are added only
  // when none were set.
  if (!axTraits_) {
    if (!enabled_) t |= traits::kNotEnabled;
    if (selected_) t |= traits::kSelected;
  }
  return t;
}

}  // namespace plat::ui
