/*
 * Keeps the full-size background of four states and hands the base button copies fitted to the
 * present width. A new image, a change of the side caps or a change of width leads to a new
 * fitting, and each one starts from the kept image, so repeated resizing does not wear it down.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWCroppedBackgroundButton.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ImageRWAdditions.h"

using namespace plat::ui;

PLAT_UI_REGISTER_CLASS(RWCroppedBackgroundButton, "Button");

RWCroppedBackgroundButton::RWCroppedBackgroundButton(plat::image::Rect frame) : Button(frame) { sharedInit(); }

void RWCroppedBackgroundButton::sharedInit() {
  // Must come first: the lambda below compares the other states with it.
  normalImage_ = backgroundImageForState(controlstate::kNormal);
  // The toolkit answers the normal image for a state without its own.
  auto own = [this](unsigned state) {
    plat::image::ImageRef image = backgroundImageForState(state);
    return image == normalImage_ ? nullptr : image;
  };
  highlightedImage_ = own(controlstate::kHighlighted);
  disabledImage_ = own(controlstate::kDisabled);
  selectedImage_ = own(controlstate::kSelected);
  resizeImages();
}

void RWCroppedBackgroundButton::setBackgroundImage(plat::image::ImageRef image, unsigned state, std::string name) {
  // The full-size image is recorded before the fitted copy goes to the base. A state outside these
  // four is fitted once here but not kept, so later width changes leave it as it is.
  switch (state) {
    case controlstate::kNormal: normalImage_ = image; break;
    case controlstate::kHighlighted: highlightedImage_ = image; break;
    case controlstate::kDisabled: disabledImage_ = image; break;
    case controlstate::kSelected: selectedImage_ = image; break;
    default: break;
  }
  Button::setBackgroundImage(imageForSelfWidth(image), state, std::move(name));
}

void RWCroppedBackgroundButton::setCapInsets(EdgeInsets insets) {
  // Fitting uses the left and right caps alone, so insets that differ just in top or bottom are
  // dropped.
  if (insets.left == capInsets_.left && insets.right == capInsets_.right) return;
  capInsets_ = insets;
  resizeImages();
}

void RWCroppedBackgroundButton::setBounds(const plat::image::Rect& b) {
  // The width is compared around the base call, so a move or a new height costs no fitting.
  const double before = bounds().size.width;
  Button::setBounds(b);
  if (bounds().size.width != before) resizeImages();
}

void RWCroppedBackgroundButton::setFrame(const plat::image::Rect& f) {
  const double before = bounds().size.width;
  Button::setFrame(f);
  if (bounds().size.width != before) resizeImages();
}

void RWCroppedBackgroundButton::resizeImages() {
  // Without a side cap there is nothing to keep, and without a width nothing to fit to.
  if ((capInsets_.left == 0 && capInsets_.right == 0) || bounds().size.width == 0) return;
  const std::pair<const plat::image::ImageRef*, unsigned> states[] = {
      {&normalImage_, controlstate::kNormal}, {&highlightedImage_, controlstate::kHighlighted},
      {&disabledImage_, controlstate::kDisabled}, {&selectedImage_, controlstate::kSelected}};
  // The fitted copies go to the base class method; the override here would record them in place of
  // the full-size images.
  for (const auto& [image, state] : states)
    if (*image) Button::setBackgroundImage(imageForSelfWidth(*image), state);
}

// Widths are cut to whole points: a button 30.7 wide gets an image 30 wide.
plat::image::ImageRef RWCroppedBackgroundButton::imageForSelfWidth(const plat::image::ImageRef& image) const {
  return ImageRWAdditions::imageWithWidthLeftCapWidthRightCapWidth(image, int(bounds().size.width),
                                                                   int(capInsets_.left), int(capInsets_.right));
}
