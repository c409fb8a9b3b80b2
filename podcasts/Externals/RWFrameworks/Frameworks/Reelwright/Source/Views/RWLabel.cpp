/*
 * Shifts the text by moving the cairo origin around the base drawing.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWLabel.h"

#include <cairo.h>

PLAT_UI_REGISTER_CLASS(RWLabel, "Label");

void RWLabel::drawTextInRect(cairo_t* cr, const plat::image::Rect& rect) {
  cairo_save(cr);
  cairo_translate(cr, offset_.horizontal, offset_.vertical);
  Label::drawTextInRect(cr, rect);
  cairo_restore(cr);
}

plat::image::Size RWLabel::sizeThatFits(plat::image::Size size) const {
  const plat::image::Size fits = Label::sizeThatFits(size);
  // Offset {3, 2} turns a fit of 50 by 20 into 56 by 24.
  return {fits.width + 2 * offset_.horizontal, fits.height + 2 * offset_.vertical};
}
