/*
 * Stacks a cover image and a blur over a tinted background, and fits both to the bounds again on
 * every layout pass.
 */
#include "podcasts/Source/QTV/BWTVBlurredBackgroundView.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVBlurredBackgroundView, "View");

BWTVBlurredBackgroundView::BWTVBlurredBackgroundView(plat::image::Rect frame) : View(frame) {
  // The application's tint, else the system's.
  setBackgroundColor(ColorBWAdditions::appTintColor().value_or(plat::ui::kDefaultTintColor));
  image_ = std::make_shared<plat::ui::ImageView>();
  auto cover = RWImage::imageNamed("defaultCoverImage");
  image_->setImage(cover ? cover->image() : nullptr, "defaultCoverImage");
  blur_ = std::make_shared<plat::ui::BackdropView>(kExtraLightBlurStyle);
  // The order matters: a later subview is drawn over an earlier one, so the blur needs the image
  // added before it.
  addSubview(image_);
  addSubview(blur_);
}

void BWTVBlurredBackgroundView::layoutSubviews() {
  const plat::image::Rect b = bounds();
  image_->setFrame(b);
  blur_->setFrame(b);
}
