// RWGridCollectionViewDetailCell: the detail twin on the collection cell
// (RWGridCellDetailImpl); reuse also drops its cell delegate, which the base
// collection cell keeps.
#pragma once

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCellDetailImpl.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCollectionViewCell.h"

class RWGridCollectionViewDetailCell : public RWGridCellDetailImpl<RWGridCollectionViewCell> {
  PLAT_UI_CLASS(RWGridCollectionViewDetailCell)
 public:
  explicit RWGridCollectionViewDetailCell(plat::image::Rect frame = {});
  void prepareForReuse() override;
};
