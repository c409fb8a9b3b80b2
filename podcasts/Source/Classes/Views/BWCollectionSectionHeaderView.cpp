/*
 * Wraps a section header view so that a collection view can recycle it. Text, insets and the
 * floating state from layout attributes are handed to the inner header, which fills the bounds.
 */
#include "podcasts/Source/Classes/Views/BWCollectionSectionHeaderView.h"

#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayoutAttributes.h"

PLAT_UI_REGISTER_CLASS(BWCollectionSectionHeaderView, "BWCollectionReusableView");

// The frame argument is unused. The base constructor has already made the content view that the
// header is added to.
BWCollectionSectionHeaderView::BWCollectionSectionHeaderView(plat::image::Rect)
    : BWCollectionReusableView(plat::image::Rect{}), header_(View::make<BWSectionHeaderView>()) {
  contentView()->addSubview(header_);
  setClipsToBounds(true);
}

void BWCollectionSectionHeaderView::setContentInset(const plat::ui::EdgeInsets& inset) {
  inset_ = inset;
  header_->setContentInset(inset);
}

void BWCollectionSectionHeaderView::setNeedsLayoutOfHeader() {
  setNeedsLayout();
  header_->setNeedsLayout();
}

plat::image::Size BWCollectionSectionHeaderView::sizeThatFits(plat::image::Size size) const {
  // A section without text takes no height.
  return {size.width, header_->textLabel()->text().empty() ? 0 : height()};
}

// Font and text are both reset, so nothing set for the last section shows in the next.
void BWCollectionSectionHeaderView::prepareForReuse() {
  CollectionReusableView::prepareForReuse();
  setFloating(false);
  header_->textLabel()->setFont(font());
  header_->textLabel()->setText("");
  header_->prepareForReuse();
}

void BWCollectionSectionHeaderView::applyLayoutAttributes(const plat::ui::CollectionViewLayoutAttributes& attributes) {
  CollectionReusableView::applyLayoutAttributes(attributes);
  // Attributes of another type leave the header's floating state as it was.
  if (auto* bw = dynamic_cast<const BWCollectionViewFlowLayoutAttributes*>(&attributes))
    header_->setFloating(bw->isFloating());
}

void BWCollectionSectionHeaderView::layoutSubviews() {
  BWCollectionReusableView::layoutSubviews();
  header_->setFrame(bounds());
}
