/*
 * Holds a shared search bar and pulls it into its content view when set and again at layout.
 */
#include "podcasts/Source/Classes/Views/BWSearchCollectionViewCell.h"

PLAT_UI_REGISTER_CLASS(BWSearchCollectionViewCell, "CollectionViewCell");

void BWSearchCollectionViewCell::setSearchBar(std::shared_ptr<plat::ui::SearchBar> bar) {
  // The same bar is not moved here, even if another view holds it by now; the next layout does
  // that.
  if (bar == searchBar_) return;
  if (bar) bar->removeFromSuperview();
  searchBar_ = std::move(bar);
  if (searchBar_) contentView()->addSubview(searchBar_);
  setNeedsLayout();
}

void BWSearchCollectionViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  if (!searchBar_) return;
  // A bar moved away in the meantime comes back.
  if (searchBar_->superview() != contentView().get()) contentView()->addSubview(searchBar_);
  const plat::image::Rect content = contentView()->bounds();
  const bool compact = traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact;
  // In 600 points of regular width the bar starts at (600 - 320) / 2 = 140.
  const double width = compact ? content.size.width : kRegularBarWidth;
  // Centred as a whole, unrounded.
  searchBar_->setFrame(plat::image::makeRect(content.origin.x + (content.size.width - width) / 2, content.origin.y,
                                             width, content.size.height));
}
