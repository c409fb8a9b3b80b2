/*
 * Starts a grid cell in its reuse state and routes close-box taps to the grid that directly holds
 * it.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridViewCell.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridView.h"

PLAT_UI_REGISTER_CLASS(RWGridViewCell, "View");

// The call resolves to this class's version during construction, so a subclass's override does not
// run here.
RWGridViewCell::RWGridViewCell(plat::image::Rect frame) : RWGridCellImpl(frame) { prepareForReuse(); }

const plat::ui::ViewRef& RWGridViewCell::contentView() {
  if (!content_) {
    content_ = View::make<plat::ui::View>(bounds());
    content_->setAutoresizingMask(plat::ui::autoresizing::kFlexibleWidth | plat::ui::autoresizing::kFlexibleHeight);
    addSubview(content_);
  }
  return content_;
}

RWGridView* RWGridViewCell::gridView() const { return dynamic_cast<RWGridView*>(superview()); }

void RWGridViewCell::deleteConfirmationControlWasClicked() {
  // Outside a grid the tap is ignored.
  if (auto* grid = gridView()) grid->animateDeletionOfCell(*this);
}
