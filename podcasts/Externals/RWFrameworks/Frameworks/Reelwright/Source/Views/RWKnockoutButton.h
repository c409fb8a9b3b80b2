// RWKnockoutButton: a media-control button drawn knocked out of its backdrop
// (alpha 0.4, composited with the plus-darker filter) while it is not drawn
// as selected, and normally (alpha 1) while it is; drawing as selected is
// selected XOR highlighted. The look runs after every highlight or selection
// change (it is idempotent), so a selection change shows at once; it
// animates over 0.25 s towards selected, 0.5 s away, at once when hidden or
// when moved into a superview.
//
// The media player framework's button is the toolkit's button here: its
// easy-touch factory makes a button of the type, and its charge is stored.
#pragma once

#include <memory>

#include "platform/ui/Button.h"

class RWKnockoutButton : public plat::ui::Button {
 public:
  RWKnockoutButton() = default;
  const char* className() const override { return "RWKnockoutButton"; }

  static std::shared_ptr<RWKnockoutButton> easyTouchButtonWithType(int64_t type);
  double charge() const { return charge_; }
  void setCharge(double charge) { charge_ = charge; }
  int64_t mediaButtonType() const { return mediaType_; }
  // The backdrop-overlay drawing: 0 normal, 1 knocked out (plus darker).
  int backdropOverlayBlendMode() const { return blendMode_; }
  void setBackdropOverlayBlendMode(int mode);

  void setHighlighted(bool highlighted) override;
  void setSelected(bool selected) override;
  void _updateSelectedHighlighted(bool selected, bool highlighted);
  bool _drawingAsSelected() const { return isSelected() != isHighlighted(); }
  void _updateForStateChangeAnimated(bool animated);
  void didMoveToSuperview() override;

 private:
  double charge_ = 1;
  int64_t mediaType_ = 0;
  int blendMode_ = 0;
};
