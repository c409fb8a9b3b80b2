// plat::ui::CollectionViewLayout: what places a collection view's elements.
//
// The collection view calls prepareLayout() before it asks anything after
// an invalidation, then collectionViewContentSize() and the attributes in
// the rectangle it shows; it asks for an item's or a supplementary view's
// attributes by index path. The view asks for supplementary attributes
// every time and keeps none of them, so a layout that adjusts them (a
// floating header) has no cache to write its answers back to. A bounds
// change the layout wants (shouldInvalidateLayoutForBoundsChange, by
// default a new size) invalidates it with invalidationContextForBoundsChange;
// a context names items, or everything, or the data source's counts (a
// bounds change of the same size names nothing: the queries run again on
// the prepared layout).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/image/Geometry.h"
#include "platform/ui/CollectionViewLayoutAttributes.h"

namespace plat::ui {

class CollectionView;

struct CollectionViewLayoutInvalidationContext {
  bool invalidateEverything = false;
  bool invalidateDataSourceCounts = false;
  std::set<IndexPath> invalidatedItems;
  image::Point contentOffsetAdjustment;
  static CollectionViewLayoutInvalidationContext everything() { return {true, true, {}, {}}; }
};

class CollectionViewLayout {
 public:
  virtual ~CollectionViewLayout() = default;

  CollectionView* collectionView() const { return collectionView_; }

  virtual void prepareLayout() {}
  virtual image::Size collectionViewContentSize() const = 0;
  virtual std::vector<LayoutAttributesRef> layoutAttributesForElementsInRect(const image::Rect& rect) = 0;
  virtual LayoutAttributesRef layoutAttributesForItem(const IndexPath& indexPath) = 0;
  virtual LayoutAttributesRef layoutAttributesForSupplementaryView(const std::string& /*kind*/,
                                                                   const IndexPath& /*indexPath*/) {
    return nullptr;
  }
  virtual bool shouldInvalidateLayoutForBoundsChange(const image::Rect& newBounds);
  virtual CollectionViewLayoutInvalidationContext invalidationContextForBoundsChange(const image::Rect& newBounds);
  // The offset to rest at after a layout switch or a batch, from the offset proposed.
  virtual image::Point targetContentOffsetForProposedContentOffset(image::Point proposed) { return proposed; }

  // A shown cell measured itself (layouts with estimated sizes): whether
  // the layout took the size and invalidated that item.
  virtual bool shouldInvalidateForMeasuredSize(const IndexPath& /*indexPath*/, image::Size /*measured*/) {
    return false;
  }

  void invalidateLayout() { invalidateLayoutWithContext(CollectionViewLayoutInvalidationContext::everything()); }
  virtual void invalidateLayoutWithContext(const CollectionViewLayoutInvalidationContext& context);
  bool needsPrepare() const { return needsPrepare_; }
  // The view's side: prepares when invalid.
  void prepareIfNeeded();

 protected:
  // The bounds the layout is asked for (the collection view's, else empty).
  image::Rect collectionBounds() const;

 private:
  friend class CollectionView;
  CollectionView* collectionView_ = nullptr;
  bool needsPrepare_ = true;
  image::Rect lastBounds_;  // at the last prepare
};

}  // namespace plat::ui
