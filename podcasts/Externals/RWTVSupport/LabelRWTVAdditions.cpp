/*
 * Sets a title's depth above its artwork and its shadow according to its visibility.
 */
#include "podcasts/Externals/RWTVSupport/LabelRWTVAdditions.h"

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

void LabelRWTVAdditions::rw_updateLayersForLabel(plat::ui::Label& label, const plat::ui::ImageView& imageView) {
  const double z = imageView.layer()->model().zPosition + 1;
  // The depth is only ever raised, so a label already further in front keeps its place.
  if (label.layer()->model().zPosition < z) label.layer()->setZPosition(z);
  rw_updateLabelShadow(label, false);
}

void LabelRWTVAdditions::rw_updateLabelShadow(plat::ui::Label& label, bool alwaysDisplaysLabel) {
  // A hidden label gets opacity 0, while the shadow's other values are set regardless.
  const bool shown = alwaysDisplaysLabel || !label.isHidden();
  label.layer()->setShadow(plat::image::Color{0, 0, 0, 1}, shown ? kShadowOpacity : 0, {0, kShadowOffsetY},
                           kShadowRadius);
}
