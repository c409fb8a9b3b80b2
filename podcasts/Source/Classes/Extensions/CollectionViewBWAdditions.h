// CollectionView(BWAdditions): the section header of an item's section, for
// screens that keep focused items clear of it. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/IndexPath.h"

namespace plat::ui {
class CollectionView;
class CollectionReusableView;
}  // namespace plat::ui

class CollectionViewBWAdditions {
 public:
  using IndexPath = plat::ui::IndexPath;
  // Item 0 of the path's section; nothing for nothing.
  static std::optional<IndexPath> sectionHeaderIndexPathForItemIndexPath(const std::optional<IndexPath>& path);
  // The visible section-header view at the path, or nothing.
  static std::shared_ptr<plat::ui::CollectionReusableView> sectionHeaderViewForIndexPath(
      plat::ui::CollectionView& collectionView, const std::optional<IndexPath>& path);
  static std::shared_ptr<plat::ui::CollectionReusableView> sectionHeaderViewForItemAtIndexPath(
      plat::ui::CollectionView& collectionView, const std::optional<IndexPath>& path) {
    return sectionHeaderViewForIndexPath(collectionView, sectionHeaderIndexPathForItemIndexPath(path));
  }
};
