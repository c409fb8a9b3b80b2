// RWForegroundTouchHighlightedButton: a button that shows the pressed
// indicator ("RWButtonPressedIndicator") over itself while highlighted: at
// full alpha the moment it is highlighted, fading out over 0.25 s after;
// centred on the highlighted image when there is one, else on the content.
// The toolkit's own touch glow is never turned on.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

class RWForegroundTouchHighlightedButton : public plat::ui::Button {
 public:
  explicit RWForegroundTouchHighlightedButton(plat::image::Rect frame = {});
  const char* className() const override { return "RWForegroundTouchHighlightedButton"; }

  const std::shared_ptr<plat::ui::ImageView>& foregroundTouchImageView() const { return foreground_; }
  void layoutSubviews() override;
  void setShowsTouchWhenHighlighted(bool) override {}
  void setHighlighted(bool highlighted) override;

 private:
  void commonInit();
  std::shared_ptr<plat::ui::ImageView> foreground_;
};
