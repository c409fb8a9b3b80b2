/*
 * Connects the toolkit's selection and reuse calls to the shared cell logic, running the toolkit's
 * own handling first, and passes close-box taps to the weakly held delegate.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridCollectionViewCell.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridView.h"

PLAT_UI_REGISTER_CLASS(RWGridCollectionViewCell, "CollectionViewCell");

RWGridCollectionViewCell::RWGridCollectionViewCell(plat::image::Rect frame) : RWGridCellImpl(frame) {
  RWGridCollectionViewCell::prepareForReuse();
}

void RWGridCollectionViewCell::setSelected(bool selected) {
  CollectionViewCell::setSelected(selected);
  applySelected(selected);
}

void RWGridCollectionViewCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  resetForReuse();
}

void RWGridCollectionViewCell::deleteConfirmationControlWasClicked() {
  // A delegate that has gone away is skipped, and its answer is ignored.
  if (auto d = delegate_.lock()) d->gridCollectionViewCellDeleteConfirmationPressed(*this);
}

// Looks only at the direct superview.
RWGridView* RWGridCollectionViewCell::gridView() const { return dynamic_cast<RWGridView*>(superview()); }
