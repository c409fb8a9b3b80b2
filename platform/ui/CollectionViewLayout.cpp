/*
 * Tracks whether a layout must be prepared again and asks the collection view for a layout pass on
 * each invalidation. The bounds size saved at the last prepare is what new bounds are compared
 * with, so a change of origin alone does not call for a prepare.
 */
#include "platform/ui/CollectionViewLayout.h"

#include "platform/ui/CollectionView.h"

namespace plat::ui {

bool CollectionViewLayout::shouldInvalidateLayoutForBoundsChange(const image::Rect& newBounds) {
  return newBounds.size != lastBounds_.size;
}

CollectionViewLayoutInvalidationContext CollectionViewLayout::invalidationContextForBoundsChange(
    const image::Rect& newBounds) {
  CollectionViewLayoutInvalidationContext c;
  c.invalidateEverything = newBounds.size != lastBounds_.size;
  return c;
}

void CollectionViewLayout::invalidateLayoutWithContext(const CollectionViewLayoutInvalidationContext& c) {
  // A context naming nothing asks the queries again without a new prepare.
  if (c.invalidateEverything || c.invalidateDataSourceCounts || !c.invalidatedItems.empty()) needsPrepare_ = true;
  if (collectionView_) collectionView_->setNeedsLayout();
}

void CollectionViewLayout::prepareIfNeeded() {
  if (!needsPrepare_) return;
  // Cleared before prepareLayout() runs, so an invalidation made while preparing sets it again and
  // is not lost.
  needsPrepare_ = false;
  lastBounds_ = collectionBounds();
  prepareLayout();
}

image::Rect CollectionViewLayout::collectionBounds() const {
  return collectionView_ ? collectionView_->bounds() : image::Rect{};
}

}  // namespace plat::ui
