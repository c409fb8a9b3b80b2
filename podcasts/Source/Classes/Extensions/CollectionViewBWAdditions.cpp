/*
 * Finds a section's header view in two steps: an item path is reduced to its section's header
 * path, which is then looked up in the collection view.
 */
#include "podcasts/Source/Classes/Extensions/CollectionViewBWAdditions.h"

#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewFlowLayout.h"

std::optional<plat::ui::IndexPath> CollectionViewBWAdditions::sectionHeaderIndexPathForItemIndexPath(
    const std::optional<IndexPath>& path) {
  if (!path) return std::nullopt;
  // The header of item {3, 5} is asked for at {3, 0}.
  return IndexPath{path->section, 0};
}

std::shared_ptr<plat::ui::CollectionReusableView> CollectionViewBWAdditions::sectionHeaderViewForIndexPath(
    plat::ui::CollectionView& collectionView, const std::optional<IndexPath>& path) {
  if (!path) return nullptr;
  return collectionView.supplementaryView(plat::ui::kCollectionElementKindSectionHeader, *path);
}
