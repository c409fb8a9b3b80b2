// BWPodcastsCollectionViewFlowLayout: the podcasts grid's layout: rows from
// the start, items at their tops; on a compact width its content is at
// least the bounds height less the bottom inset and 14. sizeForWidth gives
// the grid's metrics: square items of 176 points 14 apart, the spacing
// widened to share what is left, or the items narrowed when the spacing
// would pass 25.
#pragma once

#include "platform/ui/Button.h"  // EdgeInsets
#include "platform/ui/CollectionViewFlowLayout.h"

class BWPodcastsCollectionViewFlowLayout : public plat::ui::CollectionViewFlowLayout {
 public:
  struct Metrics {
    double spacing;
    plat::image::Size itemSize;
    plat::ui::EdgeInsets sectionInset;
  };
  static constexpr double kItemWidth = 176, kSpacing = 14, kColumnStep = kItemWidth + kSpacing;

  BWPodcastsCollectionViewFlowLayout();
  static Metrics sizeForWidth(double width);
  plat::image::Size collectionViewContentSize() const override;
};
