/*
 * Shows a single button across the whole view. The constructor and layoutSubviews both reach it
 * through cancelAllButton(), which creates it once, so neither depends on the other having run.
 */
#include "podcasts/Source/Classes/Views/BWDownloadsCancelReusableView.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWDownloadsCancelReusableView, "CollectionReusableView");

BWDownloadsCancelReusableView::BWDownloadsCancelReusableView(plat::image::Rect frame)
    : CollectionReusableView(frame) {
  addSubview(cancelAllButton());
}

const std::shared_ptr<plat::ui::Button>& BWDownloadsCancelReusableView::cancelAllButton() {
  if (!cancelAll_) {
    namespace ar = plat::ui::autoresizing;
    cancelAll_ = plat::ui::View::make<plat::ui::Button>();
    cancelAll_->titleLabel()->setFont(FontBWAdditions::buttonFont());
    cancelAll_->setAutoresizingMask(ar::kFlexibleLeftMargin | ar::kFlexibleRightMargin | ar::kFlexibleTopMargin |
                                    ar::kFlexibleBottomMargin);
    cancelAll_->setTitle(RWLocalization::string("Cancel Downloads"), plat::ui::controlstate::kNormal);
    cancelAll_->sizeToFit();
  }
  return cancelAll_;
}

void BWDownloadsCancelReusableView::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  // Replaces the size that sizeToFit gave the button, so the whole bar can be tapped; the resizing
  // mask only matters between layouts.
  cancelAllButton()->setFrame(bounds());
}
