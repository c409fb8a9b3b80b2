/*
 * Highlight and selection changes meet in one method, which stores both flags on the base button
 * and then derives alpha and filter from them.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWKnockoutButton.h"

#include <cmath>

#include "platform/ui/ViewAnimation.h"

PLAT_UI_REGISTER_CLASS(RWKnockoutButton, "Button");

std::shared_ptr<RWKnockoutButton> RWKnockoutButton::easyTouchButtonWithType(int64_t type) {
  auto button = std::make_shared<RWKnockoutButton>();
  button->mediaType_ = type;
  button->charge_ = 0;
  return button;
}

void RWKnockoutButton::setBackdropOverlayBlendMode(int mode) {
  blendMode_ = mode;
  // A mode other than 1 clears the filter.
  layer()->setCompositingFilter(mode == 1 ? "plusDarker" : "");
}

void RWKnockoutButton::setHighlighted(bool highlighted) { _updateSelectedHighlighted(isSelected(), highlighted); }
void RWKnockoutButton::setSelected(bool selected) { _updateSelectedHighlighted(selected, isHighlighted()); }

void RWKnockoutButton::_updateSelectedHighlighted(bool selected, bool highlighted) {
  // The base setters are named explicitly, since the overrides would call back into this method
  // without end.
  Button::setHighlighted(highlighted);
  Button::setSelected(selected);
  _updateForStateChangeAnimated(true);
}

void RWKnockoutButton::_updateForStateChangeAnimated(bool animated) {
  const bool asSelected = _drawingAsSelected();
  const double target = asSelected ? 1.0 : 0.4;
  const bool knockedOut = layer()->model().compositingFilter == "plusDarker";
  // Both filter and alpha must match to skip: an unselected button with alpha 1 and no filter goes
  // on to 0.4, and a second call then returns here.
  if (knockedOut == !asSelected && std::fabs(alpha() - target) < 1.1920928955078125e-07) return;
  const double duration = !animated || isHidden() ? 0 : (asSelected ? 0.25 : 0.5);
  setNeedsDisplay();
  plat::ui::ViewAnimation::animate(duration, 0, 0x50006, [this, target, asSelected] {
    setAlpha(target);
    setBackdropOverlayBlendMode(asSelected ? 0 : 1);
  });
}

void RWKnockoutButton::didMoveToSuperview() {
  Button::didMoveToSuperview();
  _updateForStateChangeAnimated(false);
}
