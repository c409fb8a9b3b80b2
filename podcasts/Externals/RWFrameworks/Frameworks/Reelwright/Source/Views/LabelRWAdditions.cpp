/*
 * Gives the label its width first and lets sizeToFit find the height, since the wrapped text is
 * measured at that width.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/LabelRWAdditions.h"

void LabelRWAdditions::sizeToFitWidth(plat::ui::Label& label, double width) {
  const plat::image::Point origin = label.frame().origin;
  label.setFrame(plat::image::makeRect(origin.x, origin.y, width, 0));
  label.setLineBreakMode(plat::ui::LineBreakMode::kWordWrap);
  label.setNumberOfLines(0);
  label.sizeToFit();
}
