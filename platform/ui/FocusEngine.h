// plat::ui::FocusEngine: which view of a window has the remote's focus, and
// how presses move it.
//
// The rule of a move (the one rule of the toolkit): from the focused view's
// frame F (window points), the candidates are the focusable views and
// enabled focus guides of the focus scope whose frames lie wholly beyond
// F's edge in the press's direction (for Right: the candidate's left edge
// at or right of F's right edge). The nearest by edge distance wins (for
// Right: its left edge minus F's right edge); on a tie, the smaller offset
// between the centres across the direction (for Right: |midY - F.midY|);
// then the earlier in tree order (depth first, subviews in order). A guide
// that wins hands focus to its preferred environments' view; none focusable,
// the move does not happen.
//
// Focusable: canBecomeFocused(), in the window, with the view and all its
// superviews shown (not hidden, alpha above 0.01) and taking interaction.
// The focus scope is the view of the window's top controller (the last
// presented), or the whole window without a root controller.
//
// An environment's preferred view: the environment itself when it is a
// focusable view, else the first of its preferredFocusEnvironments() that
// yields one, else (for a view) the first of its subviews that yields one,
// in tree order. A controller prefers its view, or the view that had focus
// when it last lost it (remembered focus), while that view is focusable.
//
// An update (setNeedsFocusUpdate, and the window's screen at each frame)
// moves focus to the preferred view of the scope when the focused view is
// gone, unfocusable or outside the scope, or when an environment holding
// the focused view asked. Each move builds a context (previous and next
// view, the heading), asks shouldUpdateFocus of every environment the move
// leaves or enters (each view and controller up from the previous and the
// next view, once each: any false refuses it), then sets focus and tells
// didUpdateFocus to the same environments, first from the previous view's
// side, with one coordinator whose animations then run together. Main thread.
//
//   window->focusEngine().move(Direction::kRight);
//   ViewRef focused = window->focusEngine().focusedView();
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Press.h"

namespace plat::ui {

class Responder;
class View;
class Window;
class FocusUpdateContext;

class FocusEngine {
 public:
  explicit FocusEngine(Window& window);

  std::shared_ptr<View> focusedView() const { return focused_.lock(); }
  // Asks for an update at the next updateFocusIfNeeded (an environment
  // holding the focused view, or nullptr for the window: focus is chosen
  // again from the scope's preferred view). Without a request, an update
  // happens only when the focused view is gone, unfocusable or outside the
  // scope (or none is focused and one could be); needsFocusUpdate() says
  // whether the next update would move focus.
  void setNeedsFocusUpdate(Responder* environment = nullptr);
  bool needsFocusUpdate() const;
  void updateFocusIfNeeded();

  // One move in the direction by the rule above; true when focus moved.
  // Without a focused view it takes the scope's preferred one.
  bool move(Direction direction);

  // The environment's preferred focusable view, or nullptr.
  static std::shared_ptr<View> preferredFocusedView(const std::shared_ptr<Responder>& environment);
  static bool isFocusable(const View& view);
  // The view a move would reach, by the rule (nullptr for none).
  std::shared_ptr<View> nextInDirection(Direction direction) const;

 private:
  std::shared_ptr<View> scope() const;
  std::shared_ptr<Responder> scopeEnvironment() const;
  bool focus(const std::shared_ptr<View>& next, const FocusUpdateContext& context);

  Window& window_;
  std::weak_ptr<View> focused_;
  bool forced_ = false;
};

}  // namespace plat::ui
