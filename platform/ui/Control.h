// plat::ui::Control: a view with control states (highlighted, selected,
// enabled) and actions sent to targets for control events.
//
// A target is an owner token (the object that registered, compared by
// address only, never called through) with an action name and its handler;
// the same target and action registered twice for an event is kept once.
// sendActions() calls the handlers of the event in registration order.
//
// Touches: one that begins on an enabled control is tracked while
// beginTracking() and then continueTracking() answer true (highlighted
// while inside); on its end, endTracking() runs, then touch-up-inside (with
// the primary action) or touch-up-outside is sent. A focused, enabled
// control takes the Select press as its primary action (with
// touch-up-inside, as a tap would send).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace plat::ui {

namespace controlstate {
inline constexpr unsigned kNormal = 0;
inline constexpr unsigned kHighlighted = 1 << 0;
inline constexpr unsigned kDisabled = 1 << 1;
inline constexpr unsigned kSelected = 1 << 2;
inline constexpr unsigned kFocused = 1 << 3;
}  // namespace controlstate

namespace controlevent {
inline constexpr unsigned kTouchDown = 1 << 0;
inline constexpr unsigned kTouchUpInside = 1 << 6;
inline constexpr unsigned kTouchUpOutside = 1 << 7;
inline constexpr unsigned kValueChanged = 1 << 12;
inline constexpr unsigned kEditingDidBegin = 1 << 16;
inline constexpr unsigned kEditingChanged = 1 << 17;
inline constexpr unsigned kEditingDidEnd = 1 << 18;
inline constexpr unsigned kPrimaryActionTriggered = 1 << 13;
inline constexpr unsigned kAllEvents = 0xFFFFFFFF;
}  // namespace controlevent

class Control : public View {
  PLAT_UI_CLASS(Control)
 public:
  using Action = std::function<void(Control& sender)>;

  explicit Control(image::Rect frame = {});

  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  unsigned state() const;

  void addTarget(const void* target, const std::string& action, Action handler, unsigned events);
  // Removes the target's action (an empty action: all of its actions) for the events.
  void removeTarget(const void* target, const std::string& action, unsigned events);
  // The actions registered for any of the events.
  std::vector<std::string> actionsForTarget(const void* target, unsigned events) const;
  void sendActions(unsigned events);

  uint64_t builtinAccessibilityTraits() override;

  // Tracking, in the order a touch gives them; the default tracks any touch.
  virtual bool beginTracking(const Touch& touch);
  virtual bool continueTracking(const Touch& touch);
  virtual void endTracking(const Touch& touch);
  virtual void cancelTracking(const Touch& touch);
  bool isTracking() const { return tracking_; }

  bool canBecomeFocused() const override { return enabled_; }
  bool pressEnded(const Press& press) override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;
  void touchesBegan(const Touch& touch) override;
  void touchesMoved(const Touch& touch) override;
  void touchesEnded(const Touch& touch) override;
  void touchesCancelled(const Touch& touch) override;

 protected:
  // After a state change (subclasses refresh their look).
  virtual void stateChanged() {}

 private:
  struct Entry {
    const void* target;
    std::string action;
    Action handler;
    unsigned events;
  };
  std::vector<Entry> targets_;
  bool highlighted_ = false, selected_ = false, enabled_ = true;
  bool tracking_ = false;
};

}  // namespace plat::ui
