/*
 * Shows the added state as a check mark and covers the cell while it is disabled. The cover view
 * exists only during that time, and its presence is the state that setEnabled() and
 * layoutSubviews() go by.
 */
#include "podcasts/Source/Classes/Views/BWPodcastPlaylistCell.h"

PLAT_UI_REGISTER_CLASS(BWPodcastPlaylistCell, "BWPodcastTableViewCell");

BWPodcastPlaylistCell::BWPodcastPlaylistCell(plat::ui::TableViewCellStyle style, std::string reuseIdentifier)
    : BWPodcastTableViewCell(style, std::move(reuseIdentifier)) {
  setClipsToBounds(true);
}

void BWPodcastPlaylistCell::setAdded(bool added) {
  added_ = added;
  setAccessoryType(added ? plat::ui::TableViewCellAccessory::kCheckmark : plat::ui::TableViewCellAccessory::kNone);
}

void BWPodcastPlaylistCell::setEnabled(bool enabled) {
  if (enabled) {
    if (disabledView_) disabledView_->removeFromSuperview();
    disabledView_.reset();
  } else if (!disabledView_) {
    // Made only when there is none, so disabling twice does not stack two half-white covers.
    disabledView_ = View::make<View>(bounds());
    disabledView_->setBackgroundColor(plat::image::Color{1, 1, 1, 0.5});
    addSubview(disabledView_);
    setNeedsLayout();
  }
  setUserInteractionEnabled(enabled);
}

void BWPodcastPlaylistCell::layoutSubviews() {
  BWPodcastTableViewCell::layoutSubviews();
  if (!disabledView_) return;
  // Repeated on each layout, so subviews added later do not lie above the cover.
  bringSubviewToFront(disabledView_);
  disabledView_->setFrame(bounds());
}

void BWPodcastPlaylistCell::prepareForReuse() {
  BWPodcastTableViewCell::prepareForReuse();
  setAdded(false);
  setEnabled(true);
}
