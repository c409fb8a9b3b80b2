/*
 * Keeps the white background lowest, the refresh control behind the content, and shapes the
 * resistance of a pull around that control. The background is put in place on construction and
 * checked on each layout pass, while the control is inserted when it is set or enabled again.
 * Disabling only detaches the control; the base class still holds it, and that is where enabling
 * finds it.
 */
#include "podcasts/Source/Classes/Views/BWPodcastCollectionView.h"

PLAT_UI_REGISTER_CLASS(BWPodcastCollectionView, "CollectionView");

BWPodcastCollectionView::BWPodcastCollectionView(plat::image::Rect frame,
                                                 std::shared_ptr<plat::ui::CollectionViewLayout> layout)
    : CollectionView(frame, std::move(layout)) {
  insertSubview(refreshBackgroundView(), 0);
  setAlwaysBounceVertical(true);
}

const std::shared_ptr<BWPodcastCollectionBackgroundView>& BWPodcastCollectionView::refreshBackgroundView() {
  if (!background_) background_ = plat::ui::View::make<BWPodcastCollectionBackgroundView>(bounds());
  return background_;
}

void BWPodcastCollectionView::setRefreshControl(std::shared_ptr<plat::ui::RefreshControl> control) {
  if (control == refreshControl()) return;
  // The old control has to be stopped and detached before the base call, after which
  // refreshControl() answers the new one.
  if (const auto& old = refreshControl()) {
    old->endRefreshing();
    old->removeFromSuperview();
  }
  CollectionView::setRefreshControl(control);
  if (control && control->superview() != this) insertSubviewBehindContent(control);
}

void BWPodcastCollectionView::disablePullToRefresh() {
  if (const auto& control = refreshControl()) control->removeFromSuperview();
}

void BWPodcastCollectionView::enablePullToRefresh() {
  if (const auto& control = refreshControl(); control && control->superview() != this)
    insertSubviewBehindContent(control);
}

// With a minimum of 0 and a control of height h, a pull to −(h + 100) is passed to the base as
// −100 and h is then subtracted from the result. The curve therefore carries on from −h without a
// jump, provided the base leaves the minimum itself unchanged.
double BWPodcastCollectionView::rubberBandOffset(double offset, double minimum, double maximum, double range) {
  const auto& control = refreshControl();
  if (offset >= minimum || !control) return CollectionView::rubberBandOffset(offset, minimum, maximum, range);
  const double height = plat::ui::RefreshControl::kHeight;
  if (offset > minimum - height) return offset;
  // This comes after the unresisted stretch, so that stretch applies with the control's insets in
  // force too.
  if (control->appliedInsets().top > 0) return CollectionView::rubberBandOffset(offset, minimum, maximum, range);
  return CollectionView::rubberBandOffset(offset + height, minimum, maximum, range) - height;
}

void BWPodcastCollectionView::layoutSubviews() {
  CollectionView::layoutSubviews();
  // The background stays put under the scrolling content.
  refreshBackgroundView()->setFrame(bounds());
  // Checked on each pass, so a view inserted at index 0 in the meantime does not stay beneath the
  // background.
  if (subviews().empty() || subviews().front() != background_) insertSubview(background_, 0);
}
