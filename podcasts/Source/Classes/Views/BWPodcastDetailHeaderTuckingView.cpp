/*
 * Wraps a search bar and a hairline in one view and acts as the bar's delegate, so editing events
 * come back here to show or hide the cancel button. Layout gives the bar the full bounds, and
 * measuring is left to the bar.
 */
#include "podcasts/Source/Classes/Views/BWPodcastDetailHeaderTuckingView.h"

#include "platform/device/Hardware.h"
#include "platform/ui/TextField.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWPodcastDetailHeaderTuckingView, "View");

BWPodcastDetailHeaderTuckingView::BWPodcastDetailHeaderTuckingView(std::optional<std::string> placeholder) {
  searchBar_ = std::make_shared<plat::ui::SearchBar>();
  searchBar_->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  searchBar_->setDelegate(this);
  separator_ = std::make_shared<plat::ui::View>();
  separator_->setBackgroundColor(ColorBWAdditions::cellSeparatorColor());
  addSubview(searchBar_);
  addSubview(separator_);
  if (placeholder) setPlaceholder(*placeholder);
}

// The bar can be held elsewhere through searchBar() and outlive this view, so its pointer back is
// cleared.
BWPodcastDetailHeaderTuckingView::~BWPodcastDetailHeaderTuckingView() { searchBar_->setDelegate(nullptr); }

void BWPodcastDetailHeaderTuckingView::setPlaceholder(const std::string& placeholder) {
  placeholder_ = placeholder;
  searchBar_->setPlaceholder(placeholder);
}

void BWPodcastDetailHeaderTuckingView::searchBarCancelButtonClicked(plat::ui::SearchBar& bar) {
  bar.searchField()->resignFirstResponder();
  // Called directly so that the cancel button hides as part of the tap itself.
  searchBarTextDidEndEditing();
}

void BWPodcastDetailHeaderTuckingView::layoutSubviews() {
  plat::ui::View::layoutSubviews();
  const auto b = bounds();
  searchBar_->setFrame(b);
  if (separator_) {
    // One device pixel in points: at scale 2 and height 44 the line starts at 43.5.
    const double px = 1.0 / plat::device::mainScreenScale();
    separator_->setFrame(plat::image::Rect{{0, b.size.height - px}, {b.size.width, px}});
  }
}

plat::image::Size BWPodcastDetailHeaderTuckingView::sizeThatFits(plat::image::Size size) const {
  return searchBar_->sizeThatFits(size);
}
