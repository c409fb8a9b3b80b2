/*
 * Shows one of two checkbox images on a button that fills the view. The button is only a picture
 * here: the added and enabled states are kept in the view and passed on to it, and its size is the
 * view's size.
 */
#include "podcasts/Source/Classes/Views/BWAddPodcastCellAccessoryView.h"

#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWAddPodcastCellAccessoryView, "BWPodcastCellAccessoryView");

BWAddPodcastCellAccessoryView::BWAddPodcastCellAccessoryView(plat::image::Rect frame)
    : BWPodcastCellAccessoryView(frame) {
  button_ = plat::ui::Button::buttonWithType(plat::ui::Button::kCustom);
  // The toolkit's custom button dims its image when disabled and shows no
  // glow; the same image for every state keeps it unchanged while highlighted.
  button_->setImage(ImageBWAdditions::multiUncheckIcon(), plat::ui::controlstate::kNormal,
                    "SelectControlMultiNotCheckedImage");
  // Touches pass the button by, so a tap on the mark counts as a tap on the row.
  button_->setUserInteractionEnabled(false);
  addSubview(button_);
}

void BWAddPodcastCellAccessoryView::setAdded(bool added) {
  // Setting the same state again leaves the image alone. The unchecked image from the constructor
  // matches the initial false.
  if (added == added_) return;
  added_ = added;
  button_->setImage(added ? ImageBWAdditions::multiCheckIcon() : ImageBWAdditions::multiUncheckIcon(),
                    plat::ui::controlstate::kNormal,
                    added ? "SelectControlMultiCheckedImage" : "SelectControlMultiNotCheckedImage");
}

void BWAddPodcastCellAccessoryView::setEnabled(bool enabled) {
  enabled_ = enabled;
  button_->setEnabled(enabled);
}

plat::image::Size BWAddPodcastCellAccessoryView::sizeThatFits(plat::image::Size size) const {
  // The button's own fitting size is the view's, so the image decides how much room is asked for.
  return button_->sizeThatFits(size);
}

void BWAddPodcastCellAccessoryView::layoutSubviews() { button_->setFrame(bounds()); }
