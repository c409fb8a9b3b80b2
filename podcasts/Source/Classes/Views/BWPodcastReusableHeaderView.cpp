/*
 * Holds one replaceable view and centres it across the header on each layout; reuse lets go of it.
 */
#include "podcasts/Source/Classes/Views/BWPodcastReusableHeaderView.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"

PLAT_UI_REGISTER_CLASS(BWPodcastReusableHeaderView, "CollectionReusableView");

BWPodcastReusableHeaderView::BWPodcastReusableHeaderView(plat::image::Rect frame) : CollectionReusableView(frame) {
  setBackgroundColor(plat::image::Color{1, 1, 1, 1});
}

void BWPodcastReusableHeaderView::setHeaderView(plat::ui::ViewRef view) {
  // Setting the same view again leaves it in place instead of removing and adding it.
  if (view == headerView_) return;
  if (headerView_) headerView_->removeFromSuperview();
  headerView_ = std::move(view);
  if (headerView_) addSubview(headerView_);
}

void BWPodcastReusableHeaderView::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  if (!headerView_) return;
  // Works from the view's present frame, so its owner must have sized it before this layout.
  headerView_->setFrame(RWRectCenteredXInRectScale(headerView_->frame(), bounds(), 0));
  // Added again: it comes to the front.
  addSubview(headerView_);
}

void BWPodcastReusableHeaderView::prepareForReuse() {
  CollectionReusableView::prepareForReuse();
  setHeaderView(nullptr);
}
