#include "platform/ui/CollectionViewLayout.h"

#include "platform/ui/CollectionView.h"

namespace plat::ui {

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const image::Rect& newBounds) {
  return newBounds.size != lastBounds_.size;
}

CollectionViewLayoutInvalidationContext CollectionViewLayout::invalidationContextForBoundsChange(const image::Rect&) {
  CollectionViewLayoutInvalidationContext c;
  c.invalidateEverything = true;
  return c;
}

void CollectionViewLayout::invalidateLayoutWithContext(const CollectionViewLayoutInvalidationContext&) {
  needsPrepare_ = true;
  if (collectionView_) collectionView_->setNeedsLayout();
}

void CollectionViewLayout::prepareIfNeeded() {
  if (!needsPrepare_) return;
  needsPrepare_ = false;
  lastBounds_ = collectionBounds();
  prepareLayout();
}

image::Rect CollectionViewLayout::collectionBounds() const {
  return collectionView_ ? collectionView_->bounds() : image::Rect{};
}

}  // namespace plat::ui
