/*
 * Finds the pinned header's frame by looking through the visible section headers for floating
 * attributes.
 */
#include "podcasts/Source/Classes/Views/BWUnplayedCollectionViewFlowLayout.h"

#include "platform/ui/CollectionView.h"

plat::image::Rect BWUnplayedCollectionViewFlowLayout::frameForPinnedHeader() const {
  plat::image::Rect pinned;
  if (!collectionView()) return pinned;
  const auto views = collectionView()->visibleSupplementaryViews(plat::ui::kCollectionElementKindSectionHeader);
  // Walks backwards and overwrites, so the earliest floating header wins. Missing attributes or
  // another attribute class fail the cast and are passed over.
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    const auto* a = dynamic_cast<const BWCollectionViewFlowLayoutAttributes*>((*it)->appliedAttributes().get());
    if (a && a->isFloating()) pinned = (*it)->frame();
  }
  return pinned;
}
