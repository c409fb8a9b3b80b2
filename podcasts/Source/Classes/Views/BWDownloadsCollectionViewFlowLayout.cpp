/*
 * Raises the height the flow layout reports for a short list.
 */
#include "podcasts/Source/Classes/Views/BWDownloadsCollectionViewFlowLayout.h"

#include <algorithm>

#include "platform/ui/CollectionView.h"

plat::image::Size BWDownloadsCollectionViewFlowLayout::collectionViewContentSize() const {
  const plat::image::Size size = CollectionViewFlowLayout::collectionViewContentSize();
  const plat::ui::CollectionView* cv = collectionView();
  if (!cv || cv->traitCollection().horizontalSizeClass == plat::ui::SizeClass::kRegular) return size;
  // Bounds 600 high with a bottom inset of 50 give at least 530; taller content keeps its own
  // height.
  return {size.width, std::max(size.height, cv->bounds().size.height - cv->contentInset().bottom - 20)};
}
