/*
 * Passes the frame and layout on to the base collection view, then sets the background and bounce
 * on the finished base.
 */
#include "podcasts/Source/Classes/Views/BWDownloadsCollectionView.h"

PLAT_UI_REGISTER_CLASS(BWDownloadsCollectionView, "CollectionView");

BWDownloadsCollectionView::BWDownloadsCollectionView(plat::image::Rect frame,
                                                     std::shared_ptr<plat::ui::CollectionViewLayout> layout)
    : CollectionView(frame, std::move(layout)) {
  setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  setAlwaysBounceVertical(true);
}
