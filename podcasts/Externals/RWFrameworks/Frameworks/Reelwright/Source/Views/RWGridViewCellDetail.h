// RWGridViewCellDetail: the grid view cell with a detail line, a now-playing
// icon and the animated enlarged state (RWGridCellDetailImpl).
#pragma once

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCellDetailImpl.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridViewCell.h"

class RWGridViewCellDetail : public RWGridCellDetailImpl<RWGridViewCell> {
  PLAT_UI_CLASS(RWGridViewCellDetail)
 public:
  explicit RWGridViewCellDetail(plat::image::Rect frame = {});
  void prepareForReuse() override;
};
