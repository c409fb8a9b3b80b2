/*
 * Creates, copies and compares the attributes of one element. Equality covers every field of the
 * class, while the hash covers only which element it is, so moving or fading an element changes
 * equality but not its hash.
 */
#include "platform/ui/CollectionViewLayoutAttributes.h"

#include <functional>

namespace plat::ui {

LayoutAttributesRef CollectionViewLayoutAttributes::forCell(const IndexPath& indexPath) {
  auto a = std::shared_ptr<CollectionViewLayoutAttributes>(new CollectionViewLayoutAttributes);
  a->indexPath = indexPath;
  return a;
}

LayoutAttributesRef CollectionViewLayoutAttributes::forSupplementaryView(const std::string& kind,
                                                                         const IndexPath& indexPath) {
  auto a = forCell(indexPath);
  a->category = CollectionElementCategory::kSupplementaryView;
  a->elementKind = kind;
  return a;
}

image::Point CollectionViewLayoutAttributes::center() const {
  return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

// Moves the frame and keeps its size, so the size has to be set first: a 40 by 20 frame centred at
// (100, 50) gets its origin at (80, 40).
void CollectionViewLayoutAttributes::setCenter(image::Point c) {
  frame.origin = {c.x - frame.size.width / 2, c.y - frame.size.height / 2};
}

LayoutAttributesRef CollectionViewLayoutAttributes::copy() const {
  // The copy constructor is protected, so std::make_shared could not call it.
  return std::shared_ptr<CollectionViewLayoutAttributes>(new CollectionViewLayoutAttributes(*this));
}

bool CollectionViewLayoutAttributes::isEqual(const CollectionViewLayoutAttributes& o) const {
  return indexPath == o.indexPath && category == o.category && elementKind == o.elementKind && frame == o.frame &&
         alpha == o.alpha && zIndex == o.zIndex && hidden == o.hidden && transform == o.transform;
}

uint64_t CollectionViewLayoutAttributes::hash() const {
  uint64_t h = std::hash<std::string>{}(elementKind);
  h = h * 31 + uint64_t(category);
  h = h * 31 + uint64_t(indexPath.section);
  return h * 31 + uint64_t(indexPath.row);
}

}  // namespace plat::ui
