/*
 * Reuse runs the base cell's reset first, then clears the detail state and swaps the cell delegate
 * for an empty one.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCollectionViewDetailCell.h"

PLAT_UI_REGISTER_CLASS(RWGridCollectionViewDetailCell, "RWGridCollectionViewCell");

RWGridCollectionViewDetailCell::RWGridCollectionViewDetailCell(plat::image::Rect frame) : RWGridCellDetailImpl(frame) {}

void RWGridCollectionViewDetailCell::prepareForReuse() {
  RWGridCollectionViewCell::prepareForReuse();
  resetDetail();
  setGridCellDelegate({});
}
