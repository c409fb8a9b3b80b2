// plat::ui::CollectionViewLayoutAttributes: where and how a collection view
// shows one element (a cell or a supplementary view of a kind).
//
// Layouts with attributes of their own subclass it and override copy() and
// isEqual() with their fields, calling the base, so copies compare equal
// and a changed field of either level makes them unequal. zIndex orders the
// elements in drawing (the higher above).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/image/Geometry.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/Transform3D.h"

namespace plat::ui {

enum class CollectionElementCategory { kCell, kSupplementaryView };

class CollectionViewLayoutAttributes {
 public:
  CollectionViewLayoutAttributes() = default;
  virtual ~CollectionViewLayoutAttributes() = default;
  static std::shared_ptr<CollectionViewLayoutAttributes> forCell(const IndexPath& indexPath);
  static std::shared_ptr<CollectionViewLayoutAttributes> forSupplementaryView(const std::string& kind,
                                                                              const IndexPath& indexPath);

  IndexPath indexPath;
  CollectionElementCategory category = CollectionElementCategory::kCell;
  std::string elementKind;  // empty for cells
  image::Rect frame;
  double alpha = 1;
  int64_t zIndex = 0;
  bool hidden = false;
  Transform3D transform;

  image::Point center() const;
  void setCenter(image::Point center);

  virtual std::shared_ptr<CollectionViewLayoutAttributes> copy() const;
  virtual bool isEqual(const CollectionViewLayoutAttributes& other) const;
  // Of the element's identity (category, kind, index path): equal attributes hash alike.
  virtual uint64_t hash() const;

 protected:
  CollectionViewLayoutAttributes(const CollectionViewLayoutAttributes&) = default;
  CollectionViewLayoutAttributes& operator=(const CollectionViewLayoutAttributes&) = default;
};

using LayoutAttributesRef = std::shared_ptr<CollectionViewLayoutAttributes>;

}  // namespace plat::ui
