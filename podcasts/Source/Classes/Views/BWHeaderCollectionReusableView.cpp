/*
 * A white collection header with one label that fills it, created on first use. Title and height
 * are linked: reuse empties the title, and an empty title makes sizeThatFits answer zero height.
 */
#include "podcasts/Source/Classes/Views/BWHeaderCollectionReusableView.h"

PLAT_UI_REGISTER_CLASS(BWHeaderCollectionReusableView, "CollectionReusableView");

BWHeaderCollectionReusableView::BWHeaderCollectionReusableView(plat::image::Rect frame)
    : CollectionReusableView(frame) {
  // The qualified name states what holds in a constructor anyway: a subclass's override is not
  // reached from here.
  BWHeaderCollectionReusableView::setupSubviews();
}

void BWHeaderCollectionReusableView::setupSubviews() {
  setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  addSubview(titleView());
}

const std::shared_ptr<plat::ui::Label>& BWHeaderCollectionReusableView::headerLabel() {
  if (!headerLabel_) {
    headerLabel_ = plat::ui::View::make<plat::ui::Label>();
    headerLabel_->setBackgroundColor(std::nullopt);
    headerLabel_->setTextColor(plat::image::Color{0, 0, 0, 1});
    headerLabel_->setNumberOfLines(1);
  }
  return headerLabel_;
}

plat::ui::ViewRef BWHeaderCollectionReusableView::titleView() { return headerLabel(); }

void BWHeaderCollectionReusableView::layoutSubviews() {
  CollectionReusableView::layoutSubviews();
  // Goes through the virtual titleView, so a subclass's replacement view is the one stretched.
  titleView()->setFrame(bounds());
}

void BWHeaderCollectionReusableView::prepareForReuse() {
  CollectionReusableView::prepareForReuse();
  setTitle("");
}

plat::image::Size BWHeaderCollectionReusableView::sizeThatFits(plat::image::Size size) const {
  // Reads the member directly, as headerLabel() is not const and would create the label.
  const bool titled = headerLabel_ && !headerLabel_->text().empty();
  return {size.width, titled ? height() : 0};
}
