/*
 * Extends the grid cell's reuse with a detail reset, run after the base cell has reset itself.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridViewCellDetail.h"

PLAT_UI_REGISTER_CLASS(RWGridViewCellDetail, "RWGridViewCell");

RWGridViewCellDetail::RWGridViewCellDetail(plat::image::Rect frame) : RWGridCellDetailImpl(frame) {}

void RWGridViewCellDetail::prepareForReuse() {
  RWGridViewCell::prepareForReuse();
  resetDetail();
}
