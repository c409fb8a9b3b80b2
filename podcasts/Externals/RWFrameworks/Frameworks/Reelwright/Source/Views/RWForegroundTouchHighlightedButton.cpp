/*
 * Keeps an indicator image view on top of a button and shows it through its alpha alone. The
 * constructor adds it at alpha 0, layoutSubviews keeps it in front and centred, and setHighlighted
 * turns it on or fades it out.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWForegroundTouchHighlightedButton.h"

#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

using namespace plat::ui;

PLAT_UI_REGISTER_CLASS(RWForegroundTouchHighlightedButton, "Button");

RWForegroundTouchHighlightedButton::RWForegroundTouchHighlightedButton(plat::image::Rect frame) : Button(frame) {
  commonInit();
}

void RWForegroundTouchHighlightedButton::commonInit() {
  foreground_ = std::make_shared<ImageView>(ImageRWAdditions::uncachedImageNamed("RWButtonPressedIndicator"),
                                            "RWButtonPressedIndicator");
  // Lets touches through to the button beneath.
  foreground_->setUserInteractionEnabled(false);
  foreground_->setOpaque(false);
  foreground_->setAlpha(0);
  addSubview(foreground_);
}

void RWForegroundTouchHighlightedButton::layoutSubviews() {
  Button::layoutSubviews();
  // After the base's pass, so that nothing it adds covers the indicator.
  bringSubviewToFront(foreground_);
  plat::image::Rect rect = contentRectForBounds(bounds());
  if (imageForState(controlstate::kHighlighted)) rect = imageRectForContentRect(rect);
  // Moves the centre only; the size stays that of the indicator image.
  foreground_->setCenter({rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2});
}

void RWForegroundTouchHighlightedButton::setHighlighted(bool highlighted) {
  Button::setHighlighted(highlighted);
  if (highlighted)
    foreground_->setAlpha(1);
  else
    ViewAnimation::animate(0.25, [this] { foreground_->setAlpha(0); });
}
