/*
 * Places a reusable element from its layout attributes and keeps a copy of them, from which its
 * kind and z-index are read later.
 */
#include "platform/ui/CollectionReusableView.h"

#include "platform/ui/Layer.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(CollectionReusableView, "View");

CollectionReusableView::CollectionReusableView(image::Rect frame) : View(frame) {}

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
  applied_ = a.copy();
  setFrame(a.frame);
  setAlpha(a.alpha);
  setHidden(a.hidden);
  layer()->setZPosition(double(a.zIndex));
}

}  // namespace plat::ui
