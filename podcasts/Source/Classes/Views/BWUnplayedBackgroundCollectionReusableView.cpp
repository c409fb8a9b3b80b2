/*
 * Registers the reusable view's class and paints it opaque white at construction, so a dequeuing
 * caller need not set a colour.
 */
#include "podcasts/Source/Classes/Views/BWUnplayedBackgroundCollectionReusableView.h"

PLAT_UI_REGISTER_CLASS(BWUnplayedBackgroundCollectionReusableView, "CollectionReusableView");

BWUnplayedBackgroundCollectionReusableView::BWUnplayedBackgroundCollectionReusableView(plat::image::Rect frame)
    : CollectionReusableView(frame) {
  setBackgroundColor(plat::image::Color{1, 1, 1, 1});
}
