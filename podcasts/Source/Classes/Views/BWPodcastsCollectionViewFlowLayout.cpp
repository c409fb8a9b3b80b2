/*
 * Sets the grid's row alignment, works out item size and spacing from a width alone, and raises
 * the content height in a compact collection view.
 */
#include "podcasts/Source/Classes/Views/BWPodcastsCollectionViewFlowLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/ui/CollectionView.h"

BWPodcastsCollectionViewFlowLayout::BWPodcastsCollectionViewFlowLayout() {
  setRowAlignment(plat::ui::FlowLayoutHorizontalAlignment::kStart, lastRowAlignment(),
                  plat::ui::FlowLayoutVerticalAlignment::kTop);
}

BWPodcastsCollectionViewFlowLayout::Metrics BWPodcastsCollectionViewFlowLayout::sizeForWidth(double w) {
  const int64_t a = std::max<int64_t>(0, int64_t(std::trunc(w - 25)));
  const int64_t n = a / int64_t(kColumnStep), r = a % int64_t(kColumnStep);
  double item = kItemWidth, spacing = kSpacing;
  if (r > int64_t(kItemWidth)) {
    // The remainder has room for one more full item: width 590 gives n = 2 and r = 185, so three
    // items get a spacing of (590 - 528) / 4 = 15.5.
    spacing = (w - double(n + 1) * kItemWidth) / double(n + 2);
  } else if (r > 0) {
    spacing = double(r / (n + 1)) + kSpacing;
    if (spacing > 25) {
      spacing = kSpacing;
      // Width 375 gives n = 1, r = 160 and a spacing of 94, so two items shrink to (375 - 42) / 2
      // = 166.5.
      item = (w - double(n + 2) * kSpacing) / double(n + 1);
    }
  }
  return {spacing, {item, item}, {spacing, spacing, spacing, spacing}};
}

plat::image::Size BWPodcastsCollectionViewFlowLayout::collectionViewContentSize() const {
  const plat::image::Size size = CollectionViewFlowLayout::collectionViewContentSize();
  const plat::ui::CollectionView* cv = collectionView();
  if (!cv || cv->traitCollection().horizontalSizeClass != plat::ui::SizeClass::kCompact) return size;
  return {size.width, std::max(size.height, cv->bounds().size.height - cv->contentInset().bottom - 14)};
}
