// Label additions of RWTVSupport: the soft shadow under the white titles of
// the TV tiles, which keeps them legible over any background, and their
// place above a growing artwork. A label shows its shadow while it is
// visible (or always, when asked); a hidden label keeps none, so a fading
// title leaves no dark smudge behind. Main thread.
#pragma once

namespace plat::ui {
class ImageView;
class Label;
}  // namespace plat::ui

class LabelRWTVAdditions {
 public:
  static constexpr double kShadowOpacity = 0.5;
  static constexpr double kShadowRadius = 4;
  static constexpr double kShadowOffsetY = 2;

  // Puts the label's layer in front of the image view's (the artwork grows
  // over its neighbours while focused, never over its title) and sets the
  // label's shadow as it is now.
  static void rw_updateLayersForLabel(plat::ui::Label& label, const plat::ui::ImageView& imageView);
  // A shadow while the label is shown, or whatever its state when `alwaysDisplaysLabel`.
  static void rw_updateLabelShadow(plat::ui::Label& label, bool alwaysDisplaysLabel);
};
