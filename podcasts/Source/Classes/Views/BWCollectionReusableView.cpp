/*
 * Keeps a content view and an optional background view at the size of the bounds, the background
 * at index 0.
 */
#include "podcasts/Source/Classes/Views/BWCollectionReusableView.h"

PLAT_UI_REGISTER_CLASS(BWCollectionReusableView, "CollectionReusableView");

BWCollectionReusableView::BWCollectionReusableView(plat::image::Rect frame) : CollectionReusableView(frame) {
  // A virtual call here would not reach a subclass's override, since the subclass is not yet
  // constructed.
  BWCollectionReusableView::configureSubviews();
}

void BWCollectionReusableView::configureSubviews() {
  contentView_ = plat::ui::View::make<plat::ui::View>(bounds());
  addSubview(contentView_);
}

// Null removes the present background.
void BWCollectionReusableView::setBackgroundView(plat::ui::ViewRef view) {
  if (view == backgroundView_) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (!backgroundView_) return;
  backgroundView_->setFrame(bounds());
  insertSubview(backgroundView_, 0);
}

void BWCollectionReusableView::setFloating(bool floating) {
  // A new view already counts as not floating, so setFloating(false) on it leaves its opacity
  // untouched.
  if (floating == floating_) return;
  floating_ = floating;
  setOpaque(!floating);
}

void BWCollectionReusableView::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  if (backgroundView_) backgroundView_->setFrame(bounds());
  contentView_->setFrame(bounds());
}
