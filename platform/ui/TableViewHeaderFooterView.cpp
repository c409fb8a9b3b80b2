/*
 * Holds a content view with a title label made on first use, over an optional background view, and
 * stretches both views over the whole bounds at layout.
 */
#include "platform/ui/TableViewHeaderFooterView.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TableViewHeaderFooterView, "View");

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>()) {
  addSubview(contentView_);
}

TableViewHeaderFooterView::~TableViewHeaderFooterView() = default;

const std::shared_ptr<Label>& TableViewHeaderFooterView::textLabel() {
  if (!text_) {
    text_ = std::make_shared<Label>();
    contentView_->addSubview(text_);
    setNeedsLayout();
  }
  return text_;
}

void TableViewHeaderFooterView::setBackgroundView(ViewRef view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

// Clears the flag directly, so a subclass's setFloating() does not run here.
void TableViewHeaderFooterView::prepareForReuse() { floating_ = false; }

void TableViewHeaderFooterView::layoutSubviews() {
  const image::Rect b = image::makeRect(0, 0, bounds().size.width, bounds().size.height);
  contentView_->setFrame(b);
  if (backgroundView_) backgroundView_->setFrame(b);
  // Leaves 20 free on both sides: 320 wide gives the label 280, and under 40 the width stays 0.
  if (text_) text_->setFrame(image::makeRect(20, 0, std::max(0.0, b.size.width - 40), b.size.height));
}

}  // namespace plat::ui
