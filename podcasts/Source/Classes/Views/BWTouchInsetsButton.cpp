/*
 * Hit-tests a button against its bounds moved in by the touch insets.
 */
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"

PLAT_UI_REGISTER_CLASS(BWTouchInsetsButton, "Button");

// With bounds 20 wide and left and right insets of -10, x from -10 up to but not including 30
// counts as inside.
bool BWTouchInsetsButton::pointInside(plat::image::Point p) const {
  const plat::image::Rect b = bounds();
  const double x = b.origin.x + touchInsets_.left, y = b.origin.y + touchInsets_.top;
  const double w = b.size.width - touchInsets_.left - touchInsets_.right;
  const double h = b.size.height - touchInsets_.top - touchInsets_.bottom;
  return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
}
