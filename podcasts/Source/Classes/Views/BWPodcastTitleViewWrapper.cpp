/*
 * Shows one replaceable child view, stretched over its bounds at layout and asked for the fitting
 * size.
 */
#include "podcasts/Source/Classes/Views/BWPodcastTitleViewWrapper.h"

PLAT_UI_REGISTER_CLASS(BWPodcastTitleViewWrapper, "View");

BWPodcastTitleViewWrapper::BWPodcastTitleViewWrapper(plat::image::Rect frame) : plat::ui::View(frame) {
  setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth);
}

void BWPodcastTitleViewWrapper::setWrappedView(plat::ui::ViewRef view) {
  // Setting the present view again does nothing. Otherwise the old one leaves before the new one
  // comes in, and null just empties the wrapper.
  if (view == wrapped_) return;
  if (wrapped_) wrapped_->removeFromSuperview();
  wrapped_ = std::move(view);
  if (wrapped_) addSubview(wrapped_);
  setNeedsLayout();
}

void BWPodcastTitleViewWrapper::layoutSubviews() {
  plat::ui::View::layoutSubviews();
  if (wrapped_) wrapped_->setFrame(bounds());
}

plat::image::Size BWPodcastTitleViewWrapper::sizeThatFits(plat::image::Size size) const {
  return wrapped_ ? wrapped_->sizeThatFits(size) : plat::image::Size{};
}
